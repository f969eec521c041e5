#pragma once

// The fixed texts the program shows or prints of its own, in one place: the
// boxes' caption, what a command says, why a request or a reply failed, and
// the line it prints when there is no display. Texts made from a number (a
// socket error's code, the reply's size bound) are put together in
// net/NetFailures.cpp, beside the table that chooses them; the window's
// labels, captions and cue texts are in Main.ui.
namespace messages {

// The caption of the message box and of the error box.
inline constexpr char kApplicationTitle[] = "Dravik Url解析";

// Message box: the resolver answered, but not with a resolved file.
inline constexpr char kDataError[] = "数据出错，文件可能不存在";

// Error box texts for a reply that cannot be read.
inline constexpr char kNotValidUtf8[] =
    "No mapping for the Unicode character exists in the target multi-byte code page";
inline constexpr char kNotAnObject[] = "Invalid class typecast";
inline constexpr char kNotJson[] = "解析服务返回的数据不是有效的 JSON";

// Error box texts for a request that failed on its way, in the network, the
// TLS library or the reply's framing.
inline constexpr char kConnectionClosed[] = "Connection Closed Gracefully.";
inline constexpr char kLineTooLong[] = "Max line length exceeded.";
inline constexpr char kTlsLibraryMissing[] = "Could not load SSL library.";
inline constexpr char kTlsFailed[] = "Error connecting with SSL.";
inline constexpr char kTlsEofDuringHandshake[] = "EOF was observed that violates the protocol";
inline constexpr char kLinkTooLong[] = "链接太长，无法发送给解析服务";
// The reply's header section past what the client takes (64 KiB or 1000
// lines), and a chunked body whose framing is broken: what libcurl would say
// in words that change from one of its versions to the next.
inline constexpr char kHeaderTooLarge[] = "解析服务返回的响应头过大（超过 64 KiB 或 1000 行），已停止接收";
inline constexpr char kBadChunkedBody[] = "解析服务返回的分块编码有误";

// Error box text for a failure that carries no message of its own.
inline constexpr char kUnknownFailure[] = "未知错误";

// Printed on standard error when the program is started without a display.
inline constexpr char kNoDisplay[] = "ParseMoxelUrl: no display found (DISPLAY and WAYLAND_DISPLAY are empty or not set); "
                                     "start it from a desktop session.\n";

} // namespace messages

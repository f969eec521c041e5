#pragma once

// Every text the program shows for a failure it detects itself, in one place.
// Socket failures have their own table, next to the network code.
namespace messages {

// Message box: the resolver answered, but not with a resolved file.
inline constexpr char kDataError[] = "数据出错，文件可能不存在";

// Error box texts.
inline constexpr char kNotValidUtf8[] =
    "No mapping for the Unicode character exists in the target multi-byte code page";
inline constexpr char kNotAnObject[] = "Invalid class typecast";
inline constexpr char kNotJson[] = "解析服务返回的数据不是有效的 JSON";
inline constexpr char kConnectionClosed[] = "Connection Closed Gracefully.";
inline constexpr char kLineTooLong[] = "Max line length exceeded.";
inline constexpr char kTlsLibraryMissing[] = "Could not load SSL library.";
inline constexpr char kTlsFailed[] = "Error connecting with SSL.";
inline constexpr char kTlsEofDuringHandshake[] = "EOF was observed that violates the protocol";
inline constexpr char kReplyTooLarge[] = "解析服务返回的数据过大（超过 16 MiB），已停止接收";

} // namespace messages

#pragma once

// The texts the program shows or prints of its own, in one place: the boxes'
// caption, what a command says, why a reply could not be read, and the line
// it prints when there is no display. Network failures have their texts in
// net/NetFailures.h; the window's labels, captions and cue texts are in
// Main.ui.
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

// Error box text for a failure that carries no message of its own.
inline constexpr char kUnknownFailure[] = "未知错误";

// Printed on standard error when the program is started without a display.
inline constexpr char kNoDisplay[] = "ParseMoxelUrl: no display found (DISPLAY and WAYLAND_DISPLAY are not set); "
                                     "start it from a desktop session.\n";

} // namespace messages

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What the transfer had seen of the reply when it ended.
struct ReplyProgress {
    bool headerComplete = false; // the final reply's header section ended
    bool chunked = false;        // ... and announced a chunked body
};

// Follows a reply's header sections line by line, as they arrive: any number
// of interim "100 Continue" sections, then the final reply's section, then
// the trailer fields that may follow a chunked body. A new section starts only
// where a status line can stand: at the first line, or after a 100 Continue.
class ReplyHeaderReader {
public:
    static constexpr std::size_t kMaxLineLength = 16384;
    // The header sections together, below libcurl's own bounds (300 KB and,
    // since its version 8, 5000 lines), so that this reader is what refuses
    // them, in the same words whatever libcurl's version.
    static constexpr std::size_t kMaxSectionBytes = 64 * 1024;
    static constexpr std::size_t kMaxSectionLines = 1000;

    // One line, with or without its line end (CR LF or a bare LF). Returns the
    // failure that ends the transfer at this line, in the user's words: a line
    // longer than kMaxLineLength; header sections past kMaxSectionBytes or
    // kMaxSectionLines; the status line of an interim reply other
    // than 100 Continue, which this client cannot take; or, at the end of the
    // final reply's section, its status line when the status is not 2xx, so
    // that its body, whatever its size or pace, is never waited for.
    std::optional<std::string> read(std::string_view line);

    // The final reply's status line (so far, the latest one), without its line end.
    const std::string& statusLine() const { return statusLine_; }
    // The status line's code, 0 when it has none.
    int statusCode() const;
    ReplyProgress progress() const { return {state_ == State::HeaderDoneTrailersMayFollow, chunked_}; }

private:
    // After the final reply's header section, the only header lines left to
    // come are the trailer fields of a chunked body.
    enum class State { StatusLine, Fields, HeaderDoneTrailersMayFollow };

    void readField(std::string_view line);

    State state_ = State::StatusLine;
    std::size_t sectionBytes_ = 0;
    std::size_t sectionLines_ = 0;
    std::string statusLine_;
    bool chunked_ = false;
    // A folded line continues the field before it.
    bool inTransferEncoding_ = false;
};

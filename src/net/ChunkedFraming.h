#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// How far a chunked reply body's framing came.
struct ChunkedProgress {
    bool lastChunkCame = false;         // the chunk of size 0, and its line: the body is whole
    bool broken = false;                // bytes that no chunked body may hold, where libcurl refuses them too
    std::size_t longestTrailerLine = 0; // of the trailer section after it, without the line end, as far as it came
};

// Follows a chunked body's framing in its bytes as they arrive, before
// libcurl decodes them: each chunk's size line, its data and its line end,
// the last chunk, then the trailer section line by line. libcurl decodes
// the body and hands the trailer lines on itself, but keeps at most 4 KiB of
// a trailer line (Debian's libcurl) and gives up past that, though the body
// was whole by then: what this saw tells that from a body cut short or
// broken. It accepts what libcurl accepts: any text up to the line end
// after a chunk's size, a CR before each LF.
class ChunkedFraming {
public:
    void read(std::string_view bytes);
    ChunkedProgress progress() const { return progress_; }

private:
    enum class State { Size, SizeLine, Data, DataEnd, TrailerLine, TrailerLineEnd, Done, Broken };

    void step(char byte);
    void endTrailerLine();

    State state_ = State::Size;
    int sizeDigits_ = 0;
    std::uint64_t remaining_ = 0; // of the chunk's data, or its size while its digits come
    std::size_t line_ = 0;        // of the trailer line so far
    ChunkedProgress progress_;
};

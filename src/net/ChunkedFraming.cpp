#include "ChunkedFraming.h"

#include <algorithm>
#include <limits>

namespace {

// As many hex digits as libcurl reads of a chunk's size (a 64-bit count),
// and the largest size it takes.
constexpr int kMaxSizeDigits = 16;
constexpr std::uint64_t kMaxSize = std::numeric_limits<std::int64_t>::max();

int hexValue(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

} // namespace

void ChunkedFraming::read(std::string_view bytes)
{
    while (!bytes.empty() && state_ != State::Done && state_ != State::Broken) {
        if (state_ == State::Data) {
            const auto skipped = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size()));
            remaining_ -= skipped;
            bytes.remove_prefix(skipped);
            if (remaining_ == 0)
                state_ = State::DataEnd;
            continue;
        }
        step(bytes.front());
        bytes.remove_prefix(1);
    }
    progress_.broken = state_ == State::Broken;
}

void ChunkedFraming::step(char byte)
{
    switch (state_) {
    case State::Size:
        if (const int digit = hexValue(byte); digit >= 0) {
            if (++sizeDigits_ > kMaxSizeDigits)
                state_ = State::Broken;
            remaining_ = remaining_ * 16 + static_cast<std::uint64_t>(digit);
            return;
        }
        if (sizeDigits_ == 0 || remaining_ > kMaxSize) {
            state_ = State::Broken;
            return;
        }
        state_ = State::SizeLine; // this byte is the size line's too
        [[fallthrough]];
    case State::SizeLine:
        if (byte == '\n') {
            progress_.lastChunkCame = remaining_ == 0;
            state_ = progress_.lastChunkCame ? State::TrailerLine : State::Data;
        }
        return;
    case State::DataEnd:
        if (byte == '\n') {
            state_ = State::Size;
            sizeDigits_ = 0;
        } else if (byte != '\r') {
            state_ = State::Broken;
        }
        return;
    case State::TrailerLine:
        if (byte == '\r')
            state_ = State::TrailerLineEnd;
        else if (byte == '\n')
            endTrailerLine();
        else
            progress_.longestTrailerLine = std::max(progress_.longestTrailerLine, ++line_);
        return;
    case State::TrailerLineEnd:
        if (byte == '\n')
            endTrailerLine();
        else
            state_ = State::Broken;
        return;
    case State::Data:
    case State::Done:
    case State::Broken:
        return;
    }
}

// An empty line ends the trailer section, and with it the body.
void ChunkedFraming::endTrailerLine()
{
    state_ = line_ == 0 ? State::Done : State::TrailerLine;
    line_ = 0;
}

#include "ReplyHeaderReader.h"

#include "core/Messages.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

char lowerAscii(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
}

bool containsIgnoringCase(std::string_view text, std::string_view word)
{
    return std::search(text.begin(), text.end(), word.begin(), word.end(),
                       [](char a, char b) { return lowerAscii(a) == lowerAscii(b); })
        != text.end();
}

std::string_view withoutLineEnd(std::string_view line)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

bool isFolded(std::string_view line) { return !line.empty() && (line.front() == ' ' || line.front() == '\t'); }

} // namespace

std::optional<std::string> ReplyHeaderReader::read(std::string_view line)
{
    const std::size_t received = line.size();
    line = withoutLineEnd(line);
    if (line.size() > kMaxLineLength)
        return messages::kLineTooLong;
    if (state_ != State::HeaderDoneTrailersMayFollow) {
        sectionBytes_ += received;
        if (sectionBytes_ > kMaxSectionBytes || ++sectionLines_ > kMaxSectionLines)
            return messages::kHeaderTooLarge;
    }

    switch (state_) {
    case State::StatusLine:
        statusLine_ = line;
        chunked_ = false;
        inTransferEncoding_ = false;
        state_ = State::Fields;
        break;
    case State::Fields:
        if (!line.empty()) {
            readField(line);
            break;
        }
        if (statusCode() == 100) {
            state_ = State::StatusLine; // the real reply follows
            break;
        }
        if (statusCode() < 200 || statusCode() > 299)
            return statusLine_;
        state_ = State::HeaderDoneTrailersMayFollow;
        break;
    case State::HeaderDoneTrailersMayFollow:
        break; // fields after a chunked body, which nothing here uses
    }
    return std::nullopt;
}

void ReplyHeaderReader::readField(std::string_view line)
{
    constexpr std::string_view kTransferEncoding = "transfer-encoding:";
    if (!isFolded(line))
        inTransferEncoding_ = startsWithIgnoringCase(line, kTransferEncoding);
    if (inTransferEncoding_ && containsIgnoringCase(line, "chunked"))
        chunked_ = true;
}

int ReplyHeaderReader::statusCode() const
{
    const std::size_t space = statusLine_.find(' ');
    int code = 0;
    if (space != std::string::npos)
        std::from_chars(statusLine_.data() + space + 1, statusLine_.data() + statusLine_.size(), code);
    return code;
}

// Reply reading against nlohmann/json's own DOM parser: both must agree on
// which bodies are one JSON object. Two things the reader does that the DOM
// parser does not are checked as properties instead: surrounding control
// characters change nothing, and a raw NUL byte is as invalid as any other
// control character (the DOM parser takes it for the end of its input, so it
// is shown one that it reads as invalid: U+0001).
#include "FuzzTarget.h"
#include "core/Failure.h"
#include "core/Messages.h"
#include "core/ResolverReply.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Empty when the reader accepts the body, else its failure's message.
std::optional<std::string> refusal(std::string_view body)
{
    try {
        readResolverReply(body);
        return std::nullopt;
    } catch (const Failure& failure) {
        return failure.what();
    }
}

bool endsInControlOrSpace(std::string_view body)
{
    return !body.empty()
        && (static_cast<unsigned char>(body.front()) <= 0x20 || static_cast<unsigned char>(body.back()) <= 0x20);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> refused = refusal(body);

    using namespace std::string_literals;
    const std::string padding = " \t\r\n\0\x01\x1f"s;
    if (refusal(padding + std::string(body) + padding) != refused)
        std::abort();

    if (refused == messages::kNotValidUtf8 || endsInControlOrSpace(body))
        return 0; // the DOM parser checks UTF-8 only inside strings; it knows no trimming
    std::string strict(body);
    std::replace(strict.begin(), strict.end(), '\0', '\x01');
    const nlohmann::json dom = nlohmann::json::parse(strict, nullptr, false);
    const bool domAccepts = !dom.is_discarded() && dom.is_object();
    if (refused.has_value() == domAccepts)
        std::abort();
    if (refused && !dom.is_discarded() && refused != messages::kNotAnObject)
        std::abort();
    return 0;
}

// Reply reading against nlohmann/json's own DOM parser: both must agree on
// which bodies are one JSON object. The DOM parser stops at a NUL byte as if
// the input ended there, so the oracle adds the rule it misses: strict JSON
// has no raw NUL, and an accepted body holds none once trimmed.
#include "FuzzTarget.h"
#include "core/Failure.h"
#include "core/Messages.h"
#include "core/ResolverReply.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

std::string_view trimmed(std::string_view bytes)
{
    while (!bytes.empty() && static_cast<unsigned char>(bytes.front()) <= 0x20)
        bytes.remove_prefix(1);
    while (!bytes.empty() && static_cast<unsigned char>(bytes.back()) <= 0x20)
        bytes.remove_suffix(1);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    bool accepted = true;
    std::string message;
    try {
        readResolverReply(body);
    } catch (const Failure& failure) {
        accepted = false;
        message = failure.what();
    }
    if (message == messages::kNotValidUtf8)
        return 0; // the DOM parser checks UTF-8 only inside strings
    const std::string_view text = trimmed(body);
    const nlohmann::json dom = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    const bool hasRawNul = text.find('\0') != std::string_view::npos;
    const bool domAccepts = !dom.is_discarded() && dom.is_object() && !hasRawNul;
    if (accepted != domAccepts)
        std::abort();
    if (!accepted && !dom.is_discarded() && !hasRawNul && message != messages::kNotAnObject)
        std::abort();
    return 0;
}

#include "ResolverReply.h"

#include "Failure.h"
#include "Messages.h"
#include "compat/QtCompat.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int trailing = 0;
        unsigned char min = 0x80;
        unsigned char max = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) {
            trailing = 1;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            trailing = 2;
            if (lead == 0xe0)
                min = 0xa0;
            else if (lead == 0xed)
                max = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            trailing = 3;
            if (lead == 0xf0)
                min = 0x90;
            else if (lead == 0xf4)
                max = 0x8f;
        } else {
            return false;
        }
        if (end - p <= trailing || p[1] < min || p[1] > max)
            return false;
        for (int i = 2; i <= trailing; ++i) {
            if (p[i] < 0x80 || p[i] > 0xbf)
                return false;
        }
        p += trailing + 1;
    }
    return true;
}

std::string_view trimmedBytes(std::string_view bytes)
{
    const auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!bytes.empty() && isTrimmed(bytes.front()))
        bytes.remove_prefix(1);
    while (!bytes.empty() && isTrimmed(bytes.back()))
        bytes.remove_suffix(1);
    return bytes;
}

QString numberText(double value)
{
    if (value == 0)
        return QStringLiteral("0"); // also for -0
    char buffer[512];
    const auto format = std::trunc(value) == value ? std::chars_format::fixed : std::chars_format::general;
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    return QString::fromLatin1(buffer, error == std::errc() ? qt_compat::Size(end - buffer) : 0);
}

// Collects the texts of the root object's members of interest while the
// parser walks the text; it never builds a document.
class MemberCollector final : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit MemberCollector(ResolverReply& reply) : reply_(reply) {}

    bool rootIsObject() const { return rootIsObject_; }

    bool null() override { return scalar([] { return QStringLiteral("null"); }); }
    bool boolean(bool b) override
    {
        return scalar([b] { return b ? QStringLiteral("true") : QStringLiteral("false"); });
    }
    bool number_integer(number_integer_t n) override { return scalar([n] { return QString::number(n); }); }
    bool number_unsigned(number_unsigned_t n) override { return scalar([n] { return QString::number(n); }); }
    bool number_float(number_float_t n, const string_t&) override { return scalar([n] { return numberText(n); }); }
    bool string(string_t& s) override
    {
        return scalar([&s] { return QString::fromUtf8(s.data(), qt_compat::Size(s.size())); });
    }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override
    {
        if (depth_ == 0)
            rootIsObject_ = true;
        return open();
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }

    bool key(string_t& k) override
    {
        if (depth_ == 1)
            target_ = memberSlot(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }

private:
    std::optional<QString>* memberSlot(const std::string& name)
    {
        if (name == "code")
            return &reply_.code;
        if (name == "name")
            return &reply_.name;
        if (name == "downUrl")
            return &reply_.downUrl;
        return nullptr;
    }

    // A value: its text is made only for a member of interest, and only the
    // member's first occurrence counts.
    template <typename MakeText>
    bool scalar(MakeText makeText)
    {
        if (depth_ == 1 && target_ && !target_->has_value())
            *target_ = makeText();
        target_ = nullptr;
        return true;
    }
    // A nested object or array, whose text is empty.
    bool open()
    {
        scalar([] { return QString(); });
        ++depth_;
        return true;
    }
    bool close()
    {
        --depth_;
        return true;
    }

    ResolverReply& reply_;
    std::optional<QString>* target_ = nullptr;
    std::size_t depth_ = 0;
    bool rootIsObject_ = false;
};

} // namespace

ResolverReply readResolverReply(std::string_view body)
{
    if (!isValidUtf8(body))
        throw Failure(messages::kNotValidUtf8);
    // The parser skips a byte-order mark at the very start itself.
    const std::string_view text = trimmedBytes(body);
    // The parser takes a NUL byte for the end of its input, which would let
    // any text after one pass unseen. Strict JSON has no raw NUL anywhere
    // (inside a string it is written \u0000).
    if (text.find('\0') != std::string_view::npos)
        throw Failure(messages::kNotJson);

    ResolverReply reply;
    MemberCollector collector(reply);
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &collector))
        throw Failure(messages::kNotJson);
    if (!collector.rootIsObject())
        throw Failure(messages::kNotAnObject);
    return reply;
}

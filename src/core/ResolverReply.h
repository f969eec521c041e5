#pragma once

#include <QString>

#include <optional>
#include <string_view>

// What the program reads from the resolver's reply: the texts of the three
// members it uses. A member the reply does not carry stays empty (nullopt).
struct ResolverReply {
    std::optional<QString> code;
    std::optional<QString> name;
    std::optional<QString> downUrl;

    // The resolver found the file: `code` reads "200" and both results are there.
    bool isResolved() const { return code == u"200" && name && downUrl; }
};

// Reads a reply body: UTF-8 whatever charset the reply declared, trimmed of
// controls and spaces at both ends, a leading byte-order mark skipped, then
// exactly one strict JSON value which must be an object. The first occurrence
// of a member counts. A member's text: strings with escapes resolved; numbers
// in plain decimal (200, 200.0 and 2e2 all read "200"); "true", "false",
// "null"; empty for an object or an array.
// Throws Failure with the user's message when the body is not such an object.
ResolverReply readResolverReply(std::string_view body);

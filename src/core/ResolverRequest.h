#pragma once

#include "HttpRequest.h"

#include <QString>

#include <string>
#include <string_view>

// The resolver's request target for a share link: "/drive/vd?url=" and the link
// as typed, cut at '#' (the fragment is never sent). Characters that may not
// stand raw in a request line (controls, space, DEL and everything above
// U+007F) are percent-encoded as UTF-8, so that no link can break the request
// line or add a header; every other character, '%', '?', '&' and '=' among
// them, goes as typed.
std::string resolverTarget(const QString& link);

// The whole request for a link: origin + target, with the headers the resolver
// expects. `origin` is "https://host" without a trailing slash.
HttpRequest resolverRequest(std::string_view origin, const QString& link);

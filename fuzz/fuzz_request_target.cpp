// The request target built from any link: the resolver's path first, then
// nothing that could end the request line or start a header, and no fragment.
#include "FuzzTarget.h"
#include "compat/QtCompat.h"
#include "core/ResolverRequest.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString link = QString::fromUtf8(reinterpret_cast<const char*>(data), qt_compat::Size(size));
    const std::string target = resolverTarget(link);
    if (target.rfind("/drive/vd?url=", 0) != 0)
        std::abort();
    for (const char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f || c == '#')
            std::abort();
    }
    return 0;
}

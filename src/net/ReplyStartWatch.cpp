#include "ReplyStartWatch.h"

namespace {

constexpr unsigned char kApplicationData = 23; // a record's content type

unsigned char byteAt(std::string_view data, std::size_t at) { return static_cast<unsigned char>(data[at]); }

// A TLS 1.3 record's inner content type: change_cipher_spec to application_data.
bool isInnerContentType(std::string_view data)
{
    return data.size() == 1 && byteAt(data, 0) >= 20 && byteAt(data, 0) <= kApplicationData;
}

// A record's header: its content type, protocol version 3.x and length.
bool isRecordHeader(std::string_view data) { return data.size() == 5 && byteAt(data, 1) == 3; }

} // namespace

void ReplyStartWatch::incoming(std::string_view tlsData)
{
    recordsSeen_ = true;
    if (!sent_ || began_)
        return;
    if (recordOpen_) {
        // What follows an application-data header at once: in TLS 1.3 its
        // inner content type; anything else shows a TLS 1.2 record.
        recordOpen_ = false;
        began_ = !isInnerContentType(tlsData) || byteAt(tlsData, 0) == kApplicationData;
        return;
    }
    recordOpen_ = isRecordHeader(tlsData) && byteAt(tlsData, 0) == kApplicationData;
}

#pragma once

#include <string_view>

// Whether any of the reply to a request has come, told from the TLS records
// that libcurl reports to a verbose handle's debug function as they come in
// (CURLINFO_SSL_DATA_IN: each record's 5-byte header, the 1-byte inner
// content type of a TLS 1.3 record, the handshake's and alerts' messages).
// libcurl itself counts only whole header lines: a reply cut short inside
// its status line looks to it like no reply at all, and it would send the
// request again. After the request went out, a record of application data
// is the reply's. In TLS 1.3 every record says "application data" in its
// header, and the inner content type that OpenSSL reports right after the
// header tells what it held (a session ticket, or the reply); in TLS 1.2 the
// header says it, and no inner content type follows. A libcurl built
// without its verbose strings reports no record at all, not even the
// handshake's: where none has come, in this transfer or an earlier one of
// the client, the reply may have begun unseen, and counts as begun.
class ReplyStartWatch {
public:
    // `recordsSeenBefore`: an earlier transfer of the client saw a record
    // come in, so that this libcurl reports them.
    explicit ReplyStartWatch(bool recordsSeenBefore = false) : recordsSeen_(recordsSeenBefore) {}
    void requestSent() { sent_ = true; }
    void incoming(std::string_view tlsData);
    bool replyBegan() const { return began_ || recordOpen_ || !recordsSeen_; }
    bool recordsSeen() const { return recordsSeen_; }

private:
    bool recordsSeen_;
    bool sent_ = false;
    bool began_ = false;
    bool recordOpen_ = false; // a record of application data, in TLS 1.2 or not yet told
};

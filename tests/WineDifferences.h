#pragma once

// Where Wine behaves otherwise than Windows, the reason a check gives when it
// allows for it (QEXPECT_FAIL).
namespace wine_differences {

// A connection the server resets reads as closed in order: Wine's recv
// returns 0 bytes and no error where Windows (and Linux) report the reset.
// Not every time: where Wine reports the reset, the check passes as on
// Windows, so it is expected to fail only when the outcome differs.
inline constexpr char kResetReadsAsClose[] =
    "Wine's recv reports a reset connection as closed in order (0 bytes, no error)";

// Wine's setsockopt (Debian 12's Wine 8.0) knows no TCP_KEEPCNT: it fails
// with WSAENOPROTOOPT, and keep-alive sends the host's own count of probes (9
// on Linux), so that a connection the network forgot is found dead later
// than on Windows since 10 version 1703.
inline constexpr char kKeepAliveCountUnset[] =
    "Wine's setsockopt knows no TCP_KEEPCNT: keep-alive sends the host's own count of probes";

// Wine's chain engine does not read the Disallowed store: a certificate put
// there is still trusted.
inline constexpr char kDisallowedStoreUnread[] = "Wine's chain engine does not read the Disallowed store";

// Windows 10 draws invisible resizing borders on a frame's left, right and
// bottom, which Qt leaves out of the frame it reports (by the widths Qt
// measured on Windows 10: 7 px at 96 dpi, 10 at 144). Wine reporting Windows
// 10 draws none, so a window centred by its frame sits half a border lower.
inline int windows10InvisibleBorder(int dpi)
{
    const double scale = (dpi - 96) / 96.0;
    return 7 + static_cast<int>(scale * 5 + 0.5) - static_cast<int>(scale);
}

} // namespace wine_differences

#pragma once

// Where Wine behaves otherwise than Windows, the reason a check gives when it
// allows for it (QEXPECT_FAIL).
namespace wine_differences {

// A connection the server resets reads as closed in order: Wine's recv
// returns 0 bytes and no error where Windows (and Linux) report the reset.
inline constexpr char kResetReadsAsClose[] =
    "Wine's recv reports a reset connection as closed in order (0 bytes, no error)";

} // namespace wine_differences

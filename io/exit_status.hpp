// The exit statuses of the programs, named once: 0 done, 1 a failure, 2 a usage error (the
// GNU-style programs; zmf2rd gives 1 for its usage text too, as its DOS driver did), and
// 128 and the signal's number for a run a signal stopped.
#pragma once

namespace zmf::io {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitSignalled = 128;

}  // namespace zmf::io

#pragma once

namespace qm {

// Keeps the process's memory out of crash dumps: the API keys and the unmasked documents live in
// it. On Linux the process is made non-dumpable (no core file, and other processes of the same
// user can no longer attach to it or read its memory), and on Linux and macOS the core file size
// limit becomes 0. Elsewhere nothing changes. Called first thing by each program's main().
// Returns whether every step the platform offers succeeded.
bool turn_off_core_dumps() noexcept;

} // namespace qm

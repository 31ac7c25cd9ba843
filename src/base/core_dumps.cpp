/*
 * Asks the system to keep this process out of core dumps, with the steps chosen at compile time.
 */
#include "base/core_dumps.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif
#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#endif

namespace qm {

bool turn_off_core_dumps() noexcept {
    bool ok = true;
#if defined(__linux__)
    ok = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ok;
#endif
#if defined(__unix__) || defined(__APPLE__)
    const rlimit none{0, 0};
    // The call comes before "&& ok", so it runs even after a failed step.
    ok = ::setrlimit(RLIMIT_CORE, &none) == 0 && ok;
#endif
    return ok;
}

} // namespace qm

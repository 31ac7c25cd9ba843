#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/diagnostics.h"

// Aborts (a finding for libFuzzer) when a property of the code under test does not hold.
#define QM_FUZZ_CHECK(condition)                                                                   \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);    \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace qm::fuzz {

// Diagnostic lines of the core are dropped: the fuzzer's own output stays readable.
inline void silence_diagnostics() {
    static const bool once = [] {
        set_diagnostic_sink([](std::string_view) {});
        return true;
    }();
    (void)once;
}

} // namespace qm::fuzz

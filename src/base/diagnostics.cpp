#include "base/diagnostics.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "base/display_text.h"

namespace qm {
namespace {

std::mutex& sink_mutex() {
    static std::mutex mutex;
    return mutex;
}

DiagnosticSink& current_sink() {
    static DiagnosticSink sink;
    return sink;
}

} // namespace

void print_diagnostic(std::string_view line) {
    std::lock_guard lock(sink_mutex());
    if (current_sink()) {
        current_sink()(line);
        return;
    }
    // Lines can carry a file name or a provider's words: their control characters are shown,
    // never sent to the terminal as they are.
    const std::string shown = with_visible_controls(line);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

DiagnosticSink set_diagnostic_sink(DiagnosticSink sink) {
    std::lock_guard lock(sink_mutex());
    return std::exchange(current_sink(), std::move(sink));
}

} // namespace qm

#include "base/diagnostics.h"

#include <cstdio>
#include <mutex>
#include <utility>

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
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

DiagnosticSink set_diagnostic_sink(DiagnosticSink sink) {
    std::lock_guard lock(sink_mutex());
    return std::exchange(current_sink(), std::move(sink));
}

} // namespace qm

#pragma once

#include <functional>
#include <string_view>

namespace qm {

// Diagnostic lines of the core ("DEBUG: ...", progress lines, the store's failure lines).
// By default each line goes to standard output, with its control characters other than line
// feed and tab shown as escapes (with_visible_controls); a front end may route them elsewhere
// (the CLI sends them to standard error, tests capture them).
using DiagnosticSink = std::function<void(std::string_view line)>;

// Prints one line (without its line feed). Safe to call from several threads.
void print_diagnostic(std::string_view line);

// Replaces the sink and returns the previous one. An empty sink restores standard output.
DiagnosticSink set_diagnostic_sink(DiagnosticSink sink);

} // namespace qm

#pragma once

#include <string>
#include <string_view>

namespace qm {

// The line-break reflow of the format-only preset: rejoins the lines of a paragraph that page
// layout broke, keeping headings, list items, labels and short lines on lines of their own.
//
// Runs of two or more line feeds become exactly two; every line is trimmed of white space; a
// trimmed line is standalone when it has fewer than kReflowThreshold code points, begins with
// a start marker or ends with an end marker. Consecutive other ("running") lines are joined
// with nothing between them. Empty and standalone lines end a paragraph. The output lines are
// joined with line feeds, nothing added at the end.
//
// A pure function that cannot fail. It expects UTF-8; ill-formed bytes are passed through.
std::string reflow_text(std::string_view text);

// Trimmed lines shorter than this many code points stand alone.
inline constexpr std::size_t kReflowThreshold = 30;

} // namespace qm

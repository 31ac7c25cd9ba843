#pragma once

#include <iosfwd>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "review/suspect_detector.h"

namespace qm::cli {

// The detector of the command-line program: the packaged dictionary beside the program when
// there is one, the system's otherwise. Throws qm::Error when no dictionary loads.
const SuspectDetector& suspect_detector();

// The suspects as a JSON array of objects {"start", "length", "kind", "text"} (positions in
// code points, the kind's identifier).
nlohmann::ordered_json suspects_to_json(const std::vector<Suspect>& suspects);

// The same array written compactly to `out`.
void write_suspects_json(std::ostream& out, const std::vector<Suspect>& suspects);

} // namespace qm::cli

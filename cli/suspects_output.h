#pragma once

#include <vector>

#include "json_writer.h"
#include "review/suspect_detector.h"

namespace qm::cli {

// The detector of the command-line program: the packaged dictionary beside the program when
// there is one, the system's otherwise; it analyses on every core. Throws qm::Error when no
// dictionary loads.
const SuspectDetector& suspect_detector();

// The suspects as a compact JSON array of objects {"start", "length", "kind", "text"}
// (positions in code points, the kind's identifier), written one after another.
void write_suspects_json(JsonWriter& json, const std::vector<Suspect>& suspects);

} // namespace qm::cli

#pragma once

#include <vector>

#include "json_writer.h"
#include "review/suspect_detector.h"

namespace qm::cli {

// The suspects as a compact JSON array of objects {"start", "length", "kind", "text"}
// (positions in code points, the kind's identifier), written one after another.
void write_suspects_json(JsonWriter& json, const std::vector<Suspect>& suspects);

} // namespace qm::cli

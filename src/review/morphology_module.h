#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/module.h"
#include "review/morphology.h"

namespace qm {

// A dictionary loaded by the morphology module, and the taggers made from it.
class MorphologyBackend {
public:
    virtual ~MorphologyBackend() = default;
    // A tagger with its lattice for one thread at a time; throws qm::Error when none can be
    // made. Every tagger goes back through delete_tagger.
    virtual void* new_tagger() const = 0;
    virtual void delete_tagger(void* tagger) const = 0;
    // See MorphologicalAnalyzer::analyze (`text` not empty).
    virtual void analyze(void* tagger, std::string_view text, std::size_t offset,
                         std::vector<Morpheme>& out) const = 0;
};

// The morphological analyser's module (MeCab): what morphology needs of it.
struct MorphologyModule {
    ModuleTable header;
    // Loads the dictionary that MeCab's arguments `args` name (none: MeCab's own configuration);
    // null, with MeCab's reason in `error`, when it cannot be loaded or is not UTF-8.
    std::unique_ptr<MorphologyBackend> (*open)(const std::vector<std::string>& args,
                                               std::string& error);
};

} // namespace qm

extern "C" const qm::ModuleTable* quillmere_morphology_module();

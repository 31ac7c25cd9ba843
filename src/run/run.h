#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/cancellation.h"
#include "generate/summarizer.h"
#include "mask/pii_remover.h"
#include "review/masked_places.h"
#include "run/send_history.h"

namespace qm {

class AppContext;

// The stage a run has just started. file_number/file_count/path are set for reading only.
enum class RunStage { reading, masking, generating, formatting, saving };

struct RunProgress {
    RunStage stage = RunStage::reading;
    std::size_t file_number = 0; // counted from 1
    std::size_t file_count = 0;
    std::filesystem::path path;
};

using RunProgressCallback = std::function<void(const RunProgress&)>;

// The outcome of reading and masking: what the review screen shows and generation takes.
struct MaskedDocument {
    std::string text;    // the masked combined text
    ReplacementLog log;  // what the rules removed
    std::string report;  // the masker's summary report of this run
    MaskedPlaces places; // where the replacements stand in `text`, with what they removed
};

// One request's road: read the selection, mask it, (a front end may stop here for review),
// generate with a preset, save the result file. Each stage is reported through the progress
// callback as it starts; every stage checks the cancellation token and throws Cancelled once
// it is set. A Run works only on what it was given and on copies taken from the context, so
// it may run on a worker thread. One Run serves one caller at a time.
//
// Every request to a provider leaves one line in the record of transmissions (SendHistory in
// the settings folder): a failed or cancelled one when generate ends, a successful one once
// save has named its result file (or when the Run ends without saving).
class Run {
public:
    explicit Run(AppContext& context, RunProgressCallback progress = {},
                 std::shared_ptr<const CancellationToken> cancel = {});
    ~Run();
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Reads the files (the combined text, file names masked), then masks the combined text.
    // Throws Error with the reader's message when no file could be read.
    MaskedDocument read_and_mask(const std::vector<std::filesystem::path>& files);

    // Looks the preset up (throws PresetNotFoundError with the registry's message), reports
    // `formatting` for the format-only preset and `generating` otherwise, and generates with
    // the configuration as it stands now. Provider failures are captured in the result's error.
    // The answer's text is handed to `on_text` as it streams in (on this thread).
    SummaryResult generate(std::string_view masked_text, const std::string& preset_key,
                           const AnswerProgress& on_text = {});

    // The request generate would send now (provider, model, host and the exact message), or
    // nothing for the format-only preset; nothing is sent. Throws like generate before its
    // request: an unsupported provider, PresetNotFoundError, a failed prompt substitution.
    std::optional<SentRequest> preview(std::string_view masked_text,
                                       const std::string& preset_key) const;

    // Reports `saving` and writes the result file; returns the saved files ({"summary": path},
    // or none when the content is empty). Throws Error with a Japanese message on failure.
    std::map<std::string, std::string> save(const SummaryResult& result);

private:
    void report(RunStage stage) const;
    void record_sent();
    const CancellationToken* token() const { return cancel_.get(); }

    AppContext& context_;
    RunProgressCallback progress_;
    std::shared_ptr<const CancellationToken> cancel_;
    std::optional<SendRecord> pending_; // a successful request whose result is not saved yet
};

} // namespace qm

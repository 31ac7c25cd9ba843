/*
 * Carries one document through reading and masking, an optional preview, generation and saving.
 * Generation and saving share pending_, the history record of a request: the request callback
 * creates it, the answer completes it and record_sent() writes it once. A failed or cancelled
 * request is written straight away, while a successful one waits for save() to add the result file
 * name. The destructor writes whatever is still waiting.
 */
#include "run/run.h"

#include <system_error>

#include "base/diagnostics.h"
#include "base/errors.h"
#include "base/file_bytes.h"
#include "base/os_errors.h"
#include "base/sha256.h"
#include "base/unicode.h"
#include "read/file_reader.h"
#include "run/app_context.h"

namespace qm {
namespace {

constexpr const char* kSaveFailure = "結果ファイルを保存できませんでした: ";

// std::tm counts years from 1900 and months from 0, so tm_year 125 and tm_mon 0 give "2025-01".
// The text is local time with no offset.
std::string record_time(const std::tm& local) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

} // namespace

Run::~Run() {
    record_sent();
}

void Run::record_sent() {
    if (!pending_)
        return;
    // Taken out and cleared before the write, so a failed append is not tried again and a later
    // call, the destructor's included, finds nothing to write.
    SendRecord record = std::move(*pending_);
    pending_.reset();
    try {
        SendHistory(context_.config_manager().config_dir()).append(record);
    } catch (const std::exception& e) {
        // The request has been made; a record that cannot be written does not undo it.
        print_diagnostic(std::string("⚠️ 送信履歴を書き込めませんでした: ") +
                         e.what());
    }
}

Run::Run(AppContext& context, RunProgressCallback progress,
         std::shared_ptr<const CancellationToken> cancel)
    : context_(context)
    , progress_(std::move(progress))
    , cancel_(std::move(cancel)) {}

void Run::report(RunStage stage) const {
    if (progress_)
        progress_(RunProgress{stage, 0, 0, {}});
}

MaskedDocument Run::read_and_mask(const std::vector<std::filesystem::path>& files) {
    throw_if_cancelled(token(), kReadingCancelled);
    ReadOptions options;
    options.cancel = token();
    if (progress_)
        options.progress = [this](const ReadProgress& file) {
            progress_(RunProgress{RunStage::reading, file.file_number, file.file_count, file.path});
        };
    // The file names are masked by a masker of their own, so the document's log and report
    // hold only what the rules took out of the combined text.
    PIIRemover name_masker;
    const std::string combined = FileReader::read_multiple_files(files, name_masker, options);

    throw_if_cancelled(token(), kReadingCancelled);
    report(RunStage::masking);
    PIIRemover masker;
    auto [text, log] = masker.clean_text(combined);
    // Has to run before text and log are moved into the document below.
    MaskedPlaces places = locate_masked_places(combined, text, log);
    MaskedDocument document{std::move(text), std::move(log), masker.get_summary_report(),
                            std::move(places)};
    throw_if_cancelled(token(), kReadingCancelled);
    return document;
}

SummaryResult Run::generate(std::string_view masked_text, const std::string& preset_key,
                            const AnswerProgress& on_text) {
    throw_if_cancelled(token(), kGenerationCancelled);
    // Writes the record of an earlier generate() that was never saved; the callback below would
    // otherwise overwrite it.
    record_sent();
    SummarizerOptions options;
    options.cancel = token();
    options.environment = &context_.environment();
    options.progress = on_text;
    // The record exists only once a request is reported, so a failure before that leaves no
    // history entry. It keeps the message's length and digest, not its text.
    options.on_request = [this, &preset_key](const SentRequest& request) {
        SendRecord record;
        record.time = record_time(context_.clock().local_time());
        record.provider = request.provider;
        record.host = request.host;
        record.model = request.model;
        record.preset = preset_key;
        record.characters = count_code_points(request.message);
        record.sha256 = sha256_hex(request.message);
        record.outcome = "cancelled"; // until the answer says otherwise
        pending_ = std::move(record);
    };
    // The provider is checked before the preset, whichever of the two is wrong.
    MedicalSummarizer summarizer(context_.config().snapshot(), context_.presets(), std::nullopt,
                                 std::nullopt, std::move(options));
    const PresetConfig preset = context_.presets().get_preset(preset_key);
    report(preset.is_format_only ? RunStage::formatting : RunStage::generating);
    SummaryResult result;
    try {
        result = summarizer.generate(masked_text, preset);
        // A cancellation that arrives along with the answer also ends in the handler below. The
        // outcome still reads "cancelled" at this point, so the record can be written as it is.
        throw_if_cancelled(token(), kGenerationCancelled);
    } catch (const Cancelled&) {
        record_sent();
        throw;
    }
    if (pending_) {
        pending_->input_tokens = result.input_tokens;
        pending_->output_tokens = result.output_tokens;
        if (result.error) {
            pending_->outcome = "failed";
            pending_->failure = result.failure_kind;
            pending_->http_status = result.http_status;
            record_sent();
        } else {
            pending_->outcome = "success";
        }
    }
    return result;
}

// Sets no request callback, so pending_ and the history stay untouched. It takes its own
// configuration snapshot, so settings changed before generate() can make the real request differ.
std::optional<SentRequest> Run::preview(std::string_view masked_text,
                                        const std::string& preset_key) const {
    SummarizerOptions options;
    options.environment = &context_.environment();
    const MedicalSummarizer summarizer(context_.config().snapshot(), context_.presets(),
                                       std::nullopt, std::nullopt, std::move(options));
    return summarizer.request_for(masked_text, context_.presets().get_preset(preset_key));
}

std::map<std::string, std::string> Run::save(const SummaryResult& result) {
    throw_if_cancelled(token(), kGenerationCancelled);
    report(RunStage::saving);
    try {
        auto saved = save_result_file(result, context_.config().output_dir(), context_.clock());
        // If saving throws, the "success" record stays pending and is written later without a file
        // name. On success the path is read as UTF-8 through u8string, whatever the native narrow
        // encoding, and only its last part is recorded: "out/a.txt" gives "a.txt".
        if (pending_)
            if (const auto path = saved.find("summary"); path != saved.end())
                pending_->result_file = path_text(
                    std::filesystem::path(std::u8string(path->second.begin(), path->second.end()))
                        .filename());
        record_sent();
        return saved;
    } catch (const std::filesystem::filesystem_error& e) {
        throw Error(std::string(kSaveFailure) + os_error_with_path(e.code(), e.path1()));
    } catch (const FileWriteError& e) {
        throw Error(std::string(kSaveFailure) + e.what());
    }
}

} // namespace qm

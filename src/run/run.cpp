#include "run/run.h"

#include <system_error>

#include "base/errors.h"
#include "base/file_bytes.h"
#include "read/file_reader.h"
#include "run/app_context.h"

namespace qm {
namespace {

constexpr const char* kSaveFailure = "結果ファイルを保存できませんでした: ";

} // namespace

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
    MaskedDocument document{std::move(text), std::move(log), masker.get_summary_report()};
    throw_if_cancelled(token(), kReadingCancelled);
    return document;
}

SummaryResult Run::generate(std::string_view masked_text, const std::string& preset_key) {
    throw_if_cancelled(token(), kGenerationCancelled);
    SummarizerOptions options;
    options.cancel = token();
    options.environment = &context_.environment();
    // The provider is checked before the preset, whichever of the two is wrong.
    MedicalSummarizer summarizer(context_.config().snapshot(), context_.presets(), std::nullopt,
                                 std::nullopt, std::move(options));
    const PresetConfig preset = context_.presets().get_preset(preset_key);
    report(preset.is_format_only ? RunStage::formatting : RunStage::generating);
    SummaryResult result = summarizer.generate(masked_text, preset);
    throw_if_cancelled(token(), kGenerationCancelled);
    return result;
}

std::map<std::string, std::string> Run::save(const SummaryResult& result) {
    throw_if_cancelled(token(), kGenerationCancelled);
    report(RunStage::saving);
    try {
        return save_result_file(result, context_.config().output_dir(), context_.clock());
    } catch (const std::filesystem::filesystem_error& e) {
        throw Error(std::string(kSaveFailure) + path_text(e.path1()) + ": " + e.code().message());
    } catch (const FileWriteError& e) {
        throw Error(std::string(kSaveFailure) + e.what());
    }
}

} // namespace qm

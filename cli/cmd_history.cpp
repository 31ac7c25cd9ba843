// quillmere-cli history: the record of transmissions, one request a line, oldest first:
// TIME PROVIDER HOST MODEL PRESET CHARACTERS SHA256 OUTCOME TOKENS RESULT_FILE, separated by
// tabs. Never text, never a key: the record holds neither.
#include <ostream>
#include <string>

#include "base/display_text.h"
#include "base/errors.h"
#include "commands.h"
#include "run/app_context.h"
#include "run/send_history.h"

namespace qm::cli {
namespace {

// A field as the terminal may show it: controls visible, tabs and line breaks escaped.
std::string field(const std::string& text) {
    std::string shown;
    for (char c : with_visible_controls(text)) {
        if (c == '\t')
            shown += "\\t";
        else if (c == '\n')
            shown += "\\n";
        else
            shown += c;
    }
    return shown.empty() ? "-" : shown;
}

std::string outcome_of(const SendRecord& record) {
    if (record.outcome != "failed" || !record.failure)
        return record.outcome;
    std::string detail = *record.failure;
    if (record.http_status)
        detail += " " + std::to_string(*record.http_status);
    return record.outcome + " (" + detail + ")";
}

std::string tokens_of(const SendRecord& record) {
    if (!record.input_tokens && !record.output_tokens)
        return "-";
    const auto count = [](const std::optional<long long>& value) {
        return value ? std::to_string(*value) : std::string("?");
    };
    return count(record.input_tokens) + "/" + count(record.output_tokens);
}

} // namespace

int cmd_history(const std::vector<std::string>& args, Io io) {
    if (!args.empty())
        return usage_error(io, "history");
    // The record holds no key: the credential store (and Qt with it) stays closed.
    const auto context = startup_without_keys();
    std::vector<SendRecord> records;
    try {
        records = SendHistory(context->config_manager().config_dir()).records();
    } catch (const Error& e) {
        io.err << "quillmere-cli: 送信履歴を読み込めません: " << e.what() << '\n';
        return kExitFailure;
    }
    for (const SendRecord& record : records)
        io.out << field(record.time) << '\t' << field(record.provider) << '\t' << field(record.host)
               << '\t' << field(record.model) << '\t' << field(record.preset) << '\t'
               << record.characters << '\t' << field(record.sha256) << '\t'
               << field(outcome_of(record)) << '\t' << tokens_of(record) << '\t'
               << field(record.result_file.value_or("")) << '\n';
    return kExitOk;
}

} // namespace qm::cli

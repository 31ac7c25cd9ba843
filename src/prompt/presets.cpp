#include "prompt/presets.h"

#include <cmath>
#include <limits>

#include "base/errors.h"
#include "prompt/prompt_format.h"
#include "prompt/reflow.h"
#include "settings/config_manager.h"

namespace qm {

namespace {

// The built-in prompts. Lines end in a single line feed, blank lines are empty, and the last
// line has no line feed after it.
constexpr std::string_view kMedicalHistoryPrompt = R"PROMPT(以下は個人情報を削除した医療文書です。
診断書の「病歴」欄に記載する内容を200-300文字で作成してください。

必ず含める項目:
- 発症に至る経過
- 発症時期（いつから症状が始まったか）
- 初診時期（いつ初めて受診したか）
- 治療経過（どんな治療をしてきたか。薬剤名は不要）
- 入院歴があれば時期と期間

文体: 簡潔な医学的記述（である調）
文字数: 200-300文字厳守

【医療文書】
{text}

【出力】
診断名から始めて、時系列順に簡潔に記載してください。)PROMPT";
constexpr std::string_view kSymptomDescriptionPrompt =
    R"PROMPT(以下は個人情報を削除した医療文書です。
診断書の「病状」欄に記載する内容を200-300文字で作成してください。

必ず含める項目:
- 現在の主要な症状（具体的に）
- 症状の頻度や程度
- 日常生活への影響（ADL）
- 就労能力への影響
- 必要な支援や見守りの内容

文体: 簡潔な医学的記述（である調）
文字数: 200-300文字厳守

【医療文書】
{text}

【出力】
現在の状態を中心に、具体的な影響を記載してください。)PROMPT";
constexpr std::string_view kSummaryPrompt = R"PROMPT(以下は個人情報を削除した医療文書です。
全期間の経過を詳しくまとめてください。

以下の構成で記載:
1. 診断名
2. 発症と初診の経緯
3. 治療経過（時系列で詳細に）
   - 薬物療法の内容と変更
   - 入院治療があれば詳細
   - 検査結果
4. 現在の状態
   - 症状
   - 日常生活状況
   - 就労状況
5. 今後の治療方針

文体: 詳細な医学的記述
文字数: 1000文字程度

【医療文書】
{text}

【出力】
見出しをつけて、時系列順に詳しく記載してください。)PROMPT";
constexpr std::string_view kCareInsurancePrompt = R"PROMPT(以下は個人情報を削除した医療文書です。
介護保険主治医意見書に記載する内容を200-300文字で作成してください。

必ず含める項目:
- 診断名と発症時期
- 現在の症状と障害の程度
- 認知機能や身体機能の状態
- 日常生活動作（ADL）への影響
- 介護の必要性とその理由
- 見守りや支援が必要な具体的な内容

文体: 簡潔な医学的記述（である調）
文字数: 200-300文字厳守

【医療文書】
{text}

【出力】
介護の必要性を中心に、具体的な状態を記載してください。)PROMPT";

constexpr std::string_view kCustomDefaultName = "カスタムプリセット";
constexpr long long kDefaultMaxTokens = 600;

PresetConfig built_in(std::string_view name, std::string_view description,
                      std::string_view target_chars, long long max_tokens,
                      std::optional<std::string_view> prompt) {
    PresetConfig preset;
    preset.name = name;
    preset.description = description;
    if (prompt)
        preset.prompt = std::string(*prompt);
    preset.max_tokens = max_tokens;
    preset.target_chars = target_chars;
    preset.is_format_only = !prompt;
    return preset;
}

// Custom records come from a file the user may have edited by hand, so their JSON types are
// not trusted. A default applies to a field that is missing, and equally to a field of another
// type than the preset editor writes (text; a whole number for "max_tokens"), so a slightly
// damaged record still shows up under its key. A record that is not a JSON object at all holds
// nothing to show and is skipped, and a custom_presets value that is not an object holds no
// records.
std::string text_field(const Document& record, const char* field, std::string_view fallback) {
    return string_member(record, field).value_or(std::string(fallback));
}

// A JSON integer, or a number with an integral value such as 1000.0, within range.
long long max_tokens_field(const Document& record) {
    const auto it = record.find("max_tokens");
    if (it == record.end())
        return kDefaultMaxTokens;
    if (it->is_number_integer()) {
        if (it->is_number_unsigned() &&
            it->get<unsigned long long>() >
                static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
            return kDefaultMaxTokens;
        return it->get<long long>();
    }
    if (it->is_number_float()) {
        const double value = it->get<double>();
        constexpr double kLimit = 9.0e18; // well inside long long
        if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < kLimit)
            return static_cast<long long>(value);
    }
    return kDefaultMaxTokens;
}

PresetConfig custom_preset(const Document& record) {
    PresetConfig preset;
    preset.name = text_field(record, "name", kCustomDefaultName);
    preset.description = text_field(record, "description", kCustomDefaultName);
    preset.prompt = text_field(record, "prompt", "");
    preset.max_tokens = max_tokens_field(record);
    preset.target_chars = text_field(record, "target_chars", "");
    preset.is_custom = true;
    preset.is_format_only = false;
    return preset;
}

void register_built_ins(PresetMap& presets) {
    presets.insert_or_assign(std::string(preset_key::medical_history),
                             built_in("病歴欄用", "診断書の病歴欄用（200~300文字）", "200~300文字",
                                      600, kMedicalHistoryPrompt));
    presets.insert_or_assign(std::string(preset_key::symptom_description),
                             built_in("病状記載用", "診断書の病状記載欄用（200~300文字）",
                                      "200~300文字", 600, kSymptomDescriptionPrompt));
    presets.insert_or_assign(std::string(preset_key::summary),
                             built_in("サマリー用", "詳細なサマリー（1000文字程度）",
                                      "1000文字程度", 2048, kSummaryPrompt));
    presets.insert_or_assign(std::string(preset_key::care_insurance),
                             built_in("介護保険意見書用", "介護保険主治医意見書用（200~300文字）",
                                      "200~300文字", 600, kCareInsurancePrompt));
    presets.insert_or_assign(std::string(preset_key::format_only),
                             built_in("診療情報提供書の整形",
                                      "不要な改行を取り除くのみ（AI不使用）", "—",
                                      kDefaultMaxTokens, std::nullopt));
}

} // namespace

long long custom_record_max_tokens(const Document& record) {
    return max_tokens_field(record);
}

PresetManager::PresetManager(ConfigManager& store)
    : registry_([&store] { return store.get_custom_presets(); }, custom_preset) {
    registry_.edit(register_built_ins);
}

void PresetManager::initialize_presets() {
    registry_.edit(register_built_ins);
}

PresetConfig PresetManager::get_preset(const std::string& preset_key) const {
    return registry_.get<PresetNotFoundError>(preset_key, "プリセット");
}

void PresetManager::load_custom_presets() {
    registry_.load_custom();
}

PresetMap PresetManager::get_all_presets() {
    return registry_.all();
}

void PresetManager::reload_custom_presets() {
    registry_.reload_custom();
}

std::string PresetManager::format_prompt(std::string_view prompt_template, std::string_view text) {
    return qm::format_prompt(prompt_template, text);
}

std::string PresetManager::format_text_only(std::string_view text) {
    return reflow_text(text);
}

} // namespace qm

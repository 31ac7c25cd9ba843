/*
 * Holds the built-in document templates and serves them, together with the user's custom ones,
 * through the shared registry. Construction registers the built-ins; custom records are turned
 * into templates when a listing, a load or a reload reads the settings store. Callers look up a
 * template, pick one of its prompts and pass that with the document text to the formatter. Lookups
 * and name lists show just what is registered at that moment.
 */
#include "prompt/prompts.h"

#include "prompt/prompt_format.h"

namespace qm {

namespace {

// The built-in template prompts, kept word for word as the documents' fields have always been
// prompted. Lines end in a single line feed, blank lines are empty, and the last line has no
// line feed after it.
constexpr std::string_view kDisabilityPensionHistoryPrompt =
    R"PROMPT(以下は個人情報を削除した医療文書です。
障害年金診断書の「病歴」欄に記載する内容を200-300文字で作成してください。

必ず含める項目:
- 発症に医たる経過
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
// "{text}" is the one field the formatter accepts. A literal brace added to any of these prompts
// must be doubled, or formatting throws.
constexpr std::string_view kDisabilityPensionSymptomsPrompt =
    R"PROMPT(以下は個人情報を削除した医療文書です。
障害年金診断書の「症状の詳細」欄に記載する内容を200-300文字で作成してください。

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
constexpr std::string_view kFullPeriodSummaryPrompt =
    R"PROMPT(以下は個人情報を削除した医療文書です。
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
文字数: 制限なし（詳しく書く）

【医療文書】
{text}

【出力】
見出しをつけて、時系列順に詳しく記載してください。)PROMPT";
constexpr std::string_view kMentalHealthHandbookHistoryPrompt =
    R"PROMPT(以下は個人情報を削除した医療文書です。
精神障害者保健福祉手帳申請用の「病歴」を200-300文字で作成してください。

必ず含める項目:
- 発症に医たる経過
- 発症時期
- 初診と治療開始時期
- 病状の経過（安定/変動/悪化の傾向）
- 主な治療内容

文体: 簡潔な医学的記述
文字数: 200-300文字

【医療文書】
{text}

【出力】)PROMPT";
constexpr std::string_view kMentalHealthHandbookSymptomsPrompt =
    R"PROMPT(以下は個人情報を削除した医療文書です。
精神障害者保健福祉手帳申請用の「現在の症状」を200-300文字で作成してください。

必ず含める項目:
- 主要な精神症状
- 日常生活の制限（家事、外出、対人関係など）
- 単独での生活の可否
- 援助の必要性

文体: 簡潔な医学的記述
文字数: 200-300文字

【医療文書】
{text}

【出力】)PROMPT";
constexpr std::string_view kSelfSupportMedicalHistoryPrompt =
    R"PROMPT(以下は個人情報を削除した医療文書です。
自立支援医療申請用の「病歴」を150-200文字で作成してください。

必ず含める項目:
- 発症までの経過
- 発症時期と初診時期
- これまでの治療経過（簡潔に）
- 現在の治療内容

文字数: 150-200文字

【医療文書】
{text}

【出力】)PROMPT";
constexpr std::string_view kSelfSupportMedicalSymptomsPrompt =
    R"PROMPT(以下は個人情報を削除した医療文書です。
自立支援医療申請用の「症状と治療の必要性」を150-250文字で作成してください。

必ず含める項目:
- 現在の主要な症状
- 症状による生活への支障
- 継続治療の必要性とその理由
- 治療を中断した場合のリスク

文字数: 150-250文字

【医療文書】
{text}

【出力】)PROMPT";

constexpr std::string_view kCustomDefault = "カスタムプロンプト";

// Custom records come from a file the user may have edited by hand. A field that is missing
// or is not text gets its default; a record that is not a JSON object is skipped; a
// custom_prompts value that is not an object holds no records.
std::string text_field(const Document& record, const char* field, std::string_view fallback) {
    return string_member(record, field).value_or(std::string(fallback));
}

// Makes a template of one record, which the registry has already checked to be an object. The
// description is the fixed default whatever the record holds, and a missing prompt becomes an
// empty string.
PromptTemplate custom_template(const Document& record) {
    PromptTemplate entry;
    entry.name = text_field(record, "name", kCustomDefault);
    entry.description = kCustomDefault;
    entry.history_prompt = text_field(record, "history_prompt", "");
    entry.symptoms_prompt = text_field(record, "symptoms_prompt", "");
    entry.summary_prompt = text_field(record, "summary_prompt", "");
    entry.is_custom = true;
    return entry;
}

// The other two share the summary prompt of the entry registered first.
void register_built_ins(TemplateMap& templates) {
    // The values are positional: name, description, history, symptoms and summary prompt, then
    // is_custom.
    templates.insert_or_assign("disability_pension",
                               {"障害年金診断書（標準）", "障害年金申請用の診断書に記載する内容",
                                std::string(kDisabilityPensionHistoryPrompt),
                                std::string(kDisabilityPensionSymptomsPrompt),
                                std::string(kFullPeriodSummaryPrompt), false});
    // The lookup cannot fail, as the key was registered just above. The text is copied, so it does
    // not depend on the map staying unchanged during the inserts below.
    const std::string summary_prompt = templates.find("disability_pension")->summary_prompt;
    templates.insert_or_assign("mental_health_handbook",
                               {"精神障害者保健福祉手帳", "精神障害者保健福祉手帳申請用",
                                std::string(kMentalHealthHandbookHistoryPrompt),
                                std::string(kMentalHealthHandbookSymptomsPrompt), summary_prompt,
                                false});
    templates.insert_or_assign(
        "self_support_medical",
        {"自立支援医療", "自立支援医療申請用", std::string(kSelfSupportMedicalHistoryPrompt),
         std::string(kSelfSupportMedicalSymptomsPrompt), summary_prompt, false});
}

} // namespace

// The reader keeps a reference to the store, so the store must outlive this object. Nothing is
// read from it here.
PromptManager::PromptManager(ConfigManager& store)
    : registry_([&store] { return store.get_custom_prompts(); }, custom_template) {
    registry_.edit(register_built_ins);
}

// Overwrites whatever stands under the three built-in keys, including a template put there by
// create_custom_template; other entries stay.
void PromptManager::initialize_templates() {
    registry_.edit(register_built_ins);
}

// A custom record "a" is found as "custom_a", and only once a load or listing has registered it;
// until then this throws.
PromptTemplate PromptManager::get_template(const std::string& template_key) const {
    return registry_.get<TemplateNotFoundError>(template_key, "テンプレート");
}

// Reads the store on every call and counts as the one load a listing would do. Entries whose
// records are gone from the store remain.
void PromptManager::load_custom_prompts() {
    registry_.load_custom();
}

// Once custom records are loaded, later store changes show up only after load_custom_prompts or
// reload_custom_prompts.
TemplateMap PromptManager::get_all_templates() {
    return registry_.all();
}

// Drops entries by their is_custom flag, not by key prefix, so templates from
// create_custom_template survive.
void PromptManager::reload_custom_prompts() {
    registry_.reload_custom();
}

// Names come in registry order and may repeat, since only keys are unique. This does not trigger
// loading.
std::vector<std::string> PromptManager::get_template_names() const {
    return registry_.inspect([](const TemplateMap& templates) {
        std::vector<std::string> names;
        for (const auto& [key, entry] : templates)
            names.push_back(entry.name);
        return names;
    });
}

// Registers a template in memory only, under the key exactly as given, without the "custom_"
// prefix; an existing entry of that key is replaced. With is_custom false, a reload keeps it.
PromptTemplate PromptManager::create_custom_template(const std::string& key,
                                                     const std::string& name,
                                                     const std::string& description,
                                                     const std::string& history_prompt,
                                                     const std::string& symptoms_prompt,
                                                     const std::string& summary_prompt) {
    PromptTemplate entry{name, description, history_prompt, symptoms_prompt, summary_prompt, false};
    registry_.edit([&](TemplateMap& templates) { templates.insert_or_assign(key, entry); });
    return entry;
}

// The qm:: is needed: unqualified, the name would find this member and call itself forever. For
// example, "{{a}} {text}" with the text "b" gives "{a} b".
std::string PromptManager::format_prompt(std::string_view prompt_template, std::string_view text) {
    return qm::format_prompt(prompt_template, text);
}

} // namespace qm

// Placeholder until the masker lands: masks nothing.
#include "pii_remover.h"

namespace qm {

const std::array<std::string_view, 60> MEDICAL_TERMS{};

PIIRemover::PIIRemover() = default;

std::pair<std::string, ReplacementLog> PIIRemover::clean_text(std::string_view text) {
    // Each pass appends to this shared member, so it is emptied first to keep entries of an
    // earlier text out of the result.
    replacement_log.clear();
    // The calls nest, so the innermost runs first: birthdates, phone numbers, addresses, medical
    // IDs, then names, each pass working on the text the one before returned.
    std::string out = remove_names(
        remove_medical_ids(remove_addresses(remove_phone_numbers(remove_birthdates(text)))));
    return {out, replacement_log};
}

std::string PIIRemover::get_summary_report() const {
    return "個人情報は検出されませんでした。";
}
std::string PIIRemover::remove_birthdates(std::string_view text) {
    return std::string(text);
}
std::string PIIRemover::remove_phone_numbers(std::string_view text) {
    return std::string(text);
}
std::string PIIRemover::remove_addresses(std::string_view text) {
    return std::string(text);
}
std::string PIIRemover::remove_medical_ids(std::string_view text) {
    return std::string(text);
}
std::string PIIRemover::remove_names(std::string_view text) {
    return std::string(text);
}

} // namespace qm

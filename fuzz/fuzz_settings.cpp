// Loading the settings file from its text: a document or qm::Error, never a crash; a document
// that loads is the one the JSON library's own parser gives, and survives writing it in the
// file form and loading it again unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/errors.h"
#include "fuzz_support.h"
#include "settings/config_manager.h"
#include "settings/settings_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qm::Document document;
    try {
        document = qm::parse_settings_document(
            std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const qm::Error&) {
        return 0;
    }
    // The library's own parser (which searches every member on insertion) must agree, member
    // order and repeated names included.
    QM_FUZZ_CHECK(document ==
                  qm::Document::parse(std::string_view(reinterpret_cast<const char*>(data), size)));
    const std::string written = qm::ConfigManager::serialize(document);
    qm::Document again;
    try {
        again = qm::parse_settings_document(written);
    } catch (const qm::Error&) {
        // Writing replaces ill-formed UTF-8 in strings; anything else must load again.
        QM_FUZZ_CHECK(false);
    }
    if (written == qm::ConfigManager::serialize(again))
        return 0;
    QM_FUZZ_CHECK(false);
    return 0;
}

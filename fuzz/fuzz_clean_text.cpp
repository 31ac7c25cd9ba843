// The masker on arbitrary text: it cannot fail, its output is well-formed UTF-8, and its report
// can be rendered. The places of its replacements hold their tokens, in text order, each with
// its log entry's text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "fuzz_support.h"
#include "mask/pii_remover.h"
#include "review/masked_places.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qm::fuzz::silence_diagnostics();
    const std::string text =
        qm::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
    static qm::PIIRemover remover;
    const auto [masked, log] = remover.clean_text(text);
    QM_FUZZ_CHECK(qm::is_valid_utf8(masked));
    const qm::MaskedPlaces places = qm::locate_masked_places(text, masked, log);
    const std::u16string units = qm::to_utf16(masked);
    std::size_t end = 0;
    for (const qm::MaskedPlace& place : places.places) {
        QM_FUZZ_CHECK(place.start >= end && place.start + place.length <= units.size());
        QM_FUZZ_CHECK(units.substr(place.start, place.length) == qm::to_utf16(place.token));
        QM_FUZZ_CHECK(log[place.entry].category == place.category &&
                      log[place.entry].text == place.removed);
        end = place.start + place.length;
    }
    (void)remover.get_summary_report();
    return 0;
}

// The review assist on arbitrary text (long enough to be cut into pieces): it never fails, and
// its suspects come in text order without overlapping, each a non-empty passage whose text is
// the text at its position.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "fuzz_support.h"
#include "review/suspect_detector.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qm::fuzz::silence_diagnostics();
    // One thread: the pieces are analysed one after another, so a finding reproduces.
    static const qm::SuspectDetector detector({}, 1);
    const std::string text =
        qm::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::vector<qm::Suspect> suspects = detector.find_suspects(text);

    // The byte offset of every code point, and of the end.
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            offsets.push_back(i);
    offsets.push_back(text.size());
    const std::size_t code_points = offsets.size() - 1;

    std::size_t previous_end = 0;
    for (const auto& suspect : suspects) {
        QM_FUZZ_CHECK(suspect.length > 0);
        QM_FUZZ_CHECK(suspect.start >= previous_end);
        QM_FUZZ_CHECK(suspect.start + suspect.length <= code_points);
        const std::size_t from = offsets[suspect.start];
        const std::size_t to = offsets[suspect.start + suspect.length];
        QM_FUZZ_CHECK(text.compare(from, to - from, suspect.text) == 0);
        QM_FUZZ_CHECK(!qm::suspect_kind_id(suspect.kind).empty());
        previous_end = suspect.start + suspect.length;
    }
    return 0;
}

#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

class MorphologicalAnalyzer;

// What kind of personal information a suspect may be.
enum class SuspectKind {
    Name,         // a person's name
    Organization, // an organisation or facility
    Place,        // a place finer than a prefecture, or a town or street with its block number
    Number,       // a number that may identify someone (telephone remainder, ID ...)
    Contact,      // an e-mail address or URL
    Date,         // a date the masking left (full dates, Japanese-era dates and years)
    Age,          // an age of 90 or over
};

// The kind's identifier in machine-readable output: "name", "organization", "place",
// "number", "contact", "date", "age".
std::string_view suspect_kind_id(SuspectKind kind);

// The kind's name for the user: "人名", "組織・施設", "地名・住所", "番号", "連絡先",
// "日付", "年齢".
std::string_view suspect_kind_label(SuspectKind kind);

// A passage of masked text that may still be personal information.
struct Suspect {
    std::size_t start = 0;  // in code points
    std::size_t length = 0; // in code points
    SuspectKind kind = SuspectKind::Name;
    std::string text;
    bool operator==(const Suspect&) const = default;
};

// Points at personal information that the fixed masking rules do not look for: names without a
// label, facilities, places, numbers, contact data, remaining dates and high ages. It never
// changes the text; the reviewer decides.
//
// The replacement tokens of the masking ("[氏名]" ...) are never suspects, and a word of the
// masker's medical-terms list is never taken for a person's name. Suspects do not overlap.
//
// Thread-safe: one detector may serve several threads at once.
class SuspectDetector {
public:
    // A text is analysed in pieces of whole lines, each ending after the first line break (LF,
    // CR, U+2028 or U+2029) at least this many bytes after its start. The working data of the
    // analysis is held for the pieces being analysed only, and the suspects are those of the
    // whole text.
    static constexpr std::size_t kPieceBytes = 16 * 1024;
    // A line that runs on for this many bytes from the start of its piece is cut inside: after
    // the last sentence mark (。、！？) of the last kPieceBytes before that, otherwise there (at
    // the start of a character, never inside a mask token). A suspect across such a cut is cut
    // in two.
    static constexpr std::size_t kMaxPieceBytes = 4 * kPieceBytes;

    // Loads the morphological dictionary (see MorphologicalAnalyzer); `dictionary_dir` empty
    // means the system's. Throws qm::Error when it cannot be loaded. A long text is analysed
    // on up to `max_threads` threads at once (the calling thread among them).
    explicit SuspectDetector(const std::filesystem::path& dictionary_dir = {},
                             unsigned max_threads = 4);
    ~SuspectDetector();
    SuspectDetector(const SuspectDetector&) = delete;
    SuspectDetector& operator=(const SuspectDetector&) = delete;

    // The suspects of a masked text (UTF-8), in text order. Input that is not well-formed is
    // first repaired as to_valid_utf8 does; positions then count in the repaired text.
    std::vector<Suspect> find_suspects(std::string_view masked_text) const;

private:
    std::unique_ptr<MorphologicalAnalyzer> analyzer_;
    unsigned max_threads_;
};

} // namespace qm

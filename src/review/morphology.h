#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace qm {

// What the review needs to know of a morpheme's part of speech (the IPA dictionary's
// categories in brackets).
enum class WordClass : std::uint8_t {
    Surname,         // 名詞,固有名詞,人名,姓
    GivenName,       // 名詞,固有名詞,人名,名
    PersonName,      // 名詞,固有名詞,人名,一般
    Organization,    // 名詞,固有名詞,組織
    Place,           // 名詞,固有名詞,地域,一般
    Country,         // 名詞,固有名詞,地域,国
    OtherProperNoun, // 名詞,固有名詞,一般
    Number,          // 名詞,数
    PersonSuffix,    // 名詞,接尾,人名 (さん, 様, 氏 ...)
    PlaceSuffix,     // 名詞,接尾,地域 (市, 区, 町 ...)
    CounterSuffix,   // 名詞,接尾,助数詞 (丁目, 番地, 年 ...)
    OtherSuffix,     // 名詞,接尾, anything else
    VerbalNoun,      // 名詞,サ変接続
    Noun,            // any other 名詞
    Prefix,          // 接頭詞
    Space,           // 記号,空白
    Symbol,          // any other 記号
    Particle,        // 助詞, 助動詞
    Other,           // verbs, adjectives, fillers ...
};

struct Morpheme {
    std::size_t begin = 0; // byte offsets into the analysed text
    std::size_t end = 0;
    WordClass word_class = WordClass::Other;
    bool unknown = false;      // not in the dictionary: the class is the analyser's guess
    bool space_before = false; // white space stands between this morpheme and the previous one
};

// Japanese morphological analysis with MeCab and a UTF-8 IPA dictionary.
//
// The dictionary is loaded once and shared; each concurrent caller borrows a tagger and a
// lattice of its own from a small pool (created on first need, kept for the analyser's
// lifetime), so analyze() may run on several threads at once.
class MorphologicalAnalyzer {
public:
    // `dictionary_dir` empty: the system's dictionary, as MeCab's own configuration names it,
    // or the UTF-8 IPA dictionary of the system's MeCab packages when that configuration names
    // none that loads in UTF-8. Throws qm::Error when no UTF-8 dictionary can be loaded.
    explicit MorphologicalAnalyzer(const std::filesystem::path& dictionary_dir = {});
    ~MorphologicalAnalyzer();
    MorphologicalAnalyzer(const MorphologicalAnalyzer&) = delete;
    MorphologicalAnalyzer& operator=(const MorphologicalAnalyzer&) = delete;

    // Appends the morphemes of `text` (well-formed UTF-8, one sentence or line) to `out`, their
    // offsets counted from the start of `text` plus `offset`. White space yields no morpheme;
    // it marks the next one with space_before.
    void analyze(std::string_view text, std::size_t offset, std::vector<Morpheme>& out) const;

private:
    struct Impl;
    struct Worker;

public:
    // A tagger and a lattice of the pool kept by one thread for many analyses in a row, which
    // give what analyze() gives; they go back to the pool when the session ends. A session
    // must not outlive its analyser, nor serve two threads at once.
    class Session {
    public:
        Session(Session&& other) noexcept;
        Session& operator=(Session&&) = delete;
        ~Session();
        void analyze(std::string_view text, std::size_t offset, std::vector<Morpheme>& out);

    private:
        friend class MorphologicalAnalyzer;
        Session(const Impl& impl, std::unique_ptr<Worker> worker);
        const Impl* impl_;
        std::unique_ptr<Worker> worker_;
    };

    Session session() const;

private:
    std::unique_ptr<Impl> impl_;
};

// The dictionary directory of a packaged build for a program running from `executable`:
// "mecab/dic/ipadic" below the packaged resources (the application bundle's Resources
// directory, otherwise the executable's directory) when the marker "quillmere.packaged"
// stands beside the executable and that directory holds a dictionary ("sys.dic"); empty
// otherwise, which means the system's dictionary.
std::filesystem::path packaged_dictionary_dir(const std::filesystem::path& executable);

} // namespace qm

// The morphology module: Japanese morphological analysis with MeCab.
#include <mecab.h>

#include <algorithm>
#include <string>

#include "base/errors.h"
#include "quillmere_version.h"
#include "review/morphology_module.h"

namespace qm {

namespace {

// Drops hyphens and underscores and lowers ASCII letters before comparing, so "UTF-8", "utf_8" and
// "UTF8" all pass while "UTF-16" becomes "utf16" and fails.
bool is_utf8_charset(std::string_view charset) {
    std::string lower;
    for (char c : charset)
        if (c != '-' && c != '_')
            lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower == "utf8";
}

// The first `count` comma-separated fields of a feature string (fewer when it has fewer).
std::vector<std::string_view> feature_fields(std::string_view feature, std::size_t count) {
    // The fields are views into `feature`, so they are valid only as long as its characters are.
    // An empty feature gives one empty field, not none.
    std::vector<std::string_view> fields;
    while (fields.size() < count) {
        const std::size_t comma = feature.find(',');
        fields.push_back(feature.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        feature.remove_prefix(comma + 1);
    }
    return fields;
}

// Reads at most four fields, going from the general category to the finer ones. A missing field
// reads as empty and so falls to the general class of its branch: "名詞,固有名詞,人名" without a fourth
// field gives PersonName, and with 姓 as the fourth it gives Surname.
WordClass classify(std::string_view feature) {
    const auto f = feature_fields(feature, 4);
    const auto field = [&](std::size_t i) { return i < f.size() ? f[i] : std::string_view{}; };
    if (field(0) == "記号")
        return field(1) == "空白" ? WordClass::Space : WordClass::Symbol;
    if (field(0) == "接頭詞")
        return WordClass::Prefix;
    if (field(0) == "助詞" || field(0) == "助動詞")
        return WordClass::Particle;
    // From here on only nouns are left, so the checks below need not look at field 0 again.
    if (field(0) != "名詞")
        return WordClass::Other;
    if (field(1) == "固有名詞") {
        if (field(2) == "人名") {
            if (field(3) == "姓")
                return WordClass::Surname;
            if (field(3) == "名")
                return WordClass::GivenName;
            return WordClass::PersonName;
        }
        if (field(2) == "組織")
            return WordClass::Organization;
        if (field(2) == "地域")
            return field(3) == "国" ? WordClass::Country : WordClass::Place;
        return WordClass::OtherProperNoun;
    }
    if (field(1) == "数")
        return WordClass::Number;
    if (field(1) == "接尾") {
        if (field(2) == "人名")
            return WordClass::PersonSuffix;
        if (field(2) == "地域")
            return WordClass::PlaceSuffix;
        if (field(2) == "助数詞")
            return WordClass::CounterSuffix;
        return WordClass::OtherSuffix;
    }
    if (field(1) == "サ変接続")
        return WordClass::VerbalNoun;
    return WordClass::Noun;
}

// A model for the given arguments, or nothing (with MeCab's reason in `error`).
std::unique_ptr<MeCab::Model> create_model(std::vector<std::string> args, std::string& error) {
    // MeCab takes argv[0] as the program's name, so the real arguments must start at index 1.
    args.insert(args.begin(), "quillmere");
    // The pointers are taken only after the insertion above, which may move the strings. `args` is
    // a copy of its own because MeCab wants writable char pointers.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    std::unique_ptr<MeCab::Model> model(
        MeCab::createModel(static_cast<int>(argv.size()), argv.data()));
    if (!model) {
        const char* reason = MeCab::getLastError();
        error = reason && *reason ? reason : "不明なエラー";
        return nullptr;
    }
    const MeCab::DictionaryInfo* info = model->dictionary_info();
    // classify() compares features with UTF-8 literals and the offsets are UTF-8 bytes, so a
    // dictionary in another charset is refused even though it loaded.
    if (!info || !info->charset || !is_utf8_charset(info->charset)) {
        error = std::string("辞書の文字コードがUTF-8ではありません（") +
                (info && info->charset ? info->charset : "不明") + "）";
        return nullptr;
    }
    return model;
}

// The state that one analysis changes. It is used without a lock, so a Tagger must serve one call
// at a time.
struct Tagger {
    std::unique_ptr<MeCab::Tagger> tagger;
    std::unique_ptr<MeCab::Lattice> lattice;
    std::string sentence; // the text as the lattice sees it
    // The classes of the part-of-speech ids met so far: every morpheme of one id has the
    // same part of speech, so its feature is read once.
    std::vector<std::int8_t> classes;

    // Looks the class up by part-of-speech id, where -1 in `classes` marks an id not met yet. A
    // first id of 40 grows the table to 41 entries and fills the last. Ids from 4096 up are
    // classified anew each time, which bounds the table.
    WordClass word_class(const MeCab::Node& node, bool ids_reliable) {
        const std::size_t id = node.posid;
        if (!ids_reliable)
            return classify(node.feature ? node.feature : "");
        if (id < classes.size() && classes[id] >= 0)
            return static_cast<WordClass>(classes[id]);
        const WordClass c = classify(node.feature ? node.feature : "");
        if (id < 4096) {
            if (id >= classes.size())
                classes.resize(id + 1, -1);
            classes[id] = static_cast<std::int8_t>(c);
        }
        return c;
    }
};

// The model is shared by the taggers made from it, while everything an analysis changes lives in
// the Tagger passed in. That is why the methods can be const and run on several threads, each with
// its own tagger.
class MecabBackend final : public MorphologyBackend {
public:
    explicit MecabBackend(std::unique_ptr<MeCab::Model> model)
        : model_(std::move(model)) {
        // A dictionary built without part-of-speech ids gives every morpheme the same one.
        std::unique_ptr<Tagger> worker(static_cast<Tagger*>(new_tagger()));
        // The sentence mixes names, a suffix, particles and a symbol, so that a usable dictionary
        // shows several ids. If parsing it fails, ids_reliable_ stays false and each feature
        // string is read instead.
        constexpr std::string_view kProbe = "山田さんは東京の病院へ行った。";
        worker->lattice->set_sentence(kProbe.data(), kProbe.size());
        if (worker->tagger->parse(worker->lattice.get())) {
            std::vector<int> seen(4096, -1);
            bool consistent = true, distinct = false;
            int first_id = -1;
            for (const MeCab::Node* node = worker->lattice->bos_node(); node; node = node->next) {
                if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE ||
                    node->posid >= seen.size())
                    continue;
                const int c = static_cast<int>(classify(node->feature ? node->feature : ""));
                int& known = seen[node->posid];
                // One id seen with two classes rules the ids out: if 山田 (Surname) and さん
                // (PersonSuffix) both came with id 0, `known` would hold the first class and
                // differ from the second. `distinct` further asks for at least two different ids.
                consistent = consistent && (known < 0 || known == c);
                known = c;
                if (first_id < 0)
                    first_id = node->posid;
                distinct = distinct || static_cast<int>(node->posid) != first_id;
            }
            ids_reliable_ = consistent && distinct;
        }
        worker->lattice->clear();
    }

    // Ownership passes to the caller only at release(), so a throw before it frees whatever was
    // made.
    void* new_tagger() const override {
        auto worker = std::make_unique<Tagger>();
        worker->tagger.reset(model_->createTagger());
        worker->lattice.reset(model_->createLattice());
        if (!worker->tagger || !worker->lattice)
            throw Error("形態素解析を開始できません");
        return worker.release();
    }

    // The cast back to Tagger is needed for the destructors to run, so only a handle from
    // new_tagger() may come here.
    void delete_tagger(void* tagger) const override { delete static_cast<Tagger*>(tagger); }

    void analyze(void* handle, std::string_view text, std::size_t offset,
                 std::vector<Morpheme>& out) const override {
        Tagger& tagger = *static_cast<Tagger*>(handle);
        // The lattice is left clear however this call ends.
        struct Clear {
            MeCab::Lattice& lattice;
            ~Clear() { lattice.clear(); }
        } clear{*tagger.lattice};
        // The ideographic space goes to the analyser as three blanks (the same number of bytes, so
        // offsets stay): as a symbol of its own it sways the analysis of the names around it.
        std::string& sentence = tagger.sentence;
        sentence.assign(text);
        // Three bytes replace three, so the search can go on right after them.
        for (std::size_t at = sentence.find("\u3000"); at != std::string::npos;
             at = sentence.find("\u3000", at + 3))
            sentence.replace(at, 3, "   ");
        MeCab::Lattice& lattice = *tagger.lattice;
        lattice.set_sentence(sentence.data(), sentence.size());
        if (!tagger.tagger->parse(&lattice)) {
            // The reason is copied into the exception's message before unwinding runs Clear on the
            // lattice.
            const char* reason = lattice.what();
            throw Error(std::string("形態素解析に失敗しました: ") +
                        (reason ? reason : "不明なエラー"));
        }
        // Node surfaces point into this buffer, so subtracting it gives a byte position in the
        // sentence.
        const char* base = lattice.sentence();
        bool space = false;
        for (const MeCab::Node* node = lattice.bos_node(); node; node = node->next) {
            if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE)
                continue;
            const WordClass word_class = tagger.word_class(*node, ids_reliable_);
            const bool leading_space = node->rlength > node->length;
            // A space that comes as a morpheme is dropped but remembered until the next one kept.
            // Space at the end of the text leaves no trace.
            if (word_class == WordClass::Space) {
                space = true;
                continue;
            }
            Morpheme m;
            m.begin = offset + static_cast<std::size_t>(node->surface - base);
            m.end = m.begin + node->length;
            m.word_class = word_class;
            m.unknown = node->stat == MECAB_UNK_NODE;
            m.space_before = space || leading_space;
            space = false;
            out.push_back(m);
        }
    }

private:
    std::unique_ptr<MeCab::Model> model_;
    // Set only in the constructor and read afterwards, so concurrent analyses need no lock for it.
    bool ids_reliable_ = false; // the dictionary gives each part of speech an id of its own
};

std::unique_ptr<MorphologyBackend> open(const std::vector<std::string>& args, std::string& error) {
    std::unique_ptr<MeCab::Model> model = create_model(args, error);
    if (!model)
        return nullptr;
    return std::make_unique<MecabBackend>(std::move(model));
}

const MorphologyModule kModule{{sizeof(MorphologyModule), QM_VERSION}, open};

} // namespace

} // namespace qm

// C linkage keeps the name unmangled, so it can be looked up by that name. The table is a static
// constant, and the caller must not free it.
extern "C" QM_MODULE_EXPORT const qm::ModuleTable* quillmere_morphology_module() {
    return &qm::kModule.header;
}

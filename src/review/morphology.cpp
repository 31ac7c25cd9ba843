#include "review/morphology.h"

#include <mecab.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "base/app_paths.h"
#include "base/errors.h"
#include "base/file_bytes.h"

namespace qm {

namespace {

// Where the system's MeCab packages put the UTF-8 IPA dictionary.
constexpr const char* kSystemUtf8Dictionary = "/var/lib/mecab/dic/ipadic-utf8";

bool is_utf8_charset(std::string_view charset) {
    std::string lower;
    for (char c : charset)
        if (c != '-' && c != '_')
            lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower == "utf8";
}

// The first `count` comma-separated fields of a feature string (fewer when it has fewer).
std::vector<std::string_view> feature_fields(std::string_view feature, std::size_t count) {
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

WordClass classify(std::string_view feature) {
    const auto f = feature_fields(feature, 4);
    const auto field = [&](std::size_t i) { return i < f.size() ? f[i] : std::string_view{}; };
    if (field(0) == "記号")
        return field(1) == "空白" ? WordClass::Space : WordClass::Symbol;
    if (field(0) == "接頭詞")
        return WordClass::Prefix;
    if (field(0) == "助詞" || field(0) == "助動詞")
        return WordClass::Particle;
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
    args.insert(args.begin(), "quillmere");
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
    if (!info || !info->charset || !is_utf8_charset(info->charset)) {
        error = std::string("辞書の文字コードがUTF-8ではありません（") +
                (info && info->charset ? info->charset : "不明") + "）";
        return nullptr;
    }
    return model;
}

// Arguments that load the dictionary in `dir` without any MeCab configuration file: the
// dictionary's own settings file serves as one.
std::vector<std::string> dictionary_args(const std::filesystem::path& dir) {
    return {"-d", path_text(dir), "-r", path_text(dir / "dicrc")};
}

} // namespace

struct MorphologicalAnalyzer::Worker {
    std::unique_ptr<MeCab::Tagger> tagger;
    std::unique_ptr<MeCab::Lattice> lattice;
    std::string sentence; // the text as the lattice sees it
    // The classes of the part-of-speech ids met so far: every morpheme of one id has the
    // same part of speech, so its feature is read once.
    std::vector<std::int8_t> classes;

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

struct MorphologicalAnalyzer::Impl {
    std::unique_ptr<MeCab::Model> model;
    bool ids_reliable = false; // the dictionary gives each part of speech an id of its own
    mutable std::mutex mutex;
    mutable std::vector<std::unique_ptr<Worker>> idle;

    std::unique_ptr<Worker> borrow() const {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                auto worker = std::move(idle.back());
                idle.pop_back();
                return worker;
            }
        }
        auto worker = std::make_unique<Worker>();
        worker->tagger.reset(model->createTagger());
        worker->lattice.reset(model->createLattice());
        if (!worker->tagger || !worker->lattice)
            throw Error("形態素解析を開始できません");
        return worker;
    }

    void give_back(std::unique_ptr<Worker> worker) const {
        std::lock_guard lock(mutex);
        idle.push_back(std::move(worker));
    }
};

MorphologicalAnalyzer::MorphologicalAnalyzer(const std::filesystem::path& dictionary_dir)
    : impl_(std::make_unique<Impl>()) {
    std::string error;
    if (!dictionary_dir.empty()) {
        impl_->model = create_model(dictionary_args(dictionary_dir), error);
    } else {
        impl_->model = create_model({}, error);
        std::error_code ec;
        if (!impl_->model && std::filesystem::is_directory(kSystemUtf8Dictionary, ec))
            impl_->model = create_model(dictionary_args(kSystemUtf8Dictionary), error);
    }
    if (!impl_->model)
        throw Error("形態素解析の辞書を読み込めません: " + error);

    // A dictionary built without part-of-speech ids gives every morpheme the same one.
    auto worker = impl_->borrow();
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
            consistent = consistent && (known < 0 || known == c);
            known = c;
            if (first_id < 0)
                first_id = node->posid;
            distinct = distinct || static_cast<int>(node->posid) != first_id;
        }
        impl_->ids_reliable = consistent && distinct;
    }
    worker->lattice->clear();
    impl_->give_back(std::move(worker));
}

MorphologicalAnalyzer::~MorphologicalAnalyzer() = default;

void MorphologicalAnalyzer::analyze(std::string_view text, std::size_t offset,
                                    std::vector<Morpheme>& out) const {
    if (text.empty())
        return;
    session().analyze(text, offset, out);
}

MorphologicalAnalyzer::Session MorphologicalAnalyzer::session() const {
    return Session(*impl_, impl_->borrow());
}

MorphologicalAnalyzer::Session::Session(const Impl& impl, std::unique_ptr<Worker> worker)
    : impl_(&impl)
    , worker_(std::move(worker)) {}

MorphologicalAnalyzer::Session::Session(Session&& other) noexcept
    : impl_(other.impl_)
    , worker_(std::move(other.worker_)) {}

MorphologicalAnalyzer::Session::~Session() {
    if (worker_)
        impl_->give_back(std::move(worker_));
}

void MorphologicalAnalyzer::Session::analyze(std::string_view text, std::size_t offset,
                                             std::vector<Morpheme>& out) {
    if (text.empty())
        return;
    // The lattice is left clear however this call ends.
    struct Clear {
        MeCab::Lattice& lattice;
        ~Clear() { lattice.clear(); }
    } clear{*worker_->lattice};
    // The ideographic space goes to the analyser as three blanks (the same number of bytes, so
    // offsets stay): as a symbol of its own it sways the analysis of the names around it.
    std::string& sentence = worker_->sentence;
    sentence.assign(text);
    for (std::size_t at = sentence.find("\u3000"); at != std::string::npos;
         at = sentence.find("\u3000", at + 3))
        sentence.replace(at, 3, "   ");
    MeCab::Lattice& lattice = *worker_->lattice;
    lattice.set_sentence(sentence.data(), sentence.size());
    if (!worker_->tagger->parse(&lattice)) {
        const char* reason = lattice.what();
        throw Error(std::string("形態素解析に失敗しました: ") + (reason ? reason : "不明なエラー"));
    }
    const char* base = lattice.sentence();
    bool space = false;
    for (const MeCab::Node* node = lattice.bos_node(); node; node = node->next) {
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE)
            continue;
        const WordClass word_class = worker_->word_class(*node, impl_->ids_reliable);
        const bool leading_space = node->rlength > node->length;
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

std::filesystem::path packaged_dictionary_dir(const std::filesystem::path& executable) {
    const std::filesystem::path base = packaged_resource_dir(executable);
    if (base.empty())
        return {};
    const std::filesystem::path dir = base / "mecab" / "dic" / "ipadic";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(dir / "sys.dic", ec))
        return {};
    return dir;
}

} // namespace qm

/*
 * Splits text into morphemes through a backend that the morphology module opens on a dictionary.
 * The constructor opens the backend once; after that a session borrows a tagger from a shared idle
 * list, runs its analyses on it and puts it back when it ends. A mutex guards that list alone, so
 * analyses in different sessions do not wait for each other here. A session points into its
 * analyzer and must end before it.
 */
#include "review/morphology.h"

#include <mutex>
#include <string>

#include "base/app_paths.h"
#include "base/errors.h"
#include "base/file_bytes.h"
#include "review/morphology_module.h"

namespace qm {

namespace {

// Where the system's MeCab packages put the UTF-8 IPA dictionary.
constexpr const char* kSystemUtf8Dictionary = "/var/lib/mecab/dic/ipadic-utf8";

// Arguments that load the dictionary in `dir` without any MeCab configuration file: the
// dictionary's own settings file serves as one.
std::vector<std::string> dictionary_args(const std::filesystem::path& dir) {
    return {"-d", path_text(dir), "-r", path_text(dir / "dicrc")};
}

} // namespace

// A tagger of the module's, for one thread at a time.
struct MorphologicalAnalyzer::Worker {
    const MorphologyBackend& backend;
    void* tagger;
    ~Worker() { backend.delete_tagger(tagger); }
};

struct MorphologicalAnalyzer::Impl {
    std::unique_ptr<MorphologyBackend> backend; // declared first: its taggers end before it
    mutable std::mutex mutex;
    // Grows to the largest number of workers out at one time and is emptied only when the analyzer
    // ends.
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
        // Reached with the lock released, so making a tagger does not hold up other threads that
        // borrow or give back.
        return std::unique_ptr<Worker>(new Worker{*backend, backend->new_tagger()});
    }

    void give_back(std::unique_ptr<Worker> worker) const {
        std::lock_guard lock(mutex);
        idle.push_back(std::move(worker));
    }
};

MorphologicalAnalyzer::MorphologicalAnalyzer(const std::filesystem::path& dictionary_dir)
    : impl_(std::make_unique<Impl>()) {
    const MorphologyModule& module = QM_MODULE_TABLE(MorphologyModule, morphology);
    std::string error;
    if (!dictionary_dir.empty()) {
        impl_->backend = module.open(dictionary_args(dictionary_dir), error);
    } else {
        // With no directory given, an open without arguments comes first, and the system
        // dictionary is tried only if that yields no backend.
        impl_->backend = module.open({}, error);
        std::error_code ec;
        if (!impl_->backend && std::filesystem::is_directory(kSystemUtf8Dictionary, ec))
            impl_->backend = module.open(dictionary_args(kSystemUtf8Dictionary), error);
    }
    if (!impl_->backend)
        throw Error("形態素解析の辞書を読み込めません: " + error);
}

MorphologicalAnalyzer::~MorphologicalAnalyzer() = default;

void MorphologicalAnalyzer::analyze(std::string_view text, std::size_t offset,
                                    std::vector<Morpheme>& out) const {
    if (text.empty())
        return;
    // The temporary session lasts to the end of this statement, so its worker is back in the idle
    // list before the caller goes on.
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
    // A moved-from session holds no worker, so each worker is given back once.
    if (worker_)
        impl_->give_back(std::move(worker_));
}

void MorphologicalAnalyzer::Session::analyze(std::string_view text, std::size_t offset,
                                             std::vector<Morpheme>& out) {
    if (text.empty())
        return;
    impl_->backend->analyze(worker_->tagger, text, offset, out);
}

std::filesystem::path packaged_dictionary_dir(const std::filesystem::path& executable) {
    const std::filesystem::path base = packaged_resource_dir(executable);
    if (base.empty())
        return {};
    const std::filesystem::path dir = base / "mecab" / "dic" / "ipadic";
    std::error_code ec;
    // The error code keeps a failed lookup from throwing; it counts as no dictionary, and the
    // empty path returned makes the constructor use its own search.
    if (!std::filesystem::is_regular_file(dir / "sys.dic", ec))
        return {};
    return dir;
}

} // namespace qm

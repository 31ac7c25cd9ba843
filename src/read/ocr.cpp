#include "read/ocr.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <dlfcn.h>
#include <unistd.h>
#endif
#ifdef _WIN32
#include <windows.h>

#include <optional>
#endif

#include "base/cancellation.h"
#include "base/errors.h"
#include "base/file_bytes.h"
#include "base/parallel.h"
#include "base/unicode.h"
#include "read/cjk_radicals.h"

namespace qm {

namespace {

// Memory set aside for one engine with its page: about 48 MB for jpn+eng plus the decoded image
// and Tesseract's working copies of it.
constexpr std::size_t kBytesPerEngine = 160u * 1024 * 1024;
// More engines than this gain little on one page each and cost memory.
constexpr std::size_t kMaxWorkers = 8;

#ifdef _WIN32
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

// --- Library chatter -------------------------------------------------------------------------

// Leptonica reports decoding problems through one process-wide handler; the messages are kept
// per thread for the failure message of the image being read, and never reach the console.
thread_local std::string leptonica_messages;

void keep_leptonica_message(const char* message) {
    if (message)
        leptonica_messages += message;
}

std::string last_leptonica_message() {
    std::istringstream lines(leptonica_messages);
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty())
            last = line;
    return last;
}

void route_library_messages() {
    static std::once_flag once;
    std::call_once(once, [] {
        leptSetStderrHandler(keep_leptonica_message);
        // Tesseract's progress and warning lines ("Estimating resolution ...", "Error opening
        // data file ...") go to its debug file, a process-wide setting; our own messages say
        // what failed.
        tesseract::TessBaseAPI settings;
        settings.SetVariable("debug_file", kNullDevice);
    });
}

// --- OpenMP ----------------------------------------------------------------------------------

// Tesseract's OpenMP loops ask for up to ten threads each. One engine gains little from them and
// parallel engines lose much, so every thread that recognises limits its OpenMP regions to one
// thread (max-active-levels 0 makes every parallel region run on the thread that meets it; the
// num_threads clauses in Tesseract do not override it). The function is looked up in the OpenMP
// runtime that Tesseract itself loaded, so it is the runtime that counts, whatever our compiler
// links; without OpenMP in the process there is nothing to limit.
void limit_openmp_on_this_thread() {
    thread_local bool limited = false;
    if (limited)
        return;
    limited = true;
#if defined(__unix__) || defined(__APPLE__)
    using SetInt = void (*)(int);
    if (auto set_levels =
            reinterpret_cast<SetInt>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels")))
        set_levels(0);
    if (auto set_threads = reinterpret_cast<SetInt>(dlsym(RTLD_DEFAULT, "omp_set_num_threads")))
        set_threads(1);
#endif
}

// --- Engines ---------------------------------------------------------------------------------

using Engine = tesseract::TessBaseAPI;

std::vector<std::string> split_languages(const std::string& language) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(language);
    while (std::getline(in, part, '+'))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

std::string effective_datapath(const OcrEngineConfig& config) {
    if (!config.datapath.empty())
        return config.datapath.string();
    const char* prefix = std::getenv("TESSDATA_PREFIX");
    return prefix ? prefix : "";
}

#ifdef _WIN32
// Tesseract and Leptonica open files with the C library's narrow functions, which read a path in
// the ANSI code page. The path in that code page when it can spell it, else its short (8.3) form,
// which is ASCII: a data folder below a Japanese user name on a Western Windows still opens.
std::string c_library_path(const std::filesystem::path& path) {
    const auto in_ansi = [](const std::wstring& wide) -> std::optional<std::string> {
        BOOL lossy = FALSE;
        const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr,
                                          0, nullptr, &lossy);
        if (n <= 0 || lossy)
            return std::nullopt;
        std::string narrow(static_cast<std::size_t>(n), '\0');
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, narrow.data(), n,
                            nullptr, nullptr);
        narrow.pop_back();
        return narrow;
    };
    if (path.empty())
        return {};
    const std::wstring wide = path.wstring();
    if (auto narrow = in_ansi(wide))
        return *narrow;
    const DWORD size = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (size > 0) {
        std::wstring short_path(size, L'\0');
        const DWORD n = GetShortPathNameW(wide.c_str(), short_path.data(), size);
        short_path.resize(n);
        if (auto narrow = in_ansi(short_path))
            return *narrow;
    }
    return path.string();
}
#else
std::string c_library_path(const std::filesystem::path& path) {
    return path.string();
}
#endif

std::unique_ptr<Engine> start_engine(const OcrEngineConfig& config) {
    auto engine = std::make_unique<Engine>();
    const std::string datapath = c_library_path(config.datapath);
    const int status = engine->Init(datapath.empty() ? nullptr : datapath.c_str(),
                                    config.language.c_str(), tesseract::OEM_DEFAULT);
    const std::string where = engine->GetDatapath() ? engine->GetDatapath() : datapath;
    if (status != 0)
        throw Error("OCRエンジンを初期化できませんでした (言語: " + config.language +
                    ", 学習データのディレクトリ: " + where + ")");
    // Init succeeds as long as one language loads: without jpn.traineddata, "jpn+eng" would
    // quietly read English only.
    std::vector<std::string> loaded;
    engine->GetLoadedLanguagesAsVector(&loaded);
    std::string missing;
    for (const auto& wanted : split_languages(config.language))
        if (std::find(loaded.begin(), loaded.end(), wanted) == loaded.end())
            missing += (missing.empty() ? "" : ", ") + wanted + ".traineddata";
    if (!missing.empty())
        throw Error("学習データが見つかりません: " + missing +
                    " (学習データのディレクトリ: " + where + ")");
    engine->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    return engine;
}

class EnginePool;
EnginePool& engine_pool();

// Idle engines by configuration. An engine serves one thread at a time; a borrowed engine goes
// back here when its image is done, ready for the next one.
class EnginePool {
public:
    std::unique_ptr<Engine> borrow(const OcrEngineConfig& config) {
        const std::string key = key_of(config);
        {
            std::lock_guard lock(mutex_);
            auto it = idle_.find(key);
            if (it != idle_.end()) {
                auto engine = std::move(it->second);
                idle_.erase(it);
                return engine;
            }
        }
        auto engine = start_engine(config);
        release_at_exit();
        return engine;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        idle_.clear();
    }

    void give_back(const OcrEngineConfig& config, std::unique_ptr<Engine> engine) {
        engine->Clear();
        std::lock_guard lock(mutex_);
        if (idle_.size() < kMaxWorkers)
            idle_.emplace(key_of(config), std::move(engine));
    }

private:
    // Tesseract keeps the dictionaries of its engines in a process-wide cache that is created
    // with the first engine, after this pool, and so destroyed before it. The idle engines must
    // end first, or their dictionaries are never freed: an exit handler registered after the
    // cache exists runs before the cache's destructor.
    static void release_at_exit() {
        static std::once_flag once;
        std::call_once(once, [] { std::atexit([] { engine_pool().clear(); }); });
    }

    static std::string key_of(const OcrEngineConfig& config) {
        return effective_datapath(config) + '\n' + config.language;
    }

    std::mutex mutex_;
    std::multimap<std::string, std::unique_ptr<Engine>> idle_;
};

EnginePool& engine_pool() {
    static EnginePool pool;
    return pool;
}

// Borrows an engine for the lifetime of one recognition.
class BorrowedEngine {
public:
    explicit BorrowedEngine(const OcrEngineConfig& config)
        : config_(config)
        , engine_(engine_pool().borrow(config)) {}
    ~BorrowedEngine() { engine_pool().give_back(config_, std::move(engine_)); }
    BorrowedEngine(const BorrowedEngine&) = delete;
    BorrowedEngine& operator=(const BorrowedEngine&) = delete;
    Engine& operator*() { return *engine_; }
    Engine* operator->() { return engine_.get(); }

private:
    const OcrEngineConfig& config_;
    std::unique_ptr<Engine> engine_;
};

// --- Images ----------------------------------------------------------------------------------

struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

std::string with_decoder_detail(std::string what) {
    const std::string detail = last_leptonica_message();
    if (!detail.empty())
        what += " (" + detail + ")";
    return what;
}

// Decodes the image by its content, after checking from its header that its size is sane.
PixPtr decode_image(const std::string& bytes, long long max_pixels = kMaxImagePixels) {
    const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
    l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, colormap = 0;
    if (bytes.empty() || pixReadHeaderMem(data, bytes.size(), &format, &width, &height, &bits,
                                          &samples, &colormap) != 0)
        throw Error(with_decoder_detail("画像の形式を認識できません"));
    const long long pixels = static_cast<long long>(width) * height;
    if (width <= 0 || height <= 0 || pixels > max_pixels)
        throw Error("画像が大きすぎます (" + std::to_string(width) + "×" + std::to_string(height) +
                    " ピクセル、上限 " + std::to_string(max_pixels) + " ピクセル)");
    // Leptonica refuses damaged JPEG data by default, and a damaged PNG fails in libpng.
    PixPtr pix(pixReadMem(data, bytes.size()));
    if (!pix)
        throw Error(with_decoder_detail("画像を読み込めませんでした"));
    return pix;
}

// Memory the system can give without swapping (0 when unknown): Linux's MemAvailable, which
// counts reclaimable cache, or else the free physical pages.
unsigned long long available_memory_bytes() {
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line))
        if (line.rfind("MemAvailable:", 0) == 0)
            return std::strtoull(line.c_str() + 13, nullptr, 10) * 1024;
#if defined(_SC_AVPHYS_PAGES) && defined(_SC_PAGESIZE)
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0)
        return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size);
#endif
    return 0;
}

bool cancel_requested(void* flag, int) {
    return is_cancelled(static_cast<const CancellationToken*>(flag));
}

} // namespace

std::string recognize_image(const std::filesystem::path& path, const OcrEngineConfig& config,
                            const CancellationToken* cancel) {
    route_library_messages();
    limit_openmp_on_this_thread();
    leptonica_messages.clear();

    const PixPtr pix = decode_image(read_file_bytes(path));
    throw_if_cancelled(cancel, kReadingCancelled);

    BorrowedEngine engine(config);
    engine->SetImage(pix.get());
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = cancel_requested;
    monitor.cancel_this = const_cast<CancellationToken*>(cancel);
    const int status = engine->Recognize(&monitor);
    throw_if_cancelled(cancel, kReadingCancelled);
    if (status != 0)
        throw Error("文字認識に失敗しました");
    std::unique_ptr<char[]> text(engine->GetUTF8Text());
    if (!text)
        throw Error("文字認識の結果を取得できませんでした");
    return unify_cjk_radicals(to_valid_utf8(text.get()));
}

std::uint64_t ocr_memory_estimate_for_pixels(std::uint64_t pixels) {
    // Recognising a 100-megapixel page took about 1.1 GB for RGB and 0.4 GB for grey (the
    // decoded image, its grey and binary copies, the layout analysis); dense pages take more.
    // 16 bytes per pixel on top of the engine keeps a margin for them.
    constexpr std::uint64_t kEngineBytes = 64ull * 1024 * 1024;
    constexpr std::uint64_t kBytesPerPixel = 16;
    return kEngineBytes + pixels * kBytesPerPixel;
}

std::uint64_t ocr_memory_estimate(const std::filesystem::path& image) {
    // An A4 page scanned at 300 dpi, for an image whose header cannot be read.
    constexpr std::uint64_t kOrdinaryPagePixels = 2480ull * 3508;
    route_library_messages();
    l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, colormap = 0;
    std::uint64_t pixels = kOrdinaryPagePixels;
    // pixReadHeader opens the file itself; only regular files are looked at, as for reading.
    std::error_code error;
    if (std::filesystem::is_regular_file(image, error) &&
        pixReadHeader(c_library_path(image).c_str(), &format, &width, &height, &bits, &samples,
                      &colormap) == 0 &&
        width > 0 && height > 0)
        pixels = std::min<std::uint64_t>(static_cast<std::uint64_t>(width) *
                                             static_cast<std::uint64_t>(height),
                                         kMaxImagePixels);
    leptonica_messages.clear();
    return ocr_memory_estimate_for_pixels(pixels);
}

std::size_t ocr_workers_within_memory(std::vector<std::uint64_t> estimates, std::uint64_t available,
                                      std::size_t cap) {
    std::size_t workers = std::min(estimates.size(), cap);
    if (available > 0) {
        std::sort(estimates.begin(), estimates.end(), std::greater<>());
        std::uint64_t sum = 0;
        std::size_t fit = 0;
        while (fit < workers && sum + estimates[fit] <= available)
            sum += estimates[fit++];
        workers = fit;
    }
    return std::max<std::size_t>(workers, 1);
}

std::size_t ocr_worker_count(const std::vector<std::filesystem::path>& images) {
    std::size_t cap = std::min<std::size_t>(images.size(), kMaxWorkers);
    if (const unsigned cores = usable_cores(); cores > 0)
        cap = std::min<std::size_t>(cap, cores);
    std::vector<std::uint64_t> estimates;
    estimates.reserve(images.size());
    for (const auto& image : images)
        estimates.push_back(ocr_memory_estimate(image));
    return ocr_workers_within_memory(std::move(estimates), available_memory_bytes(), cap);
}

DecodedImageSize decode_image_bytes(const std::string& bytes, long long max_pixels) {
    route_library_messages();
    leptonica_messages.clear();
    const PixPtr pix = decode_image(bytes, max_pixels);
    return {pixGetWidth(pix.get()), pixGetHeight(pix.get()), pixGetDepth(pix.get())};
}

std::size_t ocr_worker_count(std::size_t images) {
    std::size_t workers = std::min<std::size_t>(images, kMaxWorkers);
    if (const unsigned cores = usable_cores(); cores > 0)
        workers = std::min<std::size_t>(workers, cores);
    if (const unsigned long long available = available_memory_bytes(); available > 0)
        workers = std::min<std::size_t>(workers, available / kBytesPerEngine);
    return std::max<std::size_t>(workers, 1);
}

} // namespace qm

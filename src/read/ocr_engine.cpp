// The OCR module: text recognition of images with Tesseract, the images decoded by Leptonica.
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <dlfcn.h>
#endif
#if defined(__GLIBC__)
#include <sys/mman.h>

#include <cstdint>
#endif
#ifdef _WIN32
#include <windows.h>

#include <optional>
#endif

#include "base/cancellation.h"
#include "base/errors.h"
#include "quillmere_version.h"
#include "read/ocr_module.h"

namespace qm {

namespace {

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

// --- Memory ---------------------------------------------------------------------------------

// Each thread that recognises gets an arena of glibc's malloc of its own, and such an arena's
// heap is made writable a page at a time as it grows: one mprotect per page, about 5,000 of them
// while an engine starts and reads its first page. Every mprotect takes the process's memory map
// for writing, so the engines of the other threads wait in their page faults, and a thread that
// waits loses its processor to other work on a busy machine. Separate processes do not share
// that lock; the threads of one process did, and took longer for the same pages.
//
// So before its first image a thread takes blocks from its arena for about what an engine and
// its page use and gives them back: the heap is then made writable in steps of a block (a few
// hundred mprotect calls), and stays so when malloc hands the pages back to the system. The
// blocks are smaller than malloc's least mmap threshold (128 KiB), so they come from the arena.
// Where consecutive blocks lie next to each other, that stretch is also marked for transparent
// huge pages: an engine then faults in about 30 pages of 2 MiB instead of 12,000 of 4 KiB, and
// at exit the kernel frees the 8 engines' memory in a few milliseconds instead of the 70 to 100 ms
// that the small pages took on one thread after the last image. The stretch is memory the thread
// holds at that moment, so nothing else is advised. Each thread does this once.
void reserve_thread_heap() {
#if defined(__GLIBC__)
    thread_local bool reserved = false;
    if (reserved)
        return;
    reserved = true;
    constexpr std::size_t kBlock = 120u * 1024;
    constexpr std::size_t kReserve = 56u * 1024 * 1024;
    std::vector<char*> blocks;
    blocks.reserve(kReserve / kBlock);
    for (std::size_t n = 0; n < kReserve / kBlock; ++n) {
        auto* block = static_cast<char*>(std::malloc(kBlock));
        if (!block)
            break;
        blocks.push_back(block);
    }
    // The longest run of blocks each of which follows the one before within a chunk header.
    constexpr std::size_t kHeader = 64;
    std::size_t run_start = 0, best_start = 0, best_end = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0 && !(blocks[i] > blocks[i - 1] &&
                       static_cast<std::size_t>(blocks[i] - blocks[i - 1]) <= kBlock + kHeader))
            run_start = i;
        if (i + 1 - run_start > best_end - best_start) {
            best_start = run_start;
            best_end = i + 1;
        }
    }
    if (best_end > best_start) {
        constexpr std::uintptr_t kHugePage = 2u * 1024 * 1024;
        const auto low = (reinterpret_cast<std::uintptr_t>(blocks[best_start]) + kHugePage - 1) &
                         ~(kHugePage - 1);
        const auto high =
            (reinterpret_cast<std::uintptr_t>(blocks[best_end - 1]) + kBlock) & ~(kHugePage - 1);
        if (high > low)
            madvise(reinterpret_cast<void*>(low), high - low, MADV_HUGEPAGE);
    }
    for (char* block : blocks)
        std::free(block);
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
        return start_engine(config);
    }

    void give_back(const OcrEngineConfig& config, std::unique_ptr<Engine> engine) {
        engine->Clear();
        std::lock_guard lock(mutex_);
        if (idle_.size() < kMaxOcrEngines)
            idle_.emplace(key_of(config), std::move(engine));
    }

private:
    static std::string key_of(const OcrEngineConfig& config) {
        return effective_datapath(config) + '\n' + config.language;
    }

    std::mutex mutex_;
    std::multimap<std::string, std::unique_ptr<Engine>> idle_;
};

// The pool lives to the end of the process and is not torn down at exit: destroying the idle
// engines one after another took 0.1 to 0.2 s after the last page (their trained data, their
// dictionaries in Tesseract's own cache), memory the system takes back at once. The engines stay
// reachable from here, so leak checkers do not count them.
EnginePool& engine_pool() {
    static EnginePool* const pool = new EnginePool;
    return *pool;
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

bool cancel_requested(void* flag, int) {
    return is_cancelled(static_cast<const CancellationToken*>(flag));
}

std::string recognize(const std::string& bytes, const OcrEngineConfig& config,
                      const CancellationToken* cancel) {
    route_library_messages();
    limit_openmp_on_this_thread();
    reserve_thread_heap();
    leptonica_messages.clear();

    const PixPtr pix = decode_image(bytes);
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
    return text.get();
}

bool header_pixels(const std::filesystem::path& image, std::uint64_t& pixels) {
    route_library_messages();
    l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, colormap = 0;
    const bool read = pixReadHeader(c_library_path(image).c_str(), &format, &width, &height, &bits,
                                    &samples, &colormap) == 0 &&
                      width > 0 && height > 0;
    leptonica_messages.clear();
    if (read)
        pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    return read;
}

DecodedImageSize decoded_size(const std::string& bytes, long long max_pixels) {
    route_library_messages();
    leptonica_messages.clear();
    const PixPtr pix = decode_image(bytes, max_pixels);
    return {pixGetWidth(pix.get()), pixGetHeight(pix.get()), pixGetDepth(pix.get())};
}

const OcrModule kModule{{sizeof(OcrModule), QM_VERSION}, recognize, header_pixels, decoded_size};

} // namespace

} // namespace qm

extern "C" QM_MODULE_EXPORT const qm::ModuleTable* quillmere_ocr_module() {
    return &qm::kModule.header;
}

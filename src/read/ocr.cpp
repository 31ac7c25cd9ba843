#include "read/ocr.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

#include "base/file_bytes.h"
#include "base/parallel.h"
#include "base/unicode.h"
#include "read/cjk_radicals.h"
#include "read/ocr_module.h"

namespace qm {

namespace {

// Memory set aside for one engine with its page: about 48 MB for jpn+eng plus the decoded image
// and Tesseract's working copies of it.
constexpr std::size_t kBytesPerEngine = 160u * 1024 * 1024;

const OcrModule& engine_module() {
    return QM_MODULE_TABLE(OcrModule, ocr);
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

} // namespace

std::string recognize_image(const std::filesystem::path& path, const OcrEngineConfig& config,
                            const CancellationToken* cancel) {
    const std::string text = engine_module().recognize(read_file_bytes(path), config, cancel);
    return unify_cjk_radicals(to_valid_utf8(text));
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
    std::uint64_t pixels = kOrdinaryPagePixels;
    // The header reader opens the file itself; only regular files are looked at, as for
    // reading.
    std::error_code error;
    std::uint64_t read = 0;
    if (std::filesystem::is_regular_file(image, error) &&
        engine_module().header_pixels(image, read))
        pixels = std::min<std::uint64_t>(read, kMaxImagePixels);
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
    std::size_t cap = std::min<std::size_t>(images.size(), kMaxOcrEngines);
    if (const unsigned cores = usable_cores(); cores > 0)
        cap = std::min<std::size_t>(cap, cores);
    std::vector<std::uint64_t> estimates;
    estimates.reserve(images.size());
    for (const auto& image : images)
        estimates.push_back(ocr_memory_estimate(image));
    return ocr_workers_within_memory(std::move(estimates), available_memory_bytes(), cap);
}
DecodedImageSize decode_image_bytes(const std::string& bytes, long long max_pixels) {
    return engine_module().decoded_size(bytes, max_pixels);
}

std::size_t ocr_worker_count(std::size_t images) {
    std::size_t workers = std::min<std::size_t>(images, kMaxOcrEngines);
    if (const unsigned cores = usable_cores(); cores > 0)
        workers = std::min<std::size_t>(workers, cores);
    if (const unsigned long long available = available_memory_bytes(); available > 0)
        workers = std::min<std::size_t>(workers, available / kBytesPerEngine);
    return std::max<std::size_t>(workers, 1);
}

} // namespace qm

/*
 * Decides from the executable's location whether recognition loads the packaged trained data or
 * leaves the choice to Tesseract, and records what it finds as diagnostic lines. The packaged data
 * is chosen only when the packaged engine is a regular file. In that case the returned data path
 * and the process environment are set to the same directory; otherwise both stay as they were, the
 * path being empty.
 */
#include "read/ocr_setup.h"

#include <cstdlib>
#include <mutex>

#include "base/app_paths.h"
#include "base/file_bytes.h"

namespace qm {

namespace {

#if defined(_WIN32)
constexpr const char* kPlatform = "Windows";
constexpr const char* kEngineName = "tesseract.exe";
#elif defined(__APPLE__)
constexpr const char* kPlatform = "macOS";
constexpr const char* kEngineName = "tesseract";
#else
constexpr const char* kPlatform = "Linux";
constexpr const char* kEngineName = "tesseract";
#endif

const char* yes_no(bool value) {
    return value ? "true" : "false";
}

// The error_code overload makes a failed lookup count as absent instead of throwing.
bool path_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

bool is_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// TESSDATA_PREFIX is written only when it changes: recognition on other threads may read the
// environment meanwhile, and every setup writes the same value.
void set_tessdata_prefix(const std::string& value) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    // The pointer belongs to the environment and a later change may invalidate it, so it is
    // compared at once, under the lock.
    const char* current = std::getenv("TESSDATA_PREFIX");
    if (current && value == current)
        return;
#ifdef _WIN32
    _putenv_s("TESSDATA_PREFIX", value.c_str());
#else
    // The final 1 replaces a value inherited from the user's environment; with 0 that value would
    // stay.
    setenv("TESSDATA_PREFIX", value.c_str(), 1);
#endif
}

} // namespace

TesseractSetup locate_tesseract(const std::filesystem::path& executable) {
    TesseractSetup setup;
    auto& lines = setup.lines;
    const bool packaged = is_packaged(executable);
    const auto resources = bundle_resource_dir(executable);
    lines.push_back(std::string("DEBUG: packaged build = ") + yes_no(packaged));
    lines.push_back(std::string("DEBUG: packaged resources = ") + yes_no(!resources.empty()));
    lines.push_back("DEBUG: executable = " + path_text(executable));
    lines.push_back(std::string("DEBUG: platform = ") + kPlatform);
    if (!packaged) {
        lines.push_back("DEBUG: システムのTesseractを使用");
        return setup;
    }

    const auto base = packaged_resource_dir(executable);
    const auto engine_path = base / "tesseract" / kEngineName;
    const auto data_dir = base / "tesseract" / "tessdata";
    const bool engine_exists = path_exists(engine_path);
    lines.push_back("DEBUG: OCR base directory = " + path_text(base));
    lines.push_back("DEBUG: tesseract path = " + path_text(engine_path));
    lines.push_back(std::string("DEBUG: tesseract exists = ") + yes_no(engine_exists));
    lines.push_back("DEBUG: tessdata path = " + path_text(data_dir));
    lines.push_back(std::string("DEBUG: tessdata exists = ") + yes_no(path_exists(data_dir)));
    // Stricter than the existence logged above: a directory named like the engine logs "true"
    // there but still ends in the system fallback below.
    if (is_file(engine_path)) {
        set_tessdata_prefix(path_text(data_dir));
        setup.packaged_engine = true;
        // start_engine hands this path to Init directly, so loading the packaged data does not
        // depend on the variable.
        setup.engine.datapath = data_dir;
        lines.push_back("DEBUG: Tesseract設定完了");
        lines.push_back("DEBUG: tesseract in use = " + path_text(engine_path));
        lines.push_back("DEBUG: TESSDATA_PREFIX = " + path_text(data_dir));
        return setup;
    }
    lines.push_back("DEBUG: Tesseractが見つかりません");
    lines.push_back("DEBUG: システムのTesseractを使用");
    return setup;
}

} // namespace qm

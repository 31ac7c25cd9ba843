#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/cancellation.h"
#include "base/module.h"
#include "read/ocr.h"

namespace qm {

// More engines than this gain little on one page each and cost memory: the most images
// recognised at once, and the most engines kept idle.
inline constexpr std::size_t kMaxOcrEngines = 8;

// The OCR engine's module (Tesseract, with Leptonica decoding the images): what ocr needs of it.
struct OcrModule {
    ModuleTable header;
    // The text of an image file's bytes as the engine gives it (UTF-8, unchecked); see
    // recognize_image for the engines, the errors and cancellation.
    std::string (*recognize)(const std::string& bytes, const OcrEngineConfig& config,
                             const CancellationToken* cancel);
    // The pixel count an image file's header gives, or false when it cannot be read.
    bool (*header_pixels)(const std::filesystem::path& image, std::uint64_t& pixels);
    // See decode_image_bytes.
    DecodedImageSize (*decoded_size)(const std::string& bytes, long long max_pixels);
};

} // namespace qm

extern "C" const qm::ModuleTable* quillmere_ocr_module();

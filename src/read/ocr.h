#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/cancellation.h"

namespace qm {

// Which trained data the OCR engine loads.
struct OcrEngineConfig {
    // Directory holding the .traineddata files; empty leaves the choice to Tesseract
    // (TESSDATA_PREFIX from the environment, otherwise the system's data directory).
    std::filesystem::path datapath;
    // Tesseract's language setting, every part of which must load ("jpn+eng").
    std::string language = "jpn+eng";
};

// Largest image accepted, in pixels (width times height), read from the image's header before
// it is decoded. 100 megapixels covers an A3 page scanned at 600 dpi (70 megapixels); a larger
// image is refused instead of decoded, since a small file can claim a huge image.
inline constexpr long long kMaxImagePixels = 100'000'000;

// Recognises the text of one image file (JPEG, PNG or another format Leptonica recognises by
// content) with page segmentation mode 6, a single uniform block of text. Returns the text as
// Tesseract gives it (UTF-8, not trimmed), with look-alike radicals turned back into ideographs.
//
// Engines are initialised once and reused: each call borrows an engine for its configuration
// from a process-wide pool and returns it afterwards, so several threads may call this at once,
// each on its own engine. OpenMP inside Tesseract is limited to one thread on every calling
// thread, since its threads only compete with each other and with parallel engines.
//
// Throws qm::Error with the decoder's or engine's description (without a prefix) for a file that
// cannot be read, an image that cannot be decoded or is too large, an engine that cannot start or
// trained data that is missing. When `cancel` is set, recognition stops and
// qm::Cancelled ("読み込みを中止しました") is thrown.
std::string recognize_image(const std::filesystem::path& path, const OcrEngineConfig& config,
                            const CancellationToken* cancel = nullptr);

// How many images to recognise at once for a batch of `images`: bounded by the processor cores,
// by the memory available for one engine each, and by a small fixed cap.
std::size_t ocr_worker_count(std::size_t images);

} // namespace qm

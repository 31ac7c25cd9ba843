#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

// The same for the image files themselves: also bounded so that the images that could be in
// recognition at once (the largest ones, by ocr_memory_estimate) fit in the memory available.
std::size_t ocr_worker_count(const std::vector<std::filesystem::path>& images);

// Memory that recognising one image takes, estimated from the pixel count in its header before
// anything is decoded: the engine with its trained data plus the decoded page and Tesseract's
// working copies of it. An image whose header cannot be read counts as a page of ordinary size
// (it fails quickly when it is recognised).
std::uint64_t ocr_memory_estimate(const std::filesystem::path& image);
std::uint64_t ocr_memory_estimate_for_pixels(std::uint64_t pixels);

// How many of the images with these memory estimates may be recognised at once with
// `available` bytes of memory (0: unknown, no bound): the largest k whose k largest estimates
// fit, at least 1 (a single image too large for the memory is still tried, alone) and at most
// `cap`.
std::size_t ocr_workers_within_memory(std::vector<std::uint64_t> estimates, std::uint64_t available,
                                      std::size_t cap);

// Decodes image bytes the way recognition does (header check, then the decoder) and returns the
// decoded size; throws qm::Error like recognize_image (an image of more than max_pixels is
// refused from its header). For checking images without an engine.
struct DecodedImageSize {
    int width = 0;
    int height = 0;
    int depth = 0; // bits per pixel
};
DecodedImageSize decode_image_bytes(const std::string& bytes,
                                    long long max_pixels = kMaxImagePixels);

} // namespace qm

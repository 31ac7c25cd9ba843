// The decoding step of image recognition: the header check, then the decoder, on arbitrary
// bytes. A decoded image or qm::Error, never a crash. Images are limited to 4 megapixels here so
// that each run stays quick; the program's own limit is checked by the same code.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/errors.h"
#include "fuzz_support.h"
#include "read/ocr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr long long kFuzzMaxPixels = 4'000'000;
    try {
        const auto image = qm::decode_image_bytes(
            std::string(reinterpret_cast<const char*>(data), size), kFuzzMaxPixels);
        QM_FUZZ_CHECK(image.width > 0 && image.height > 0);
        QM_FUZZ_CHECK(static_cast<long long>(image.width) * image.height <= kFuzzMaxPixels);
    } catch (const qm::Error&) {
    }
    return 0;
}

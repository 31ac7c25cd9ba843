// How many images are recognised at once: bounded by each image's memory, estimated from the
// pixel count in its header, against the memory available.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "read/ocr.h"
#include "test_support.h"

namespace fs = std::filesystem;
using qm::test::fixture;
using qm::test::TempDir;

namespace {

constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string big_endian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// A greyscale PNG of the given size without pixel data: signature, header chunk and end chunk.
// The header is all the estimate reads.
std::string png_header(std::uint32_t width, std::uint32_t height) {
    const std::string ihdr =
        "IHDR" + big_endian(width) + big_endian(height) + std::string("\x08\x00\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + big_endian(13) + ihdr + big_endian(crc32(ihdr)) +
           big_endian(0) + "IEND" + big_endian(crc32("IEND"));
}

struct WorkerCase {
    const char* name;
    std::vector<std::uint64_t> estimates;
    std::uint64_t available;
    std::size_t cap;
    std::size_t workers;
};

class WorkersWithinMemory : public ::testing::TestWithParam<WorkerCase> {};

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkersWithinMemory,
    ::testing::Values(
        WorkerCase{"all_fit", {kGiB / 4, kGiB / 4, kGiB / 4}, 8 * kGiB, 8, 3},
        WorkerCase{"cap_bounds", std::vector<std::uint64_t>(8, kGiB / 8), 8 * kGiB, 4, 4},
        WorkerCase{"memory_bounds", std::vector<std::uint64_t>(8, 2 * kGiB), 7 * kGiB, 8, 3},
        // Any two images may run together, so the two largest must fit.
        WorkerCase{"largest_count", {kGiB / 8, 3 * kGiB, kGiB / 8, 3 * kGiB}, 5 * kGiB, 8, 1},
        WorkerCase{"one_too_large_still_runs_alone", {16 * kGiB}, 4 * kGiB, 8, 1},
        WorkerCase{"unknown_memory_leaves_the_cap", std::vector<std::uint64_t>(6, 4 * kGiB), 0, 4,
                   4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(WorkersWithinMemory, LargestImagesThatCanRunTogetherFit) {
    const auto& c = GetParam();
    EXPECT_EQ(qm::ocr_workers_within_memory(c.estimates, c.available, c.cap), c.workers);
}

TEST(OcrMemoryEstimate, ComesFromTheHeadersPixelCount) {
    TempDir dir;
    const fs::path large = dir.write("large.png", png_header(10000, 10000));
    const fs::path page = fixture("reader/image/scan.png"); // 1061 × 486
    EXPECT_EQ(qm::ocr_memory_estimate(large), qm::ocr_memory_estimate_for_pixels(100'000'000));
    EXPECT_EQ(qm::ocr_memory_estimate(page), qm::ocr_memory_estimate_for_pixels(1061ull * 486));
    // A header beyond the pixel limit counts as the limit (the image is refused unread).
    EXPECT_EQ(qm::ocr_memory_estimate(fixture("reader/image/bomb.png")),
              qm::ocr_memory_estimate_for_pixels(qm::kMaxImagePixels));
}

TEST(OcrMemoryEstimate, EightLargeScansDoNotRunTogetherOnAnEightGigabyteMachine) {
    TempDir dir;
    std::vector<std::uint64_t> estimates;
    for (int i = 0; i < 8; ++i)
        estimates.push_back(qm::ocr_memory_estimate(
            dir.write("scan" + std::to_string(i) + ".png", png_header(10000, 10000))));
    const std::size_t workers = qm::ocr_workers_within_memory(estimates, 8 * kGiB, 8);
    EXPECT_GE(workers, 1u);
    EXPECT_LE(workers * estimates[0], 8 * kGiB);
    EXPECT_LT(workers, 8u);
}

TEST(OcrMemoryEstimate, UnreadableHeaderCountsAsAnOrdinaryPage) {
    TempDir dir;
    const auto ordinary = qm::ocr_memory_estimate(fixture("reader/image/not_an_image.png"));
    EXPECT_EQ(ordinary, qm::ocr_memory_estimate_for_pixels(2480ull * 3508));
    EXPECT_EQ(qm::ocr_memory_estimate(dir.path() / "missing.png"), ordinary);
}

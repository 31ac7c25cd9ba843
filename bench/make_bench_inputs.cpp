// Writes the inputs of the whole-process benchmarks (bench/run-cli-benchmarks) into a directory:
//   realistic_1mb.txt, realistic_5mb.txt, realistic_50mb.txt   the synthetic clinical document
//   adversarial_<name>.txt                                      1 MiB inputs that make rules work
// The texts are deterministic, so every run and machine measures the same bytes.
// Run: build/bench/make_bench_inputs DIRECTORY
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../tools/synthetic_document.h"

namespace {

constexpr std::size_t kMegabyte = 1'000'000;
constexpr std::size_t kAdversarialBytes = 1u << 20;

std::string repeat(std::string_view unit, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + unit.size());
    while (text.size() < bytes)
        text += unit;
    return text;
}

// Inputs built to make one kind of rule try hard at every position.
std::vector<std::pair<std::string, std::string>> adversarial_inputs() {
    const std::size_t n = kAdversarialBytes;
    return {
        {"prefecture_characters", repeat("東京大阪北海道青森岩手宮城秋田山形福島神奈川", n)},
        {"prefecture_run_ending_in_city", repeat("東", n - 3) + "市"},
        {"digits", repeat("0123456789", n)},
        {"digits_and_hyphens", repeat("090-1234-", n)},
        {"digits_and_separators", repeat("2024年12月3/4.5-", n)},
        {"era_letters", repeat("昭和平成令和M1.T2/S3.H4R5", n)},
        {"kanji_without_municipality",
         repeat("高血圧症治療継続病院外来入院検査結果良好経過観察東京大阪", n)},
        {"underscores_and_digits", repeat("1234_56789_0_", n)},
        {"white_space_after_label", "生年月日" + repeat(" \n\u3000", n)},
        {"labels_everywhere", repeat("氏名：田中_ID:_", n)},
        {"one_long_line_of_kanji_names", repeat("田中 太郎 ", n)},
        {"parentheses_and_digits", repeat("(03)1234-(", n)},
        {"ascii_words", repeat("ID patient_id 0123456789 ", n)},
    };
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_bench_inputs DIRECTORY\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    bool ok = true;
    for (const std::size_t megabytes : {1, 5, 50}) {
        const std::string text = qm::tools::synthetic_clinical_document(megabytes * kMegabyte);
        ok &= write_file(dir / ("realistic_" + std::to_string(megabytes) + "mb.txt"), text);
    }
    for (const auto& [name, text] : adversarial_inputs())
        ok &= write_file(dir / ("adversarial_" + name + ".txt"), text);
    return ok ? 0 : 1;
}

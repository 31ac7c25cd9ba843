// Masking throughput: a large realistic document, and 1 MB inputs built to make the rules
// backtrack (each must finish well within a second).
//
// The realistic document (8 MiB of referral letters and progress notes) is built in-process by
// the deterministic generator in tools/synthetic_document.h, so nothing large is committed or
// written to disk. Run: build/bench/bench_pii_remover [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "../tools/synthetic_document.h"
#include "mask/pii_remover.h"

namespace {

constexpr std::size_t kRealisticBytes = 8u << 20;   // 8 MiB
constexpr std::size_t kAdversarialBytes = 1u << 20; // 1 MiB

const std::string& realistic_document() {
    static const std::string text = qm::tools::synthetic_clinical_document(kRealisticBytes);
    return text;
}

std::string repeat(std::string_view unit, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + unit.size());
    while (text.size() < bytes)
        text += unit;
    return text;
}

void run(benchmark::State& state, const std::string& text) {
    qm::PIIRemover remover;
    std::size_t entries = 0;
    for (auto _ : state) {
        auto result = remover.clean_text(text);
        entries = result.second.size();
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["log_entries"] = static_cast<double>(entries);
    state.counters["input_MB"] = static_cast<double>(text.size()) / 1e6;
}

void BM_RealisticDocument(benchmark::State& state) {
    run(state, realistic_document());
}
BENCHMARK(BM_RealisticDocument)->Unit(benchmark::kMillisecond);

// Prefecture start characters without a municipality character: the prefecture-address
// pattern would retry the whole run from every character.
void BM_PrefectureCharacters(benchmark::State& state) {
    static const std::string text =
        repeat("東京大阪北海道青森岩手宮城秋田山形福島神奈川", kAdversarialBytes);
    run(state, text);
}
BENCHMARK(BM_PrefectureCharacters)->Unit(benchmark::kMillisecond);

// The same, with a municipality character ending the run where nothing may follow it.
void BM_PrefectureRunEndingInCity(benchmark::State& state) {
    static const std::string text = repeat("東", kAdversarialBytes - 3) + "市";
    run(state, text);
}
BENCHMARK(BM_PrefectureRunEndingInCity)->Unit(benchmark::kMillisecond);

// Digits: every date, telephone, postal-code and number rule starts at every position.
void BM_Digits(benchmark::State& state) {
    static const std::string text = repeat("0123456789", kAdversarialBytes);
    run(state, text);
}
BENCHMARK(BM_Digits)->Unit(benchmark::kMillisecond);

// Kanji prose without any 市区町村郡.
void BM_KanjiWithoutMunicipality(benchmark::State& state) {
    static const std::string text =
        repeat("高血圧症治療継続病院外来入院検査結果良好経過観察東京大阪", kAdversarialBytes);
    run(state, text);
}
BENCHMARK(BM_KanjiWithoutMunicipality)->Unit(benchmark::kMillisecond);

// Underscores and digits: file-name numbers and word boundaries everywhere.
void BM_UnderscoresAndDigits(benchmark::State& state) {
    static const std::string text = repeat("1234_56789_0_", kAdversarialBytes);
    run(state, text);
}
BENCHMARK(BM_UnderscoresAndDigits)->Unit(benchmark::kMillisecond);

// White space after a label: the labelled rules backtrack over the whole run once.
void BM_WhiteSpaceAfterLabels(benchmark::State& state) {
    static const std::string text = "生年月日" + repeat(" \n\u3000", kAdversarialBytes);
    run(state, text);
}
BENCHMARK(BM_WhiteSpaceAfterLabels)->Unit(benchmark::kMillisecond);

// Many short labelled names and ID labels on one line.
void BM_LabelsEverywhere(benchmark::State& state) {
    static const std::string text = repeat("氏名：田中_ID:_", kAdversarialBytes);
    run(state, text);
}
BENCHMARK(BM_LabelsEverywhere)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Masking throughput: a realistic document of 1, 5 and 50 MB against one pass of a PCRE2 JIT
// character class over the same text (the limit for this kind of work on the machine), and
// 1 MB inputs built to make the rules backtrack (each must finish well within 0.2 s).
//
// The realistic document (referral letters and progress notes) is built in-process by the
// deterministic generator in tools/synthetic_document.h, so nothing large is committed or
// written to disk. Whole-process figures (the command line, peak memory) come from
// bench/run_cli_benchmarks.py. Run: build/bench/bench_pii_remover [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "../tools/synthetic_document.h"
#include "mask/pii_remover.h"
#include "mask/regex_engine.h"

namespace {

constexpr std::size_t kAdversarialBytes = 1u << 20; // 1 MiB

// The realistic document of `megabytes` million bytes, built once per size.
const std::string& realistic_document(std::int64_t megabytes) {
    static std::string texts[51];
    std::string& text = texts[megabytes];
    if (text.empty())
        text =
            qm::tools::synthetic_clinical_document(static_cast<std::size_t>(megabytes) * 1'000'000);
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
    run(state, realistic_document(state.range(0)));
}
BENCHMARK(BM_RealisticDocument)->Arg(1)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

// One JIT pass of a character class to the end of the same text: the private-use area, which
// the document does not hold.
void BM_CharacterClassPass(benchmark::State& state) {
    const std::string& text = realistic_document(state.range(0));
    const qm::Regex regex(R"([\x{E000}-\x{F8FF}])");
    const qm::MatchLimits limits;
    qm::RegexMatch match;
    for (auto _ : state) {
        auto status = regex.search(text, 0, match, limits);
        benchmark::DoNotOptimize(status);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CharacterClassPass)->Arg(1)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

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

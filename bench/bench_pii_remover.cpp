// Masking throughput: a realistic document of 1, 5 and 50 MB against one pass of a PCRE2 JIT
// character class over the same text (the limit for this kind of work on the machine), and
// 1 MB inputs built to make the rules backtrack (each must finish well within 0.2 s; the table in
// tools/adversarial_masker_inputs.h, which the masker's tests check for the rules' result).
//
// The realistic document (referral letters and progress notes) is built in-process by the
// deterministic generator in tools/synthetic_document.h, so nothing large is committed or
// written to disk. Whole-process figures (the command line, peak memory) come from
// bench/run_cli_benchmarks.py. Run: build/bench/bench_pii_remover [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "../tools/adversarial_masker_inputs.h"
#include "../tools/synthetic_document.h"
#include "mask/pii_remover.h"
#include "mask/regex_engine.h"
#include "review/masked_places.h"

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

// The same document masked as `quillmere-cli mask` masks a long file: a text known to be
// well-formed, left where it lies, the masked text in the pieces it was masked in (not joined).
void BM_RealisticDocumentInPieces(benchmark::State& state) {
    const std::string& text = realistic_document(state.range(0));
    qm::PIIRemover remover;
    std::size_t pieces = 0;
    for (auto _ : state) {
        auto result = remover.clean_valid_text_in_pieces(text);
        pieces = result.first.size();
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["pieces"] = static_cast<double>(pieces);
}
BENCHMARK(BM_RealisticDocumentInPieces)->Arg(1)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

// Placing the replacements of one masking in the masked text (what the review screen's "元に戻す"
// list is built from), after the masking, which is not timed.
void place(benchmark::State& state, const std::string& text) {
    qm::PIIRemover remover;
    const auto [masked, log] = remover.clean_text(text);
    qm::MaskedPlaces places;
    for (auto _ : state) {
        places = qm::locate_masked_places(text, masked, log);
        benchmark::DoNotOptimize(places);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["log_entries"] = static_cast<double>(log.size());
    state.counters["placed"] = static_cast<double>(places.places.size());
    state.counters["unplaced"] = static_cast<double>(places.unplaced);
}

void BM_PlaceReplacements(benchmark::State& state) {
    place(state, realistic_document(state.range(0)));
}
BENCHMARK(BM_PlaceReplacements)->Arg(1)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);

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

} // namespace

// Every input of the shared adversarial table as BM_{name}, after the benchmarks above.
int main(int argc, char** argv) {
    for (const qm::tools::AdversarialInput& input : qm::tools::kAdversarialMaskerInputs) {
        benchmark::RegisterBenchmark((std::string("BM_") + input.name).c_str(),
                                     [&input](benchmark::State& state) {
                                         const std::string text = input.build(kAdversarialBytes);
                                         run(state, text);
                                     })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_Place_") + input.name).c_str(),
                                     [&input](benchmark::State& state) {
                                         const std::string text = input.build(kAdversarialBytes);
                                         place(state, text);
                                     })
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

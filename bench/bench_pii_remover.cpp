// Masking throughput: a large realistic document, and 1 MB inputs built to make the rules
// backtrack (each must finish well within a second; the table in
// tools/adversarial_masker_inputs.h, which the masker's tests check for the rules' result).
//
// The realistic document (8 MiB of referral letters and progress notes) is built in-process by
// the deterministic generator in tools/synthetic_document.h, so nothing large is committed or
// written to disk. Run: build/bench/bench_pii_remover [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "../tools/adversarial_masker_inputs.h"
#include "../tools/synthetic_document.h"
#include "mask/pii_remover.h"

namespace {

constexpr std::size_t kRealisticBytes = 8u << 20;   // 8 MiB
constexpr std::size_t kAdversarialBytes = 1u << 20; // 1 MiB

const std::string& realistic_document() {
    static const std::string text = qm::tools::synthetic_clinical_document(kRealisticBytes);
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

} // namespace

// The realistic document, then every input of the shared adversarial table as BM_{name}.
int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("BM_RealisticDocument", [](benchmark::State& state) {
        run(state, realistic_document());
    })->Unit(benchmark::kMillisecond);
    for (const qm::tools::AdversarialInput& input : qm::tools::kAdversarialMaskerInputs) {
        benchmark::RegisterBenchmark((std::string("BM_") + input.name).c_str(),
                                     [&input](benchmark::State& state) {
                                         const std::string text = input.build(kAdversarialBytes);
                                         run(state, text);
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

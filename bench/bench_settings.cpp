// Loading large settings and .env files: parsing must stay linear in the number of members
// (compare the per-member time across the sizes), and so must loading many custom presets into
// an ordered map.
#include <benchmark/benchmark.h>

#include <string>

#include "base/ordered_map.h"
#include "settings/dotenv.h"
#include "settings/settings_document.h"

namespace {

// A settings document with `count` custom presets, as the program writes them.
std::string settings_with_presets(int count) {
    std::string text = "{\n  \"ai_provider\": \"anthropic\",\n  \"custom_presets\": {";
    for (int i = 0; i < count; ++i)
        text += std::string(i ? "," : "") + "\n    \"preset_" + std::to_string(i) +
                "\": {\n      \"name\": \"紹介状要約\",\n      \"description\": \"\",\n"
                "      \"prompt\": \"{text}\",\n      \"max_tokens\": 600,\n"
                "      \"target_chars\": \"\"\n    }";
    return text + "\n  }\n}";
}

void BM_ParseSettings(benchmark::State& state) {
    const std::string text = settings_with_presets(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(qm::parse_settings_document(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ParseSettings)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ParseDotenv(benchmark::State& state) {
    std::string text;
    for (int i = 0; i < state.range(0); ++i)
        text += "NAME_" + std::to_string(i) + "=\"value " + std::to_string(i) + "\"\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(qm::parse_dotenv(text));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseDotenv)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_OrderedMapInsert(benchmark::State& state) {
    for (auto _ : state) {
        qm::OrderedMap<int> map;
        for (int i = 0; i < state.range(0); ++i)
            map.insert_or_assign("custom_preset_" + std::to_string(i), i);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OrderedMapInsert)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// Throughput of the line-break reflow on a large generated referral-letter-like document.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "prompt/reflow.h"

namespace {

// About `target_bytes` of Japanese text as PDF extraction leaves it: wrapped paragraphs of
// 35-45 code points per line, short last lines, headings, list items, labels, indentation,
// ideographic spaces, carriage returns and runs of blank lines.
std::string make_document(std::size_t target_bytes) {
    const std::vector<std::string> pieces{"症状", "経過", "外来", "通院", "服薬", "幻聴",   "入院",
                                          "治療", "家族", "支援", "意欲", "低下", "2021年", "、",
                                          "。",   "を",   "が",   "は",   "に",   "して"};
    const std::vector<std::string> extras{
        "【経過】",  "・幻聴あり", "※ 服薬状況は不明", "初診時所見：",
        "1. 診断名", "- 薬物療法", "\u3000\u3000備考", "   indented line  "};
    std::mt19937 random(12345);
    std::string document;
    document.reserve(target_bytes + 256);
    while (document.size() < target_bytes) {
        const int kind = static_cast<int>(random() % 10);
        if (kind < 6) { // a wrapped paragraph line, sometimes with a carriage return
            std::string line;
            const std::size_t length = 35 + random() % 11;
            std::size_t code_points = 0;
            while (code_points < length) {
                const std::string& piece = pieces[random() % pieces.size()];
                line += piece;
                for (unsigned char byte : piece)
                    code_points += (byte & 0xC0) != 0x80;
            }
            document += line;
            document += random() % 8 == 0 ? "\r\n" : "\n";
        } else if (kind < 8) {
            document += extras[random() % extras.size()] + "\n";
        } else if (kind == 8) {
            document += "短い最終行です。\n";
        } else {
            document.append(1 + random() % 4, '\n');
        }
    }
    return document;
}

void BM_Reflow(benchmark::State& state) {
    const std::string document = make_document(static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) {
        std::string result = qm::reflow_text(document);
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(document.size()));
}

} // namespace

// Document sizes in MiB.
BENCHMARK(BM_Reflow)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

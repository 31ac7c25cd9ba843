// The review assist: how much of what the masking rules miss the suspect detector points at,
// how often it points at nothing, and how fast it is.
//
// Quality is measured on a labelled corpus built in-process by tools/review_corpus.h: every
// label counts as found when one suspect covers it; a suspect that overlaps no label is a
// false suspect. The figures are printed before the timings:
//   build/bench/bench_review [--corpus_seed=N] [--corpus_documents=N] [--corpus_out=FILE]
//                            [--show_misses] [benchmark options]
// --corpus_out writes the masked documents with their labels as JSON lines; --show_misses
// prints every missed label and false suspect.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "../tools/review_corpus.h"
#include "base/unicode.h"
#include "mask/pii_remover.h"
#include "review/suspect_detector.h"

namespace {

using qm::tools::LabelledDocument;

struct Options {
    std::uint32_t seed = 20261221;
    int documents = 600;
    std::string corpus_out;
    bool show_misses = false;
};
Options options;

std::vector<LabelledDocument> build_corpus(std::uint32_t seed, int documents) {
    qm::tools::ReviewCorpus generator(seed);
    std::vector<LabelledDocument> corpus;
    for (int i = 0; i < documents; ++i) {
        const qm::tools::RawDocument raw = generator.next();
        qm::PIIRemover remover;
        const auto [masked, log] = remover.clean_text(raw.text);
        corpus.push_back(qm::tools::resolve_labels(raw, masked));
    }
    return corpus;
}

const qm::SuspectDetector& detector() {
    static const qm::SuspectDetector instance;
    return instance;
}

void write_corpus(const std::vector<LabelledDocument>& corpus, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    for (const LabelledDocument& doc : corpus) {
        nlohmann::ordered_json line;
        line["prose_only"] = doc.prose_only;
        line["text"] = doc.masked;
        line["labels"] = nlohmann::ordered_json::array();
        for (const auto& label : doc.labels)
            line["labels"].push_back({{"start", label.start},
                                      {"length", label.length},
                                      {"kind", label.kind},
                                      {"text", label.text}});
        out << line.dump() << '\n';
    }
}

void report_quality() {
    const std::vector<LabelledDocument> corpus = build_corpus(options.seed, options.documents);
    if (!options.corpus_out.empty())
        write_corpus(corpus, options.corpus_out);

    struct Tally {
        int labels = 0, found = 0, same_kind = 0;
    };
    std::map<std::string, Tally> by_kind;
    std::size_t prose_chars = 0, other_chars = 0;
    int prose_false = 0, other_false = 0;
    for (const LabelledDocument& doc : corpus) {
        const auto suspects = detector().find_suspects(doc.masked);
        (doc.prose_only ? prose_chars : other_chars) += qm::count_code_points(doc.masked);
        for (const auto& label : doc.labels) {
            Tally& tally = by_kind[label.kind];
            ++tally.labels;
            bool found = false, same = false;
            for (const auto& s : suspects)
                if (s.start <= label.start && s.start + s.length >= label.start + label.length) {
                    found = true;
                    same = qm::suspect_kind_id(s.kind) == label.kind;
                }
            tally.found += found;
            tally.same_kind += same;
            if (!found && options.show_misses)
                std::printf("MISS\t%s\t%s\n", label.kind.c_str(), label.text.c_str());
        }
        for (const auto& s : suspects) {
            bool overlaps = false;
            for (const auto& label : doc.labels)
                overlaps = overlaps || (s.start < label.start + label.length &&
                                        label.start < s.start + s.length);
            if (overlaps)
                continue;
            ++(doc.prose_only ? prose_false : other_false);
            if (options.show_misses)
                std::printf("FALSE\t%s\t%s\t%s\n", doc.prose_only ? "prose" : "letter",
                            std::string(qm::suspect_kind_id(s.kind)).c_str(), s.text.c_str());
        }
    }

    std::printf("Review assist on a corpus of %d documents, seed %u\n", options.documents,
                options.seed);
    std::printf("%-14s %8s %8s %8s %10s\n", "kind", "labels", "found", "recall", "same kind");
    Tally total;
    for (std::string_view kind : qm::tools::kLabelKinds) {
        const Tally& t = by_kind[std::string(kind)];
        total.labels += t.labels;
        total.found += t.found;
        total.same_kind += t.same_kind;
        std::printf("%-14s %8d %8d %7.1f%% %9.1f%%\n", std::string(kind).c_str(), t.labels, t.found,
                    t.labels ? 100.0 * t.found / t.labels : 0.0,
                    t.labels ? 100.0 * t.same_kind / t.labels : 0.0);
    }
    std::printf("%-14s %8d %8d %7.1f%% %9.1f%%\n", "all", total.labels, total.found,
                total.labels ? 100.0 * total.found / total.labels : 0.0,
                total.labels ? 100.0 * total.same_kind / total.labels : 0.0);
    std::printf("false suspects per 10,000 characters: %.2f in prose without personal details "
                "(%d in %zu characters), %.2f in letters and summaries (%d in %zu characters)\n\n",
                prose_chars ? 1e4 * prose_false / static_cast<double>(prose_chars) : 0.0,
                prose_false, prose_chars,
                other_chars ? 1e4 * other_false / static_cast<double>(other_chars) : 0.0,
                other_false, other_chars);
    std::fflush(stdout);
}

// Exactly `code_points` code points of masked documents.
std::string masked_document(std::size_t code_points) {
    std::string text;
    std::size_t count = 0;
    qm::tools::ReviewCorpus generator(options.seed + 1);
    while (count < code_points) {
        const qm::tools::RawDocument raw = generator.next();
        qm::PIIRemover remover;
        const auto doc = qm::tools::resolve_labels(raw, remover.clean_text(raw.text).first);
        std::size_t pos = 0;
        while (pos < doc.masked.size() && count < code_points) {
            const std::size_t at = pos;
            qm::next_code_point(doc.masked, pos);
            text.append(doc.masked, at, pos - at);
            ++count;
        }
    }
    return text;
}

// Argument: the most threads the detector may use.
void BM_Detect100000Characters(benchmark::State& state) {
    static const std::string text = masked_document(100000);
    const qm::SuspectDetector detector({}, static_cast<unsigned>(state.range(0)));
    std::size_t suspects = 0;
    detector.find_suspects(text); // a tagger per thread is ready before timing
    for (auto _ : state) {
        auto result = detector.find_suspects(text);
        suspects = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["suspects"] = static_cast<double>(suspects);
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_Detect100000Characters)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Loading the dictionary: what the first review of a session pays once.
void BM_LoadDictionary(benchmark::State& state) {
    for (auto _ : state) {
        qm::SuspectDetector fresh;
        benchmark::DoNotOptimize(fresh.find_suspects("山本 美咲"));
    }
}
BENCHMARK(BM_LoadDictionary)->Unit(benchmark::kMillisecond);

bool take_option(std::string_view arg, std::string_view name, std::string& value) {
    if (arg.substr(0, name.size()) != name)
        return false;
    value = std::string(arg.substr(name.size()));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string value;
        if (take_option(argv[i], "--corpus_seed=", value))
            options.seed = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        else if (take_option(argv[i], "--corpus_documents=", value))
            options.documents = std::atoi(value.c_str());
        else if (take_option(argv[i], "--corpus_out=", value))
            options.corpus_out = value;
        else if (std::string_view(argv[i]) == "--show_misses")
            options.show_misses = true;
        else
            rest.push_back(argv[i]);
    }
    report_quality();
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

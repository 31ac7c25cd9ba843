// The review assist: how much of what the masking rules miss the suspect detector points at,
// how often it points at nothing, and how fast it is.
//
// Quality is measured on a labelled corpus built in-process by tools/review_corpus.h, and on
// real Japanese clinical text kept in bench/review_corpus (see its README: false suspects per
// 10,000 characters of published reports, and how many annotated names and facilities the
// rules masked or the detector flagged, by split). On the generated corpus every
// label counts as found when one suspect covers it; a suspect that overlaps no label is a
// false suspect. The figures are printed before the timings:
//   build/bench/bench_review [--corpus_seed=N] [--corpus_documents=N] [--corpus_out=FILE]
//                            [--nursing_records=DIR] [--show_misses] [benchmark options]
// --corpus_out writes the masked documents with their labels as JSON lines; --show_misses
// prints every missed label and false suspect. --nursing_records measures the simulated nursing
// records (PatientStatus.xml and ChiefComplaint.xml in DIR, see bench/review_corpus/README.md),
// which may not be kept in the repository.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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
    std::string nursing_records; // a folder holding the nursing records' XML files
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

// --- Real Japanese clinical text (bench/review_corpus, see its README) ---------------------

std::u32string decode(std::string_view utf8) {
    std::u32string out;
    for (std::size_t pos = 0; pos < utf8.size();)
        out += qm::next_code_point(utf8, pos);
    return out;
}

// Where each code point of the original text went in the masked text: the masked text is the
// original with stretches replaced by mask tokens ("[氏名]" ...); the text between two tokens
// is found again in the original after the previous one (the first occurrence that leaves the
// removed stretch non-empty). masked_at[i] is npos for a removed code point.
std::vector<std::size_t> align(const std::u32string& original, const std::u32string& masked) {
    static const std::vector<std::u32string> tokens = {
        U"[生年月日]", U"[電話番号]", U"[郵便番号]", U"[住所]", U"[ID]", U"[患者番号]", U"[氏名]"};
    constexpr std::size_t npos = std::u32string::npos;
    // The masked text as literal stretches between tokens: (begin, end) in the masked text.
    std::vector<std::pair<std::size_t, std::size_t>> literals;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < masked.size();) {
        std::size_t token = 0;
        for (const std::u32string& t : tokens)
            if (masked.compare(i, t.size(), t) == 0)
                token = t.size();
        if (!token) {
            ++i;
            continue;
        }
        literals.emplace_back(begin, i);
        i += token;
        begin = i;
    }
    literals.emplace_back(begin, masked.size());
    std::vector<std::size_t> masked_at(original.size(), npos);
    std::size_t at = 0; // in the original
    for (std::size_t k = 0; k < literals.size(); ++k) {
        const auto [from, to] = literals[k];
        const std::u32string_view literal(masked.data() + from, to - from);
        std::size_t found = at;
        if (k > 0) {
            if (literal.empty() && k + 1 < literals.size())
                continue; // two tokens in a row: one removed stretch
            found = literal.empty() ? original.size()
                                    : std::u32string_view(original).find(literal, at + 1);
            if (found == npos)
                break;
        }
        for (std::size_t i = 0; i < literal.size() && found + i < original.size(); ++i)
            masked_at[found + i] = from + i;
        at = found + literal.size();
    }
    return masked_at;
}

struct CorpusDoc {
    std::string split, text;
    std::vector<qm::tools::Label> labels; // start and length in code points of `text`
};

std::vector<CorpusDoc> read_corpus(const std::string& name) {
    std::ifstream in(std::string(QM_SOURCE_DIR) + "/bench/review_corpus/" + name + ".jsonl");
    std::vector<CorpusDoc> docs;
    for (std::string line; std::getline(in, line);) {
        const auto j = nlohmann::json::parse(line);
        CorpusDoc doc{j["split"], j["text"], {}};
        if (j.contains("labels"))
            for (const auto& l : j["labels"])
                doc.labels.push_back({l["kind"], l["start"], l["length"], l["text"]});
        docs.push_back(std::move(doc));
    }
    return docs;
}

// The nursing records' XML: one document per <DOCUMENT> (date, title and the S section on lines
// of their own) or per <chief-comp> sentence; the annotation tags inside are dropped.
std::vector<std::string> read_nursing_records(const std::string& folder) {
    std::vector<std::string> docs;
    for (const char* file : {"PatientStatus.xml", "ChiefComplaint.xml"}) {
        std::ifstream in(folder + "/" + file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s/%s\n", folder.c_str(), file);
            continue;
        }
        const std::string xml((std::istreambuf_iterator<char>(in)), {});
        const std::string_view open =
            std::string_view(file) == "ChiefComplaint.xml" ? "<chief-comp>" : "<DOCUMENT";
        for (std::size_t at = xml.find(open); at != std::string::npos;) {
            const std::size_t next = xml.find(open, at + 1);
            const std::string_view element(xml.data() + at,
                                           (next == std::string::npos ? xml.size() : next) - at);
            std::string text;
            for (std::size_t i = 0; i < element.size();) {
                if (element[i] != '<') {
                    if (element[i] != '\t' && element[i] != '\n' && element[i] != '\r')
                        text += element[i];
                    ++i;
                    continue;
                }
                const std::size_t close = element.find('>', i);
                if (close == std::string_view::npos)
                    break;
                const std::string_view tag = element.substr(i, close + 1 - i);
                if ((tag == "</DATE>" || tag == "</TITLE>" || tag == "</S>") && !text.empty() &&
                    text.back() != '\n')
                    text += '\n';
                i = close + 1;
            }
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            if (!text.empty())
                docs.push_back(std::move(text));
            at = next;
        }
    }
    return docs;
}

void report_real_corpora() {
    std::printf("Real Japanese clinical text (bench/review_corpus)\n");
    // Dates count apart: published reports keep the dates of the course, which the assist is
    // right to point at in a patient's own records.
    std::printf("%-22s %-9s %10s %8s %10s %6s %14s\n", "prose without details", "split",
                "characters", "suspects", "per 10,000", "dates", "others / 10,000");
    for (const char* name : {"case_reports", "radiology_reports"}) {
        std::map<std::string, std::array<std::size_t, 3>> by_split; // chars, suspects, dates
        for (const CorpusDoc& doc : read_corpus(name)) {
            qm::PIIRemover remover;
            const std::string masked = remover.clean_text(doc.text).first;
            const auto suspects = detector().find_suspects(masked);
            auto& figures = by_split[doc.split];
            figures[0] += qm::count_code_points(masked);
            figures[1] += suspects.size();
            for (const auto& s : suspects)
                figures[2] += s.kind == qm::SuspectKind::Date;
            if (options.show_misses)
                for (const auto& s : suspects)
                    std::printf("FALSE\t%s\t%s\t%s\t%s\n", name, doc.split.c_str(),
                                std::string(qm::suspect_kind_id(s.kind)).c_str(), s.text.c_str());
        }
        for (const auto& [split, f] : by_split)
            std::printf("%-22s %-9s %10zu %8zu %10.2f %6zu %14.2f\n", name, split.c_str(), f[0],
                        f[1], 1e4 * f[1] / static_cast<double>(f[0]), f[2],
                        1e4 * (f[1] - f[2]) / static_cast<double>(f[0]));
    }
    if (!options.nursing_records.empty()) {
        std::array<std::size_t, 3> f{};
        for (const std::string& text : read_nursing_records(options.nursing_records)) {
            qm::PIIRemover remover;
            const std::string masked = remover.clean_text(text).first;
            const auto suspects = detector().find_suspects(masked);
            f[0] += qm::count_code_points(masked);
            f[1] += suspects.size();
            for (const auto& s : suspects) {
                f[2] += s.kind == qm::SuspectKind::Date;
                if (options.show_misses)
                    std::printf("FALSE\tnursing_records\theld-out\t%s\t%s\n",
                                std::string(qm::suspect_kind_id(s.kind)).c_str(), s.text.c_str());
            }
        }
        if (f[0])
            std::printf("%-22s %-9s %10zu %8zu %10.2f %6zu %14.2f\n", "nursing_records", "held-out",
                        f[0], f[1], 1e4 * f[1] / static_cast<double>(f[0]), f[2],
                        1e4 * (f[1] - f[2]) / static_cast<double>(f[0]));
    }
    std::printf("\n%-22s %-9s %-13s %7s %7s %7s %8s\n", "annotated", "split", "kind", "labels",
                "masked", "flagged", "recall");
    for (const char* name : {"annotated_reports", "wikipedia_persons"}) {
        std::map<std::pair<std::string, std::string>, std::array<int, 3>> tally;
        for (const CorpusDoc& doc : read_corpus(name)) {
            qm::PIIRemover remover;
            const std::string masked = remover.clean_text(doc.text).first;
            const auto suspects = detector().find_suspects(masked);
            const std::vector<std::size_t> at = align(decode(doc.text), decode(masked));
            for (const auto& label : doc.labels) {
                auto& t = tally[{doc.split, label.kind}];
                ++t[0];
                bool removed = false;
                for (std::size_t i = label.start; i < label.start + label.length; ++i)
                    removed = removed || i >= at.size() || at[i] == std::u32string::npos;
                if (removed) {
                    ++t[1];
                    continue;
                }
                const std::size_t begin = at[label.start];
                const std::size_t end = at[label.start + label.length - 1] + 1;
                bool flagged = false;
                for (const auto& s : suspects)
                    flagged = flagged || (s.start < end && begin < s.start + s.length);
                t[2] += flagged;
                if (!flagged && options.show_misses)
                    std::printf("MISS\t%s\t%s\t%s\t%s\n", name, doc.split.c_str(),
                                label.kind.c_str(), label.text.c_str());
            }
        }
        for (const auto& [key, t] : tally)
            std::printf("%-22s %-9s %-13s %7d %7d %7d %7.1f%%\n", name, key.first.c_str(),
                        key.second.c_str(), t[0], t[1], t[2], 100.0 * (t[1] + t[2]) / t[0]);
    }
    std::printf("\n");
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
        else if (take_option(argv[i], "--nursing_records=", value))
            options.nursing_records = value;
        else if (std::string_view(argv[i]) == "--show_misses")
            options.show_misses = true;
        else
            rest.push_back(argv[i]);
    }
    report_quality();
    report_real_corpora();
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

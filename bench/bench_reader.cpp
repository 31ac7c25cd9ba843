// The document reader against the command-line tools a simple wrapper would run, measured in
// one run so the ratios compare like with like:
//  - OCR of 8 scanned pages (bench/fixtures/ocr) by FileReader::read_multiple_files, against
//    running the `tesseract` command once per page;
//  - PDF text of a 100-page Japanese PDF (bench/fixtures/japanese_100_pages.pdf) by
//    FileReader::read_pdf_file, against `pdftotext` on the same file.
// The ratios and the number of usable cores are printed at the end. For the 2-core figure run
// it as `taskset -c 0,1 build/bench/bench_reader`.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/diagnostics.h"
#include "read/file_reader.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(QM_SOURCE_DIR) / "bench" / "fixtures";

std::vector<fs::path> scanned_pages() {
    std::vector<fs::path> pages;
    for (int n = 1; n <= 8; ++n)
        pages.push_back(kFixtures / "ocr" / ("page" + std::to_string(n) + ".png"));
    return pages;
}

const fs::path kPdf = kFixtures / "japanese_100_pages.pdf";

// Runs a command found on PATH with its output thrown away; true on exit status 0. Extra
// environment entries ("NAME=value") are added to the current ones.
bool run_command(const std::vector<std::string>& args,
                 const std::vector<std::string>& extra_env = {}) {
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    for (const auto& entry : extra_env)
        env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

unsigned usable_cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

void BM_OcrReadMultipleFiles(benchmark::State& state) {
    const auto pages = scanned_pages();
    for (auto _ : state) {
        const std::string text = qm::FileReader::read_multiple_files(pages);
        benchmark::DoNotOptimize(text.data());
    }
}

// What a simple wrapper does: one tesseract process per page.
void tesseract_per_page(benchmark::State& state, const std::vector<std::string>& env) {
    const auto pages = scanned_pages();
    for (auto _ : state)
        for (const auto& page : pages)
            if (!run_command({"tesseract", page.string(), "stdout", "-l", "jpn+eng", "--psm", "6"},
                             env)) {
                state.SkipWithError("the tesseract command failed or is missing");
                return;
            }
}

void BM_OcrTesseractCommandPerPage(benchmark::State& state) {
    tesseract_per_page(state, {});
}

// The better-informed wrapper: OMP_THREAD_LIMIT=1 stops OpenMP's threads fighting over cores.
void BM_OcrTesseractCommandPerPageOmp1(benchmark::State& state) {
    tesseract_per_page(state, {"OMP_THREAD_LIMIT=1"});
}

void BM_PdfTextReadPdfFile(benchmark::State& state) {
    for (auto _ : state) {
        const std::string text = qm::FileReader::read_pdf_file(kPdf);
        benchmark::DoNotOptimize(text.data());
    }
}

void BM_PdfTextPdftotext(benchmark::State& state) {
    for (auto _ : state)
        if (!run_command({"pdftotext", kPdf.string(), "-"})) {
            state.SkipWithError("pdftotext failed or is missing (poppler-utils)");
            return;
        }
}

void BM_PdfTextPdftotextRaw(benchmark::State& state) {
    for (auto _ : state)
        if (!run_command({"pdftotext", "-raw", kPdf.string(), "-"})) {
            state.SkipWithError("pdftotext failed or is missing (poppler-utils)");
            return;
        }
}

// The first OCR run starts the engines (about 0.3 s each); later runs reuse them, as the
// desktop program does from its second reading on. Both are measured.
BENCHMARK(BM_OcrReadMultipleFiles)
    ->Name("ocr_8_pages/read_multiple_files/first_run")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcrReadMultipleFiles)
    ->Name("ocr_8_pages/read_multiple_files/engines_started")
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcrTesseractCommandPerPage)
    ->Name("ocr_8_pages/tesseract_command_per_page")
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OcrTesseractCommandPerPageOmp1)
    ->Name("ocr_8_pages/tesseract_command_per_page_omp1")
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfTextReadPdfFile)
    ->Name("pdf_100_pages/read_pdf_file")
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfTextPdftotext)
    ->Name("pdf_100_pages/pdftotext")
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfTextPdftotextRaw)
    ->Name("pdf_100_pages/pdftotext_raw")
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Prints the usual table and keeps each benchmark's real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (!run.error_occurred)
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime() / 1000.0;
    }

    void print_ratio(const std::string& label, const std::string& ours,
                     const std::string& theirs) const {
        const auto a = seconds_.find(ours), b = seconds_.find(theirs);
        if (a == seconds_.end() || b == seconds_.end())
            return;
        std::printf("%-58s %7.3f s vs %7.3f s  ratio %.2f\n", label.c_str(), a->second, b->second,
                    b->second / a->second);
    }

private:
    std::map<std::string, double> seconds_;
};

} // namespace

int main(int argc, char** argv) {
    qm::set_diagnostic_sink([](std::string_view) {}); // the engine lookup's DEBUG lines
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nusable cores: %u\n", usable_cores());
    std::printf("speed-up of the reader (tool time / reader time):\n");
    reporter.print_ratio("OCR 8 pages, first run, vs tesseract per page",
                         "ocr_8_pages/read_multiple_files/first_run/iterations:1/real_time",
                         "ocr_8_pages/tesseract_command_per_page/iterations:2/real_time");
    reporter.print_ratio("OCR 8 pages, engines started, vs tesseract per page",
                         "ocr_8_pages/read_multiple_files/engines_started/iterations:3/real_time",
                         "ocr_8_pages/tesseract_command_per_page/iterations:2/real_time");
    reporter.print_ratio("OCR 8 pages, first run, vs tesseract per page, OMP_THREAD_LIMIT=1",
                         "ocr_8_pages/read_multiple_files/first_run/iterations:1/real_time",
                         "ocr_8_pages/tesseract_command_per_page_omp1/iterations:2/real_time");
    reporter.print_ratio("PDF 100 pages vs pdftotext",
                         "pdf_100_pages/read_pdf_file/iterations:5/real_time",
                         "pdf_100_pages/pdftotext/iterations:5/real_time");
    reporter.print_ratio("PDF 100 pages vs pdftotext -raw",
                         "pdf_100_pages/read_pdf_file/iterations:5/real_time",
                         "pdf_100_pages/pdftotext_raw/iterations:5/real_time");
    benchmark::Shutdown();
    return 0;
}

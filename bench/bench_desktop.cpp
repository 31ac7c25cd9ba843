// Whole-process figures of the desktop program, each measured in a fresh child process that
// runs the program's own start-up code (run_desktop_program) on the current Qt platform
// (QT_QPA_PLATFORM=offscreen or a display):
//
//   start-up   wall time from starting the process to the end of the main window's first paint
//   memory     peak resident set size (VmHWM) with the main screen open
//   stall      the longest time the UI event loop did not run during a whole run that OCRs
//              8 scanned pages, masks them, and waits 3 s for the provider (a local server)
//
//   bench_desktop [RUNS]    (default 5 start-up runs)
//
// Targets: start-up under 0.5 s, memory under 80 MB, no stall over 50 ms.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "fake_provider_server.h"
#include "gui/desktop_program.h"
#include "gui/medical_summarizer_app.h"
#include "gui/page.h"
#include "gui/toggle_switch.h"
#include "scoped_environment.h"
#include "settings/config_manager.h"
#include "test_support.h"

// Plays both sides of the measurement, chosen by the first argument: the parent starts its own
// executable again for each figure, and the child runs the desktop program on throwaway settings
// and prints lines of a key and an optional number. run_child reads those lines through a pipe and
// stamps them with their arrival time, so start-up is timed by the parent's clock, while memory
// and stall are measured in the child and passed over as numbers. The keys "painted", "rss",
// "stall" and "run" must stay the same on both sides.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The kernel keeps VmHWM as a high-water mark, so one late reading still gives the peak. Returns
// -1 when the line is not there.
long peak_rss_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The number follows the 6 characters of "VmHWM:"; strtol skips the blanks and stops at
        // the unit, so "VmHWM:   71680 kB" gives 71680.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Reports (once) when the first paint of the window has been handled.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(std::function<void()> done)
        : done_(std::move(done)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The same filter sits on many widgets and each of them gets paint events, so fired_ lets
        // only the first one through.
        if (!fired_ && event->type() == QEvent::Paint && watched->isWidgetType()) {
            fired_ = true;
            // A filter sees the event before the widget does. The zero timer puts the report off
            // until control is back in the event loop, after the paint.
            QTimer::singleShot(0, [this] { done_(); });
        }
        // Returning true would swallow the event and the widget would not paint.
        return false;
    }

private:
    std::function<void()> done_;
    bool fired_ = false;
};

qm::gui::DesktopProgramOptions isolated(const fs::path& root,
                                        std::shared_ptr<qm::InMemoryCredentialStore> keys) {
    {
        // The store has a block of its own, so it is gone before the program opens the same
        // settings folder. The key goes in through the shared credential store that the program is
        // given below.
        qm::ConfigManager store(keys, root / "settings");
        store.save_api_settings(std::string(qm::test::kAnthropicKey), std::nullopt, "anthropic");
    }
    fs::create_directories(root / "base");
    qm::gui::DesktopProgramOptions options;
    // Captures by value, because the callback runs after this function has returned.
    options.context_options = [root, keys] {
        qm::AppContextOptions context;
        context.credentials = keys;
        context.config_dir = root / "settings";
        context.base_dir = root / "base";
        context.load_dotenv = false;
        return context;
    };
    return options;
}

// Child: prints "painted" once the first paint is done, then "rss KB" and exits.
int child_startup(int argc, char** argv) {
    qm::test::TempDir root;
    auto options = isolated(root.path(), std::make_shared<qm::InMemoryCredentialStore>());
    FirstPaint* filter = nullptr;
    options.started = [&](qm::gui::Page& page, qm::gui::MedicalSummarizerApp&) {
        filter = new FirstPaint([&page] {
            // endl matters here: output to a pipe is buffered, and an unflushed line would reach
            // the parent late and spoil its arrival time.
            std::cout << "painted" << std::endl;
            // Half a second more lets work that follows the first paint count towards the peak.
            QTimer::singleShot(500, &page, [&page] {
                std::cout << "rss " << peak_rss_kb() << std::endl;
                page.close();
            });
        });
        filter->setParent(&page);
        page.installEventFilter(filter);
        // An event filter sees only the events of the object it is installed on, so every widget
        // that exists by now gets it, at any depth.
        for (QWidget* child : page.findChildren<QWidget*>())
            child->installEventFilter(filter);
    };
    return qm::gui::run_desktop_program(argc, argv, options);
}

// Child: one run over 8 OCR pages with a provider that answers after 3 s; prints the longest
// event-loop stall in ms and the run's duration.
int child_stall(int argc, char** argv) {
    qm::test::TempDir root;
    qm::test::FakeProviderServer server;
    auto answer = qm::test::anthropic_message("要約です。");
    answer.delay = std::chrono::seconds(3);
    server.add(answer);
    qm::test::ScopedEnvironment url("ANTHROPIC_BASE_URL", server.base_url());
    // Keeps a proxy set in the environment from taking the requests meant for the local server.
    qm::test::ScopedEnvironment no_proxy("no_proxy", "127.0.0.1");
    auto options = isolated(root.path(), std::make_shared<qm::InMemoryCredentialStore>());
    options.started = [](qm::gui::Page& page, qm::gui::MedicalSummarizerApp& app) {
        QStringList pages;
        for (int i = 1; i <= 8; ++i)
            pages << QString::fromStdString((fs::path(QM_SOURCE_DIR) / "bench/fixtures/ocr" /
                                             ("page" + std::to_string(i) + ".png"))
                                                .string());
        app._on_file_picker_result(pages);
        app.confirmation_toggle->click(); // straight through to generation
        auto* ticker = new QTimer(&page);
        auto* since = new QElapsedTimer;
        auto* run_time = new QElapsedTimer;
        // Shared, because both handlers below run after this callback has returned.
        auto longest = std::make_shared<qint64>(0);
        ticker->setInterval(5);
        // The timer cannot fire while the loop is blocked, so the time between ticks beyond the 5
        // ms interval is the stall: a tick 62 ms after the last one counts as 57.
        QObject::connect(ticker, &QTimer::timeout, &page,
                         [since, longest] { *longest = std::max(*longest, since->restart() - 5); });
        QObject::connect(&app, &qm::gui::MedicalSummarizerApp::run_finished, &page,
                         [&page, &app, ticker, longest, run_time] {
                             ticker->stop();
                             std::cout << "stall " << *longest << "\nrun " << run_time->elapsed()
                                       << std::endl;
                             page.close();
                         });
        // The delay keeps the window's opening out of the figure. The clocks start before
        // _on_process, so time spent inside that call counts as a stall too.
        QTimer::singleShot(300, &page, [&app, ticker, since, run_time] {
            since->start();
            run_time->start();
            ticker->start();
            app._on_process();
        });
    };
    return qm::gui::run_desktop_program(argc, argv, options);
}

// lines[k] and at_ms[k] describe the same line, so both must grow together.
struct ChildOutput {
    std::vector<std::pair<std::string, double>> lines; // key, value
    std::vector<double> at_ms;                         // when each line arrived
    std::string text;
};

ChildOutput run_child(const char* self, const char* mode) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    char* args[] = {const_cast<char*>(self), const_cast<char*>(mode), nullptr};
    // Taken before the spawn, so that creating and loading the process is part of the start-up
    // time.
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, self, &actions, nullptr, args, environ) != 0)
        std::exit(1);
    // While the parent holds a write end, read never reports the end of the output and the loop
    // below would hang.
    close(pipe_fds[1]);
    ChildOutput output;
    std::string pending;
    char buffer[4096];
    ssize_t n = 0;
    // A read may bring part of a line or several lines. The unfinished rest waits in pending, and
    // lines from one read share one time.
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
        const double at = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end = 0;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            output.text += line + "\n";
            // "rss 71680" becomes ("rss", 71680); a line without a space, such as "painted", is
            // all key with the value 0.
            const auto space = line.find(' ');
            const std::string key = line.substr(0, space);
            const double value =
                space == std::string::npos ? 0.0 : std::atof(line.c_str() + space + 1);
            output.lines.emplace_back(key, value);
            output.at_ms.push_back(at);
        }
    }
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return output;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--child-startup") == 0)
        return child_startup(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--child-stall") == 0)
        return child_stall(argc, argv);
    // Text that is not a number reads as 0 and is raised to one run.
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5;
    const char* self = "/proc/self/exe";
    std::vector<double> startup;
    std::vector<double> rss;
    char exe[4096] = {};
    // readlink writes no terminator; the zeroed buffer and the byte held back supply it.
    const ssize_t length = readlink(self, exe, sizeof exe - 1);
    if (length <= 0)
        return 1;
    for (int i = 0; i < runs; ++i) {
        const ChildOutput out = run_child(exe, "--child-startup");
        for (std::size_t k = 0; k < out.lines.size(); ++k) {
            if (out.lines[k].first == "painted")
                startup.push_back(out.at_ms[k]);
            if (out.lines[k].first == "rss")
                rss.push_back(out.lines[k].second / 1024.0);
        }
    }
    // The median and the maxima below need at least one value.
    if (startup.empty() || rss.empty()) {
        std::cerr << "the start-up child reported nothing\n";
        return 1;
    }
    // The median is read by position: index 2 of 5 runs, and the upper of the middle two for an
    // even count.
    std::sort(startup.begin(), startup.end());
    std::printf(
        "start-up to first paint: median %.0f ms, max %.0f ms over %zu runs (target < 500 ms)\n",
        startup[startup.size() / 2], startup.back(), startup.size());
    std::printf("peak RSS, main screen open: max %.1f MB (target < 80 MB)\n",
                *std::max_element(rss.begin(), rss.end()));
    const ChildOutput stall = run_child(exe, "--child-stall");
    // -1 stands for "not reported", since a stall of 0 is a valid result.
    double longest = -1;
    double run_ms = -1;
    for (const auto& [key, value] : stall.lines) {
        if (key == "stall")
            longest = value;
        if (key == "run")
            run_ms = value;
    }
    if (longest < 0) {
        std::cerr << "the run child reported nothing:\n" << stall.text;
        return 1;
    }
    std::printf("longest UI stall during a run (8 OCR pages, 3 s provider wait): %.0f ms in a "
                "%.1f s run (target < 50 ms)\n",
                longest, run_ms / 1000.0);
    return 0;
}

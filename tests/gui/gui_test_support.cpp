/*
 * Runs the real desktop program against a local provider server for the GUI tests. The constructor
 * points the provider addresses at that server, configure() stores a key and provider, and start()
 * builds context, page and application on the same credentials and directory, so configure() comes
 * before start(). Waiting for a run keeps the event loop turning, which lets the window and the
 * status recorder follow the stages.
 */
#include "gui_test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QTest>

#include "gui/app_setup.h"
#include "gui/run_worker.h"

namespace qm::test {

namespace fs = std::filesystem;

// The server is declared before the variables, so its address exists when they are set. Only the
// OpenAI address takes the /v1 suffix.
DesktopHarness::DesktopHarness()
    : anthropic_url_("ANTHROPIC_BASE_URL", server_.base_url())
    , openai_url_("OPENAI_BASE_URL", server_.base_url() + "/v1")
    , no_proxy_("no_proxy", "127.0.0.1") {
    fs::create_directories(root.path() / "base");
}

DesktopHarness::~DesktopHarness() {
    stop();
}

void DesktopHarness::configure() {
    ConfigManager store(credentials, root.path() / "settings");
    store.save_api_settings(std::string(kAnthropicKey), std::nullopt, "anthropic");
}

void DesktopHarness::start() {
    AppContextOptions options;
    options.credentials = credentials;
    options.config_dir = root.path() / "settings";
    options.base_dir = root.path() / "base";
    options.load_dotenv = false;
    options.system_defaults_file = root.path() / "system-defaults.json";
    options.installed = installed;
    options.documents_dir = documents_dir;
    context_ = std::make_unique<AppContext>(options);
    page_ = std::make_unique<gui::Page>();
    app_ = std::make_unique<gui::MedicalSummarizerApp>(page_.get(), *context_);
    page_->show();
    QCoreApplication::processEvents();
}

void DesktopHarness::stop() {
    if (page_)
        page_->close();
    // Reverse order of creation: the application was given the page and the context, so it goes
    // first. A second call, as from the destructor, finds null pointers and does no harm.
    app_.reset();
    page_.reset();
    context_.reset();
    QCoreApplication::processEvents();
}

fs::path DesktopHarness::output_dir() const {
    return root.path() / "base" / "output";
}

std::vector<fs::path> DesktopHarness::result_files() const {
    std::vector<fs::path> files;
    std::error_code error;
    // With the error code, a missing output folder gives an empty list instead of an exception.
    for (const auto& entry : fs::directory_iterator(output_dir(), error))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

fs::path DesktopHarness::write_file(const std::string& name, std::string_view bytes) const {
    return root.write("input/" + name, bytes);
}

bool DesktopHarness::wait_for_run(int ms) {
    QDeadlineTimer deadline(ms);
    while (app_->run_under_way() && !deadline.hasExpired())
        QTest::qWait(10);
    QCoreApplication::processEvents();
    return !app_->run_under_way();
}

QString text_colour(const QWidget* widget) {
    return widget->palette().color(QPalette::WindowText).name();
}

StatusRecorder::StatusRecorder(gui::MedicalSummarizerApp& app) {
    // Captures this, while the connections end with the application, so the recorder must outlive
    // the runs it watches.
    auto record = [this, &app] {
        // A stage may be reported more than once (reading, file by file) or leave the line
        // as it was (saving): keep each text once.
        if (app.status_text && (texts.isEmpty() || texts.back() != app.status_text->text()))
            texts << app.status_text->text();
    };
    QObject::connect(&app.worker(), &gui::RunWorker::stage_started, &app, record);
    QObject::connect(&app, &gui::MedicalSummarizerApp::run_finished, &app, record);
}

void set_up_gui_tests() {
    static bool done = false;
    if (done)
        return;
    done = true;
    gui::set_up_application(*qApp);
}

} // namespace qm::test

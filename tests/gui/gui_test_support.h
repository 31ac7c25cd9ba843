#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QString>
#include <QStringList>

#include "fake_provider_server.h"
#include "gui/medical_summarizer_app.h"
#include "gui/page.h"
#include "gui/run_worker.h"
#include "run/app_context.h"
#include "scoped_environment.h"
#include "settings/credential_store.h"
#include "test_support.h"

class QLabel;
class QWidget;

namespace qm::test {

// A referral letter with personal information that must never reach the provider.
inline constexpr const char* kLetter =
    "診療情報提供書\n"
    "患者氏名：山田 太郎 様\n"
    "生年月日：昭和45年3月15日\n"
    "電話番号：03-1234-5678\n"
    "2023年春頃より抑うつ気分が出現し、同年6月に当院を初診した。\n";

// The desktop program on real core objects, everything inside a temporary directory: settings
// in root/settings, result files in root/base/output, keys in memory, providers pointed at a
// local server.
class DesktopHarness {
public:
    DesktopHarness();
    ~DesktopHarness();

    // Stores a usable configuration (Anthropic with a key) through the settings store.
    void configure();
    // Starts the program: context, window, application object (the first screen is built).
    void start();
    // Ends the program as closing its window does, and drops the objects.
    void stop();

    std::filesystem::path output_dir() const;
    std::vector<std::filesystem::path> result_files() const;
    std::filesystem::path write_file(const std::string& name, std::string_view bytes) const;

    // The run under way ends (waits up to `ms`).
    bool wait_for_run(int ms = 60000);

    gui::MedicalSummarizerApp& app() { return *app_; }
    gui::Page& page() { return *page_; }
    AppContext& context() { return *context_; }
    FakeProviderServer& server() { return server_; }

    TempDir root;
    // What start() tells the context: an installed program, and the user's documents folder.
    bool installed = false;
    std::filesystem::path documents_dir;
    std::shared_ptr<InMemoryCredentialStore> credentials =
        std::make_shared<InMemoryCredentialStore>();

private:
    FakeProviderServer server_;
    ScopedEnvironment anthropic_url_;
    ScopedEnvironment openai_url_;
    ScopedEnvironment no_proxy_;
    ScopedEnvironment anthropic_key_{"ANTHROPIC_API_KEY", std::nullopt};
    ScopedEnvironment openai_key_{"OPENAI_API_KEY", std::nullopt};
    ScopedEnvironment provider_{"AI_PROVIDER", std::nullopt};
    ScopedEnvironment model_{"AI_MODEL", std::nullopt};
    std::unique_ptr<AppContext> context_;
    std::unique_ptr<gui::Page> page_;
    std::unique_ptr<gui::MedicalSummarizerApp> app_;
};

// The colour a label is drawn in.
QString text_colour(const QWidget* widget);

// Records the status line's text each time a stage starts, and once more when the run ends.
class StatusRecorder {
public:
    explicit StatusRecorder(gui::MedicalSummarizerApp& app);
    QStringList texts;
};

// Sets up what the desktop program sets up (resources, fonts, translation); once per process.
void set_up_gui_tests();

} // namespace qm::test

#pragma once

// What the settings screens' tests share: an application context in a temporary directory with
// a clock the test sets, the window and the application object, and small finders.

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "base/clock.h"
#include "gui/medical_summarizer_app.h"
#include "gui/page.h"
#include "gui/snack_bar.h"
#include "platform/keychain_credential_store.h"
#include "run/app_context.h"
#include "settings/credential_store.h"
#include "test_support.h"

namespace qm::test {

// A clock standing still until the test moves it.
class SettableClock : public Clock {
public:
    std::tm local_time() const override {
        std::tm local{};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = 10;
        return local;
    }
    std::int64_t unix_seconds() const override { return seconds; }

    int year = 2026, month = 12, day = 20;
    std::int64_t seconds = 1766224800;
};

inline bool private_secret_service() {
#ifdef _WIN32
    return true; // the Credential Manager, always there; the service name keeps each test apart
#else
    const char* flag = std::getenv("QM_PRIVATE_SECRET_SERVICE");
    return flag && std::string(flag) == "1";
#endif
}

// The real credential store under a service name of this test alone, or nothing (the test then
// skips; in CI it fails) when no private secret service runs.
inline std::shared_ptr<CredentialStore> private_keychain(const char* test) {
    if (!private_secret_service())
        return nullptr;
    return std::make_shared<KeychainCredentialStore>(
        std::chrono::seconds(10), std::string("Quillmere-gui-test-") + test + "-" +
                                      std::to_string(QCoreApplication::applicationPid()));
}

#define REQUIRE_KEYCHAIN(store)                                                                    \
    do {                                                                                           \
        if (!(store)) {                                                                            \
            if (qEnvironmentVariable("CI") == QLatin1String("true"))                               \
                QFAIL("CI=true but no private secret service: run through "                        \
                      "scripts/with-secret-service");                                              \
            QSKIP("no private secret service; run through scripts/with-secret-service");           \
        }                                                                                          \
    } while (false)

// One window with its application object on a context whose settings live in a temporary
// directory. A settings document and system-wide defaults given as JSON text are written
// before the context starts.
class Window {
public:
    explicit Window(std::shared_ptr<CredentialStore> store, const std::string& settings = "",
                    std::shared_ptr<SettableClock> clock_ = std::make_shared<SettableClock>(),
                    const std::string& system_defaults = "")
        : credentials(std::move(store))
        , clock(std::move(clock_)) {
        if (!settings.empty())
            dir.write("settings/config.json", settings);
        if (!system_defaults.empty())
            dir.write("system-defaults.json", system_defaults);
        AppContextOptions options;
        options.credentials = credentials;
        options.config_dir = dir.path() / "settings";
        options.base_dir = dir.path() / "base";
        std::filesystem::create_directories(*options.base_dir);
        options.load_dotenv = false;
        options.clock = clock;
        options.system_defaults_file = dir.path() / "system-defaults.json";
        context = std::make_unique<AppContext>(options);
        page = std::make_unique<gui::Page>();
        app = std::make_unique<gui::MedicalSummarizerApp>(page.get(), *context);
        page->show();
        settle();
    }
    ~Window() {
        app.reset();
        page.reset();
    }

    template <typename T = QWidget>
    T* find(const char* name) const {
        return page->findChild<T*>(QString::fromLatin1(name));
    }
    QString snack() const {
        gui::SnackBar* bar = page->snack_bar();
        return bar ? bar->message() : QString();
    }
    ConfigManager& store() { return context->config_manager(); }
    // Lets a screen change take effect: controls added to the shown page appear, and the
    // controls of the screen before are deleted.
    void settle() const {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    std::string file_bytes() const {
        const auto path = dir.path() / "settings" / "config.json";
        return std::filesystem::exists(path) ? read_bytes(path) : std::string();
    }

    TempDir dir;
    std::shared_ptr<CredentialStore> credentials;
    std::shared_ptr<SettableClock> clock;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<gui::Page> page;
    std::unique_ptr<gui::MedicalSummarizerApp> app;
};

// Waits until the API settings save under way has ended.
#define WAIT_FOR_SAVE(window)                                                                      \
    QTRY_VERIFY_WITH_TIMEOUT(!(window).app->api_settings_save_under_way(), 30000)

// Selects the item with this data in a drop-down, as the user would.
inline void choose(QComboBox* combo, const QString& data) {
    combo->setCurrentIndex(combo->findData(data));
}

// Replaces a field's text as typed: key by key where the keys are Latin-1, else inserted at
// once as an input method commits it.
inline void type_into(QLineEdit* field, const QString& text) {
    field->clear();
    const bool latin1 =
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (latin1)
        QTest::keyClicks(field, text);
    else
        field->insert(text);
}

// The environment never decides in these tests.
inline void clear_provider_environment() {
    for (const char* name : {"ANTHROPIC_API_KEY", "OPENAI_API_KEY", "AI_PROVIDER", "AI_MODEL"})
        qunsetenv(name);
}

} // namespace qm::test

// Writes pictures of the desktop program's screens: the program as it starts (its own start-up
// code), with its settings in a temporary directory, keys in memory and the providers pointed at
// a local server, driven through its handlers with the sample documents.
//
//   quillmere-screenshots [--dark] OUTPUT_DIR
//
// With --dark the application is first given a dark palette, as a dark desktop theme gives it,
// before the program sets itself up.
//
// Runs on any Qt platform; QT_QPA_PLATFORM=offscreen or xvfb-run need no display. Each picture
// is written twice: NAME.png is the window as the user sees it, NAME_page.png the whole page.
#include <filesystem>
#include <iostream>
#include <string_view>

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "fake_provider_server.h"
#include "gui/desktop_program.h"
#include "gui/medical_summarizer_app.h"
#include "gui/page.h"
#include "gui/suspects_panel.h"
#include "run/app_context.h"
#include "scoped_environment.h"
#include "settings/config_manager.h"
#include "test_support.h"

namespace fs = std::filesystem;
using qm::gui::MedicalSummarizerApp;
using qm::gui::Page;

namespace {

void save(Page& page, const fs::path& output, const std::string& name) {
    // Let deferred deletions and layout requests settle, as they do between two paints.
    QTest::qWait(300);
    const QString base = QString::fromStdString((output / name).string());
    page.grab().save(base + ".png");
    page.content()->grab().save(base + "_page.png");
    if (QWidget* area = page.content()->findChild<QWidget*>("result_container");
        area && area->height() > 0)
        area->grab().save(base + "_result_area.png");
    std::cout << "wrote " << base.toStdString() << ".png (page " << page.content()->height()
              << " px high, scrolls " << page.scroll_area()->verticalScrollBar()->maximum()
              << " px)" << std::endl;
}

bool wait_for_run(MedicalSummarizerApp& app) {
    QDeadlineTimer deadline(120000);
    while (app.run_under_way() && !deadline.hasExpired())
        QTest::qWait(20);
    return !app.run_under_way();
}

QStringList sample_files() {
    const fs::path source = QM_SOURCE_DIR;
    QStringList files;
    for (const fs::path& file :
         {source / "samples/referral_letter.txt", source / "tests/fixtures/reader/pdf/report.PDF",
          source / "tests/fixtures/reader/image/scan.png"})
        files << QString::fromStdString(file.string());
    return files;
}

void drive(Page& page, MedicalSummarizerApp& app, const fs::path& output) {
    save(page, output, "1_main_empty");
    app._on_file_picker_result(sample_files());
    save(page, output, "2_main_files");
    bool suspects_shown = false;
    QObject::connect(&app, &MedicalSummarizerApp::suspects_updated,
                     [&suspects_shown] { suspects_shown = true; });
    app._on_process();
    if (!wait_for_run(app)) {
        std::cerr << "the run did not end\n";
        QCoreApplication::exit(1);
        return;
    }
    QDeadlineTimer deadline(60000);
    while (!suspects_shown && !deadline.hasExpired())
        QTest::qWait(20);
    save(page, output, "3_review");
    // The suspects panel, its first row chosen: the hit is searched and selected in the editor.
    if (app.suspects_panel) {
        if (auto* entry = app.suspects_panel->findChild<QPushButton*>("suspect_entry"))
            entry->click();
        page.scroll_area()->ensureWidgetVisible(app.suspects_panel, 0, 0);
        save(page, output, "3b_review_suspects");
    }
    app.search_field->setText(QStringLiteral("患者"));
    app._on_search();
    save(page, output, "4_review_search");
    app._on_create_summary_after_confirmation();
    if (!wait_for_run(app)) {
        std::cerr << "the generation did not end\n";
        QCoreApplication::exit(1);
        return;
    }
    save(page, output, "5_result_card");

    // The settings screens: the API tab, the custom preset tab with two presets, the editor,
    // and the initial setup screen as a first start shows it.
    app._show_settings_screen(QStringLiteral("api"));
    save(page, output, "6_settings_api");
    // The same tab under OpenAI with an institution's server on the hospital network: the
    // address with its warning of a plain connection, the button that lists its models.
    if (auto* provider = page.content()->findChild<QComboBox*>("provider_dropdown")) {
        provider->setCurrentIndex(provider->findData(QStringLiteral("openai")));
        if (auto* url = page.content()->findChild<QLineEdit*>("openai_base_url_field"))
            url->setText(QStringLiteral("http://192.168.1.20:8000/v1"));
        save(page, output, "6b_settings_openai_server");
    }
    qm::ConfigManager& store = app.context().config_manager();
    store.save_custom_preset("preset_1766224800", "自立支援医療申請用",
                             "自立支援医療の診断書（200~300文字）",
                             "以下の診療記録から、自立支援医療申請用の病状を200~300文字で"
                             "記載してください。\n\n{text}",
                             600, "200~300文字");
    store.save_custom_preset("preset_1766224801", "紹介状返信", "紹介元への返信（1000文字程度）",
                             "以下の記録をもとに紹介元への返信を作成してください。\n\n{text}", 2048,
                             "1000文字程度");
    app.context().presets().reload_custom_presets();
    app._show_settings_screen(QStringLiteral("preset"));
    save(page, output, "7_settings_presets");
    app._show_preset_editor(std::string("preset_1766224800"));
    save(page, output, "8_preset_editor");
    app._show_initial_setup();
    save(page, output, "9_initial_setup");
    page.close();
}

} // namespace

int main(int argc, char** argv) {
    const bool dark = argc == 3 && std::string_view(argv[1]) == "--dark";
    if (argc != 2 && !dark) {
        std::cerr << "usage: quillmere-screenshots [--dark] OUTPUT_DIR\n";
        return 2;
    }
    const fs::path output = fs::absolute(argv[argc - 1]);
    fs::create_directories(output);

    qm::test::TempDir root;
    qm::test::FakeProviderServer server;
    server.add(qm::test::anthropic_message(
        "2023年春頃より抑うつ気分、不眠が出現し、同年6月に当院初診。うつ病と診断し、"
        "薬物療法と休職により症状は改善傾向にある。😊"));
    qm::test::ScopedEnvironment url("ANTHROPIC_BASE_URL", server.base_url());
    qm::test::ScopedEnvironment no_proxy("no_proxy", "127.0.0.1");
    auto credentials = std::make_shared<qm::InMemoryCredentialStore>();
    {
        qm::ConfigManager store(credentials, root.path() / "settings");
        store.save_api_settings(std::string(qm::test::kAnthropicKey), std::nullopt, "anthropic");
    }
    fs::create_directories(root.path() / "base");

    qm::gui::DesktopProgramOptions options;
    options.context_options = [&] {
        qm::AppContextOptions context;
        context.credentials = credentials;
        context.config_dir = root.path() / "settings";
        context.base_dir = root.path() / "base";
        context.load_dotenv = false;
        context.system_defaults_file = root.path() / "system-defaults.json";
        return context;
    };
    if (dark)
        options.desktop_theme = [] {
            QPalette palette(QColor("#353535"), QColor("#353535"));
            palette.setColor(QPalette::WindowText, Qt::white);
            palette.setColor(QPalette::Text, Qt::white);
            palette.setColor(QPalette::ButtonText, Qt::white);
            palette.setColor(QPalette::Base, QColor("#2a2a2a"));
            QApplication::setPalette(palette);
        };
    options.started = [&output](Page& page, MedicalSummarizerApp& app) {
        QTimer::singleShot(200, &app, [&page, &app, output] { drive(page, app, output); });
    };
    return qm::gui::run_desktop_program(argc, argv, options);
}

// Stand-ins for the initial setup and settings screens: they say what the configuration lacks
// and lead back to the main screen.
#include <QLabel>
#include <QPushButton>

#include "gui/medical_summarizer_app.h"
#include "gui/page.h"
#include "gui/palette.h"
#include "gui/widgets_util.h"
#include "run/app_context.h"

namespace qm::gui {

// Clears the page before adding to it, so a repeated call rebuilds the screen instead of stacking
// a second copy under the first. It adds no button: the hint at the bottom asks the user to start
// the program again once the configuration is complete.
void MedicalSummarizerApp::_show_initial_setup() {
    page->clear();
    clear_result_area();
    auto* title = make_label(QStringLiteral("Quillmere"), 28, true, colour::kPrimary);
    title->setObjectName("title");
    page->add(title);
    page->add(make_divider());
    auto* heading = make_label(QStringLiteral("⚙️ 初期設定が必要です"), 18, true);
    heading->setObjectName("setup_heading");
    page->add(heading);
    QStringList lines;
    // Each validation message becomes one bulleted line, so messages A and B give "・A", a line
    // break and "・B". With no messages the label is still added, with empty text.
    for (const std::string& message : context_.config().validate_config())
        lines << QStringLiteral("・") + QString::fromStdString(message);
    auto* missing = make_label(lines.join('\n'), 14, false, colour::kError);
    missing->setObjectName("setup_messages");
    missing->setWordWrap(true);
    missing->setTextInteractionFlags(Qt::TextSelectableByMouse);
    missing->setAccessibleDescription(QStringLiteral("setup_messages"));
    page->add(missing);
    // UTF-16 is QString's own encoding, so a path with Japanese characters arrives here without
    // passing through a narrow system encoding.
    const QString file =
        QString::fromStdU16String(context_.config_manager().config_file().u16string());
    auto* hint = make_label(
        QStringLiteral("設定ファイル: %1\nAPIキーは環境変数 ANTHROPIC_API_KEY または "
                       "OPENAI_API_KEY（.env ファイルも可）でも設定できます。設定後にプログラムを"
                       "起動し直してください。")
            .arg(file),
        12, false, colour::kCount);
    hint->setObjectName("setup_hint");
    hint->setWordWrap(true);
    page->add(hint);
    page->refresh();
}

// The argument is ignored, so callers that ask for the "preset" tab get this same screen. While a
// run is under way the call returns before the page is touched.
void MedicalSummarizerApp::_show_settings_screen(const QString&) {
    if (run_under_way())
        return;
    page->clear();
    clear_result_area();
    auto* title = make_label(QStringLiteral("⚙️ 設定"), 28, true, colour::kPrimary);
    title->setObjectName("title");
    page->add(title);
    page->add(make_divider());
    auto* note =
        make_label(QStringLiteral("設定画面は準備中です。"), 14, false, colour::kSecondary);
    note->setObjectName("settings_note");
    page->add(note);
    auto* back = make_raised_button(QStringLiteral("戻る"), "arrow_back", colour::kLightBlue,
                                    colour::kPrimary);
    back->setObjectName("back_button");
    connect(back, &QPushButton::clicked, this, [this] { _build_ui(); });
    page->add(back);
    page->refresh();
}

} // namespace qm::gui

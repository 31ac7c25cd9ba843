// Under a dark desktop palette (set before the program sets itself up, as a desktop theme does)
// every text of every screen stays readable against what is drawn behind it.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "gui/palette.h"
#include "gui_test_support.h"

using qm::test::DesktopHarness;
namespace fs = std::filesystem;

namespace {

// The palette a dark desktop theme gives an application (Fusion's dark colours).
QPalette dark_palette() {
    // This constructor derives the other roles from the button and window colours; the calls below
    // then replace those that matter for text.
    QPalette palette(QColor("#353535"), QColor("#353535"));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Base, QColor("#2a2a2a"));
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 128));
    return palette;
}

// Relative luminance of an sRGB colour: each channel is made linear, then weighted. The weights
// add up to 1, so black gives 0 and white 1.
double luminance(const QColor& colour) {
    auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

// The ratio does not depend on the order of the arguments. It runs from 1 for equal colours to 21
// for black and white (1.05 / 0.05); white on #353535 gives about 12.3.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour most of the rectangle shows: what the text is drawn on.
QColor background_in(const QImage& image, const QRect& rect) {
    QHash<QRgb, int> counts;
    // Clipped because a widget may reach past the image, where there are no pixels to read.
    // bottom() and right() are inclusive, hence the <= in the loops.
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

struct Shown {
    QWidget* widget;
    QString text;
    QColor colour;
};

// The texts on the page and the colour each is drawn in.
QList<Shown> texts_of(QWidget* page) {
    QList<Shown> shown;
    for (QWidget* widget : page->findChildren<QWidget*>()) {
        // Disabled controls are left out along with hidden ones and those without width, so their
        // colours are not judged.
        if (!widget->isVisibleTo(page) || !widget->isEnabled() || widget->width() == 0)
            continue;
        // Styling can change a widget's palette when it is polished, so this comes before the
        // palette is read.
        widget->ensurePolished();
        const QPalette& palette = widget->palette();
        // Each kind of control draws its text with a different palette role. An empty line edit is
        // listed with its placeholder and that colour, while labels and buttons without text are
        // skipped.
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty())
            shown << Shown{widget, label->text(), palette.color(QPalette::WindowText)};
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            shown << Shown{
                widget, edit->text().isEmpty() ? edit->placeholderText() : edit->text(),
                palette.color(edit->text().isEmpty() ? QPalette::PlaceholderText : QPalette::Text)};
        else if (auto* editor = qobject_cast<QPlainTextEdit*>(widget))
            shown << Shown{widget, editor->toPlainText().left(20), palette.color(QPalette::Text)};
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            shown << Shown{widget, combo->currentText(), palette.color(QPalette::ButtonText)};
        else if (auto* box = qobject_cast<QCheckBox*>(widget))
            shown << Shown{widget, box->text(), palette.color(QPalette::WindowText)};
        else if (auto* button = qobject_cast<QPushButton*>(widget);
                 button && !button->text().isEmpty())
            shown << Shown{widget, button->text(), palette.color(QPalette::ButtonText)};
    }
    return shown;
}

} // namespace

class DarkPaletteTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before the test slots. The dark palette must be in place first, or the
    // program's setup would not meet it.
    void initTestCase() {
        QApplication::setPalette(dark_palette());
        qm::test::set_up_gui_tests();
    }
    void everyScreenReads();

private:
    void check(DesktopHarness& harness, const char* screen);
};

void DarkPaletteTest::check(DesktopHarness& harness, const char* screen) {
    // Runs the event loop so that the new screen is laid out and drawn before it is grabbed.
    QTest::qWait(50);
    QWidget* page = harness.page().content();
    const QImage image = page->grab().toImage();
    const QList<Shown> shown = texts_of(page);
    // A screen with hardly any text would pass the loop without testing much. A failure returns
    // from check() only, so the caller goes on to the next screen.
    QVERIFY2(shown.size() > 5, screen);
    for (const Shown& text : shown) {
        // The grey of an empty list's placeholder text is lighter on purpose.
        if (text.colour == QColor(qm::gui::colour::kPlaceholder))
            continue;
        // Moves the widget's rectangle into the page's coordinates, which are those of the grabbed
        // image.
        const QRect rect(text.widget->mapTo(page, QPoint()), text.widget->size());
        const QColor behind = background_in(image, rect);
        const double ratio = contrast(text.colour, behind);
        QVERIFY2(ratio >= 3.0,
                 qPrintable(QStringLiteral("%1: \"%2\" (%3) %4 on %5: %6")
                                .arg(QString::fromLatin1(screen), text.text,
                                     text.widget->objectName(), text.colour.name(), behind.name())
                                .arg(ratio, 0, 'f', 2)));
    }
}

void DarkPaletteTest::everyScreenReads() {
    DesktopHarness harness;
    harness.server().add(
        qm::test::anthropic_message("うつ病。2023年春頃より抑うつ気分が出現した。"));
    // Selects Anthropic, which is why the queued reply is an Anthropic message; it must come
    // before start().
    harness.configure();
    harness.start();
    auto& app = harness.app();
    const fs::path letter = harness.write_file("紹介状.txt", qm::test::kLetter);
    app._on_file_picker_result(QStringList{QString::fromStdString(letter.string())});
    check(harness, "main screen");
    app._on_process();
    QVERIFY(harness.wait_for_run());
    // Fills the field so that its typed text is measured, not its placeholder.
    app.search_field->setText(QStringLiteral("患者"));
    check(harness, "review screen");
    app._on_create_summary_after_confirmation();
    QVERIFY(harness.wait_for_run());
    check(harness, "result card");
    app._show_settings_screen(QStringLiteral("api"));
    check(harness, "API settings");
    // Stored before the next two screens open, so that the list has an entry and the editor finds
    // preset_1.
    harness.context().config_manager().save_custom_preset("preset_1", "紹介状返信", "返信用",
                                                          "{text}", 600, "");
    app._show_settings_screen(QStringLiteral("preset"));
    check(harness, "custom presets");
    app._show_preset_editor(std::string("preset_1"));
    check(harness, "preset editor");
    app._show_initial_setup();
    check(harness, "initial setup");
}

// Creates the QApplication before the test object, so initTestCase() can set its palette. The
// class is declared in a source file, so its moc output is included below.
QTEST_MAIN(DarkPaletteTest)
#include "test_dark_palette.moc"

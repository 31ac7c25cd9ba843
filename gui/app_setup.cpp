#include "gui/app_setup.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

#include "base/app_paths.h"
#include "gui/accessibility.h"
#include "gui/material_icon.h"
#include "gui/palette.h"

// The resources live in this static library; their registration must be referenced.
static void init_resources() {
    Q_INIT_RESOURCE(quillmere_gui);
}

namespace qm::gui {

namespace {

// Japanese families first: the first one installed decides the forms of the kanji. The emoji
// fonts follow so emoji in the texts are drawn in colour.
const QStringList kFamilies = {
    "Noto Sans CJK JP", "Hiragino Sans",    "Hiragino Kaku Gothic ProN", "Yu Gothic UI",
    "Meiryo",           "Noto Color Emoji", "Apple Color Emoji",         "Segoe UI Emoji",
};

// A packaged build carries its fonts in "fonts" below the packaged resources, for machines
// that have no Japanese or emoji fonts installed.
void register_packaged_fonts() {
    const auto base = packaged_resource_dir(
        std::filesystem::path(QCoreApplication::applicationFilePath().toStdU16String()));
    if (base.empty())
        return;
    const QDir fonts(QString::fromStdU16String((base / "fonts").u16string()));
    for (const QString& name : fonts.entryList({"*.ttf", "*.ttc", "*.otf"}, QDir::Files))
        QFontDatabase::addApplicationFont(fonts.filePath(name));
}

} // namespace

QPalette screens_palette() {
    const QColor window(colour::kPageWindow);
    const QColor text(colour::kPageText);
    QPalette palette(window, window);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Base, QColor(colour::kWhite));
        palette.setColor(group, QPalette::AlternateBase, window);
        palette.setColor(group, QPalette::Highlight, QColor(colour::kPageHighlight));
        palette.setColor(group, QPalette::HighlightedText, QColor(colour::kWhite));
        palette.setColor(group, QPalette::ToolTipBase, QColor(colour::kWhite));
        palette.setColor(group, QPalette::ToolTipText, text);
        QColor hint = text;
        hint.setAlpha(128);
        palette.setColor(group, QPalette::PlaceholderText, hint);
        palette.setColor(group, QPalette::Link, QColor(colour::kPrimary));
    }
    const QColor disabled(colour::kDisabledText);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    return palette;
}

void set_up_application(QApplication& application) {
    init_resources();
    register_material_icon_font();
    install_accessibility();
    register_packaged_fonts();

    // Also replaces the palette a dark desktop theme gave the application (and keeps it when
    // the theme changes later: an application palette set here is not overridden).
    QApplication::setPalette(screens_palette());

    QFont font = QApplication::font();
    QStringList families;
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : kFamilies) {
        if (installed.contains(family))
            families << family;
    }
    if (!families.isEmpty()) {
        font.setFamilies(families);
        font.setPixelSize(14);
        QApplication::setFont(font);
    }

    auto* translator = new QTranslator(&application);
    if (translator->load(QLocale(QLocale::Japanese, QLocale::Japan), "qtbase", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace qm::gui

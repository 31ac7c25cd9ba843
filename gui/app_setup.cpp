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
#include "gui/material_icon.h"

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

void set_up_application(QApplication& application) {
    init_resources();
    register_material_icon_font();
    register_packaged_fonts();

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

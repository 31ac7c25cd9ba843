/*
 * Turns icon names into painted icons or label text. A name is looked up in a table to get a code
 * point, which becomes a short string; that string is painted into pixmaps for a QIcon or set as a
 * label's text. Both routes read the font family from one shared string that registration may
 * replace, so an icon painted before registration is not redrawn with the new family.
 */
#include "gui/material_icon.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QTextStream>

#include "gui/palette.h"

namespace qm::gui {

namespace {

constexpr const char* kFontResource = ":/quillmere/fonts/MaterialIcons-Regular.ttf";
constexpr const char* kCodePointsResource = ":/quillmere/fonts/material_icons_codepoints.txt";

// The name table, read once from the resources; it never changes afterwards.
const QHash<QString, char32_t>& code_points() {
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> names;
        QFile file(kCodePointsResource);
        // If the resource can't be opened, the empty table is kept for the life of the process and
        // every lookup gives 0.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return names;
        QTextStream in(&file);
        QString name;
        QString hex;
        while (!in.atEnd()) {
            in >> name >> hex;
            bool ok = false;
            const uint value = hex.toUInt(&ok, 16);
            // A line "close e5cd" stores 0xE5CD under "close". The line break after the last pair
            // can cause one more pass with empty strings; toUInt fails on those, so nothing is
            // stored.
            if (ok && !name.isEmpty())
                names.insert(name, static_cast<char32_t>(value));
        }
        return names;
    }();
    return table;
}

QString glyph(const QString& name) {
    const char32_t point = material_icon_code_point(name);
    return point == 0 ? QString() : QString::fromUcs4(&point, 1);
}

QFont icon_font(int pixel_size) {
    QFont font(material_icon_family());
    font.setPixelSize(pixel_size);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QPixmap draw(const QString& text, const QColor& colour, int pixel_size, qreal ratio) {
    // At size 24 and ratio 2 this allocates 48 x 48 device pixels; the ratio set next lets the
    // painting below keep using 24 x 24 coordinates.
    QPixmap pixmap(QSize(pixel_size, pixel_size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(icon_font(pixel_size));
    painter.setPen(colour);
    painter.drawText(QRect(0, 0, pixel_size, pixel_size), Qt::AlignCenter, text);
    return pixmap;
}

QString& family_name() {
    static QString family = QStringLiteral("Material Icons");
    return family;
}

} // namespace

bool register_material_icon_font() {
    // The static makes the font load once; later calls reuse the first id, even a failed one.
    static const int id = QFontDatabase::addApplicationFont(kFontResource);
    if (id < 0)
        return false;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty())
        family_name() = families.front();
    return true;
}

QString material_icon_family() {
    return family_name();
}

char32_t material_icon_code_point(const QString& name) {
    return code_points().value(name, 0);
}

QIcon material_icon(const QString& name, const QColor& colour, int pixel_size) {
    const QString text = glyph(name);
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        icon.addPixmap(draw(text, colour, pixel_size, ratio), QIcon::Normal);
        // With its own disabled pixmap, the icon doesn't depend on the style to grey the normal
        // one.
        icon.addPixmap(draw(text, QColor(colour::kDisabledText), pixel_size, ratio),
                       QIcon::Disabled);
    }
    return icon;
}

MaterialIconLabel::MaterialIconLabel(const QString& name, int pixel_size, const QColor& colour,
                                     QWidget* parent)
    : QLabel(parent)
    , name_(name) {
    setFont(icon_font(pixel_size));
    setText(glyph(name));
    setTextFormat(Qt::PlainText);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colour);
    setPalette(palette);
    setFixedSize(pixel_size, pixel_size);
    setAlignment(Qt::AlignCenter);
    // A decoration: screen readers read the text beside it instead.
    setAccessibleName(QString());
}

} // namespace qm::gui

#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QString>

namespace qm::gui {

// Icons by their Material Design names, drawn from the Material Icons font embedded in the
// program's resources. register_material_icon_font() must run once after the application
// object exists; an unknown name draws nothing.

bool register_material_icon_font();
QString material_icon_family();
// The code point of the named icon, or 0 when the font has no such name.
char32_t material_icon_code_point(const QString& name);

// An icon for buttons: the glyph in `colour`, and greyed in the disabled mode.
QIcon material_icon(const QString& name, const QColor& colour, int pixel_size = 24);

// A stand-alone icon: the glyph as a label in the icon font.
class MaterialIconLabel : public QLabel {
    Q_OBJECT
public:
    MaterialIconLabel(const QString& name, int pixel_size, const QColor& colour,
                      QWidget* parent = nullptr);
    const QString& icon_name() const { return name_; }

private:
    QString name_;
};

} // namespace qm::gui

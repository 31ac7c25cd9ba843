#pragma once

#include <QCheckBox>
#include <QColor>

namespace qm::gui {

// An on/off switch with its label to the right: a rounded track with a round knob, the track
// in the given colour when on. Behaves as a check box for the keyboard and screen readers.
class ToggleSwitch : public QCheckBox {
    Q_OBJECT
public:
    ToggleSwitch(const QString& label, const QColor& on_colour, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QColor on_colour_;
};

} // namespace qm::gui

/*
 * Presents chosen push buttons to assistive technology as page tabs, and the widget holding them
 * as a tab list. Widgets are marked with a dynamic property, and the factory reads the mark when
 * Qt asks for an accessible interface, so install_accessibility has to run for the marks to have
 * an effect. Any interface cached before the marking is discarded. Changes of the active tab are
 * announced separately, by the caller.
 */
#include "gui/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPushButton>

namespace qm::gui {

namespace {

constexpr const char* kTabProperty = "qm_tab";
constexpr const char* kTabListProperty = "qm_tab_list";

// A tab button: role page tab; selected (not checked) while active; pressing it switches.
class TabAccessible : public QAccessibleWidget {
public:
    explicit TabAccessible(QPushButton* button)
        : QAccessibleWidget(button, QAccessible::PageTab) {}

    QString text(QAccessible::Text which) const override {
        if (which == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? button()->text() : name;
        }
        return QAccessibleWidget::text(which);
    }

    // The button's checked state is the only source of "selected", so the button must be checkable
    // for a tab ever to be reported as active.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = false;
        state.checked = false;
        state.selectable = true;
        state.selected = button()->isChecked();
        return state;
    }

    QStringList actionNames() const override {
        return button()->isEnabled() ? QStringList{pressAction()} : QStringList();
    }

    // Tests enabled again, since a client may act on a list of actions it fetched earlier.
    void doAction(const QString& name) override {
        if (name == pressAction() && button()->isEnabled())
            button()->click();
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // The cast holds because the constructor accepts nothing but a QPushButton.
    QPushButton* button() const { return static_cast<QPushButton*>(widget()); }
};

// Null means "not ours" and lets Qt go on to its other factories. An unset property reads as
// false, so unmarked widgets end there.
QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    if (widget->property(kTabProperty).toBool())
        if (auto* button = qobject_cast<QPushButton*>(widget))
            return new TabAccessible(button);
    if (widget->property(kTabListProperty).toBool())
        return new QAccessibleWidget(widget, QAccessible::PageTabList);
    return nullptr;
}

} // namespace

void install_accessibility() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(factory);
}

namespace {
// An interface made before the property was set (building a widget announces its name and
// state, which makes one) is dropped, so the next query goes through the factory.
void forget_interface(QWidget* widget) {
    // The query creates an interface if none is cached, so after the deletion there is none in
    // either case.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}
} // namespace

void make_tab(QPushButton* button) {
    button->setProperty(kTabProperty, true);
    forget_interface(button);
}

void make_tab_list(QWidget* row) {
    row->setProperty(kTabListProperty, true);
    forget_interface(row);
}

void announce_tab_state(QPushButton* button) {
    // These flags say which states changed, not their new values: selected is true for a tab being
    // left as well. Listeners read the value through state(), so call this after the checked state
    // has changed.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(button, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace qm::gui

#pragma once

class QPushButton;
class QWidget;

namespace qm::gui {

// How the screens' own controls show themselves to assistive technology (AT-SPI, UIA).
// install_accessibility() must run once after the application object exists.
void install_accessibility();

// A raised button that acts as a tab of a row of tabs: exposed as a page tab, selected while
// active, its one action switching to its tab (a click). The row is exposed as a tab list.
void make_tab(QPushButton* button);
void make_tab_list(QWidget* row);
// Tells assistive technology that the tab's selection changed.
void announce_tab_state(QPushButton* button);

} // namespace qm::gui

#pragma once

#include <QPalette>

class QApplication;

namespace qm::gui {

// What the desktop program sets up once its QApplication exists: the embedded icon font, a
// Japanese font family first (so kanji take their Japanese forms) with the emoji font after
// it, and Qt's Japanese translation for the standard dialogs and buttons.
void set_up_application(QApplication& application);

// The palette the screens are drawn in, whatever the desktop's: light, with dark text. The
// screens' colours (blue titles, red errors, grey status lines, light cards and fields) are
// chosen for a light page; on a dark one they would fall below a readable contrast.
QPalette screens_palette();

} // namespace qm::gui

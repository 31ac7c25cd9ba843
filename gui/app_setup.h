#pragma once

class QApplication;

namespace qm::gui {

// What the desktop program sets up once its QApplication exists: the embedded icon font, a
// Japanese font family first (so kanji take their Japanese forms) with the emoji font after
// it, and Qt's Japanese translation for the standard dialogs and buttons.
void set_up_application(QApplication& application);

} // namespace qm::gui

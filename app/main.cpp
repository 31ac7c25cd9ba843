#include "base/core_dumps.h"
#include "gui/desktop_program.h"

int main(int argc, char** argv) {
    // Before anything holds a key or a document.
    qm::turn_off_core_dumps();
    return qm::gui::run_desktop_program(argc, argv);
}

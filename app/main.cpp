#include "gui/desktop_program.h"

int main(int argc, char** argv) {
    return qm::gui::run_desktop_program(argc, argv);
}

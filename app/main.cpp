#include <cstring>
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "base/core_dumps.h"
#include "gui/desktop_program.h"
#include "quillmere_version.h"

int main(int argc, char** argv) {
    // Before anything holds a key or a document.
    qm::turn_off_core_dumps();
    // --version and --help answer on the terminal, before anything needs a display; every other
    // argument is Qt's (such as -platform offscreen).
#ifdef _WIN32
    // Line feeds as they are written, as quillmere-cli writes them.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << "quillmere " << QM_VERSION << '\n';
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << "usage: quillmere [--version | --help]\n"
                         "Opens the Quillmere window. Qt's options (such as -platform offscreen) "
                         "are accepted.\n";
            return 0;
        }
    }
    return qm::gui::run_desktop_program(argc, argv);
}

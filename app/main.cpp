#include <cstring>
#include <iostream>
#include <vector>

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
#ifdef _WIN32
    // Text is drawn with FreeType, from the fonts the program carries: Windows' own font engine
    // (GDI) fails on the colour emoji font (under Wine it crashed on the main screen's headings).
    // A -platform of the user's own stays as it is.
    bool platform_given = false;
    for (int i = 1; i < argc; ++i)
        platform_given = platform_given || std::strcmp(argv[i], "-platform") == 0;
    if (!platform_given) {
        static char platform_option[] = "-platform";
        static char platform_value[] = "windows:fontengine=freetype";
        std::vector<char*> arguments(argv, argv + argc);
        arguments.push_back(platform_option);
        arguments.push_back(platform_value);
        arguments.push_back(nullptr);
        int count = argc + 2;
        return qm::gui::run_desktop_program(count, arguments.data());
    }
#endif
    return qm::gui::run_desktop_program(argc, argv);
}

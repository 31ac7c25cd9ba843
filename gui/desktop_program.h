#pragma once

#include <functional>

#include "run/app_context.h"

namespace qm::gui {

class MedicalSummarizerApp;
class Page;

// What a caller of the desktop program may replace; the defaults are the program's own.
struct DesktopProgramOptions {
    // The application context's options; default: the system credential store, the per-user
    // settings directory, the executable's directory as base.
    std::function<AppContextOptions()> context_options;
    // Called once Qt's application object exists, before the program sets itself up: what a
    // desktop theme does to the application (a palette, a style).
    std::function<void()> desktop_theme;
    // Called once the window is shown, before the event loop runs.
    std::function<void(Page&, MedicalSummarizerApp&)> started;
};

// The desktop program: Qt's application object, the application context (.env, settings store,
// configuration snapshot, output directory, template registry), the window and its first
// screen; then the event loop. Returns the exit status. Closing the window during a run stops
// the run; the process ends within two seconds even when the run does not stop in time.
int run_desktop_program(int& argc, char** argv, DesktopProgramOptions options = {});

} // namespace qm::gui

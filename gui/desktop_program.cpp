#include "gui/desktop_program.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include <QApplication>
#include <QMessageBox>

#include "gui/app_setup.h"
#include "gui/medical_summarizer_app.h"
#include "gui/page.h"
#include "platform/keychain_credential_store.h"
#include "platform/user_folders.h"

namespace qm::gui {

int run_desktop_program(int& argc, char** argv, DesktopProgramOptions options) {
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quillmere");
    if (options.desktop_theme)
        options.desktop_theme();
    set_up_application(application);

    // The credential store on QtKeychain needs the application object: it comes first.
    AppContextOptions context_options;
    if (options.context_options) {
        context_options = options.context_options();
    } else {
        context_options.credentials = std::make_shared<KeychainCredentialStore>();
        context_options.documents_dir = user_documents_dir();
    }
    std::unique_ptr<AppContext> context;
    try {
        context = std::make_unique<AppContext>(std::move(context_options));
    } catch (const std::exception& e) {
        std::cout << "起動エラー: " << e.what() << std::endl;
        QMessageBox::critical(nullptr, "Quillmere", QString::fromUtf8(e.what()));
        return 1;
    }

    Page page;
    MedicalSummarizerApp app(&page, *context);
    page.show();
    if (options.started)
        options.started(page, app);
    const int status = QApplication::exec();

    // The window closed: the run under way was told to stop. When it has not ended yet
    // (a recognition step that cannot be interrupted), leave without waiting for it: nothing
    // is saved at exit, and a result file is only ever written whole.
    if (!app.stop_run(std::chrono::milliseconds(300))) {
        std::fflush(stdout);
        std::_Exit(status);
    }
    return status;
}

} // namespace qm::gui

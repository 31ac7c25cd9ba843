/*
 * Asks Qt for the documents folder and converts the answer through UTF-16, which keeps non-ASCII
 * folder names intact.
 */
#include "platform/user_folders.h"

#include <QStandardPaths>
#include <QString>

namespace qm {

std::filesystem::path user_documents_dir() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        return {};
    return std::filesystem::path(folder.toStdU16String());
}

} // namespace qm

#pragma once

#include <filesystem>

namespace qm {

// The user's documents folder as the desktop names it (XDG_DOCUMENTS_DIR of user-dirs.dirs on
// Linux, the Documents known folder on Windows, ~/Documents on macOS); empty when the system
// names none. The folder may not exist yet.
std::filesystem::path user_documents_dir();

} // namespace qm

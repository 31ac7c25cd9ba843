#pragma once

#include <filesystem>

namespace qm {

// Path of the running executable (empty when the system cannot tell).
std::filesystem::path executable_path();

// The application base directory: the directory that holds the executable.
std::filesystem::path application_base_dir();

// The packaged resources of a program running from `executable`: the one lookup that the
// reader (OCR engine and data), the review (the morphological dictionary) and the window (fonts,
// icon) share.
//
// A packaged build is recognised by the marker file "quillmere.packaged" in the executable's
// directory; the packaging step writes it next to the program, a development build has none.
// The packaging provides a directory of packaged resources only as a macOS application bundle:
// for an executable in "<name>.app/Contents/MacOS" it is "<name>.app/Contents/Resources".
inline constexpr const char* kPackagedMarker = "quillmere.packaged";

// Whether the executable's directory holds the packaging marker.
bool is_packaged(const std::filesystem::path& executable);

// "<name>.app/Contents/Resources" for an executable in "<name>.app/Contents/MacOS", whether or
// not the build is packaged; empty for any other executable.
std::filesystem::path bundle_resource_dir(const std::filesystem::path& executable);

// The base directory of the packaged resources: the bundle's Resources directory when there is
// one, otherwise the executable's directory; empty when the build is not packaged.
std::filesystem::path packaged_resource_dir(const std::filesystem::path& executable);

// Where the resource file `relative` is for a program running from `executable`: below the
// packaged resources in a packaged build; in a system installation (the executable in
// "<prefix>/bin") "<prefix>/share/quillmere/<relative>" when that file exists; otherwise below
// the current directory (a development build run from the source tree).
std::filesystem::path resource_file(const std::filesystem::path& executable,
                                    const std::filesystem::path& relative);

// Whether a program running from `executable` is installed in the system, rather than run from
// its build folder or from a portable folder that keeps its files beside it: the system layout
// (the executable in "<prefix>/bin" with the folder "<prefix>/share/quillmere"), a packaged
// macOS application bundle, or a folder an installer set up (its uninstaller "uninstall.exe" beside
// the program). An installed program never writes beside itself.
bool is_installed(const std::filesystem::path& executable);

} // namespace qm

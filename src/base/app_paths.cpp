/*
 * Finds the running executable and works out from a path where its resources are and whether it is
 * installed. executable_path asks the system; the lookups take the path as an argument and judge
 * it by directory names and files on disk. Their existence checks pass an error_code, so a check
 * that fails counts as "not there" instead of throwing.
 */
#include "base/app_paths.h"

#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#include <vector>
#endif

namespace qm {

std::filesystem::path executable_path() {
#if defined(_WIN32)
    wchar_t buffer[32768];
    DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    return n ? std::filesystem::path(std::wstring(buffer, n)) : std::filesystem::path();
#elif defined(__APPLE__)
    uint32_t size = 0;
    // With size 0 this call only stores the buffer size needed.
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buffer(size);
    if (_NSGetExecutablePath(buffer.data(), &size) != 0)
        return {};
    std::error_code ec;
    auto path = std::filesystem::canonical(buffer.data(), ec);
    // canonical resolves symbolic links; if it fails, the path is used as the system gave it.
    return ec ? std::filesystem::path(buffer.data()) : path;
#else
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
#endif
}

std::filesystem::path application_base_dir() {
    return executable_path().parent_path();
}

bool is_packaged(const std::filesystem::path& executable) {
    std::error_code ec;
    return !executable.empty() &&
           std::filesystem::is_regular_file(executable.parent_path() / kPackagedMarker, ec);
}

std::filesystem::path bundle_resource_dir(const std::filesystem::path& executable) {
    const auto macos = executable.parent_path();
    const auto contents = macos.parent_path();
    if (macos.filename() == "MacOS" && contents.filename() == "Contents" &&
        contents.parent_path().extension() == ".app")
        return contents / "Resources";
    return {};
}

std::filesystem::path packaged_resource_dir(const std::filesystem::path& executable) {
    if (!is_packaged(executable))
        return {};
    const auto resources = bundle_resource_dir(executable);
    return resources.empty() ? executable.parent_path() : resources;
}

std::filesystem::path resource_file(const std::filesystem::path& executable,
                                    const std::filesystem::path& relative) {
    // A packaged build gets its path without a check that the file exists, and the other places
    // are not tried.
    if (const auto packaged = packaged_resource_dir(executable); !packaged.empty())
        return packaged / relative;
    std::error_code ec;
    const auto executable_dir = executable.parent_path();
    if (executable_dir.filename() == "bin") {
        const auto installed = executable_dir.parent_path() / "share" / "quillmere" / relative;
        if (std::filesystem::exists(installed, ec))
            return installed;
    }
    return std::filesystem::absolute(std::filesystem::current_path(ec)) / relative;
}

bool is_installed(const std::filesystem::path& executable) {
    // An empty path has an empty parent, and the last check would then look for "uninstall.exe" in
    // the current directory.
    if (executable.empty())
        return false;
    std::error_code ec;
    const auto directory = executable.parent_path();
    if (directory.filename() == "bin" &&
        std::filesystem::is_directory(directory.parent_path() / "share" / "quillmere", ec))
        return true;
    // The marker is required too: an application bundle without it does not count as installed by
    // this check.
    if (is_packaged(executable) && !bundle_resource_dir(executable).empty())
        return true;
    return std::filesystem::is_regular_file(directory / "uninstall.exe", ec);
}

} // namespace qm

#include "base/module.h"

#include <cstring>

#include "base/app_paths.h"
#include "base/errors.h"
#include "quillmere_version.h"

#if QM_LOAD_MODULES
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#endif

namespace qm {

#if QM_LOAD_MODULES

namespace {

using Entry = const ModuleTable* (*)();

#ifdef _WIN32
// The DLL beside the program (the default search order of LoadLibrary looks there first).
Entry load_entry(const std::string& name, std::string& reason) {
    const std::string file = "quillmere_" + name + ".dll";
    HMODULE module = LoadLibraryA(file.c_str());
    if (!module) {
        reason = file + " (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    const std::string symbol = "quillmere_" + name + "_module";
    auto entry = reinterpret_cast<Entry>(GetProcAddress(module, symbol.c_str()));
    if (!entry)
        reason = file + ": " + symbol + " (error " + std::to_string(GetLastError()) + ")";
    return entry;
}
#else
// The directory of the modules of a program running from `executable`: lib/ beside it in a
// packaged folder, <prefix>/<libdir>/quillmere for a program installed in <prefix>/bin, the
// build's modules/ directory otherwise (a program of the build tree). The modules are opened by
// their full path, so the programs carry no run path for them.
std::string module_directory(const std::string& executable) {
    const std::size_t slash = executable.rfind('/');
    if (slash == std::string::npos)
        return QM_BUILD_MODULE_DIR;
    const std::string directory = executable.substr(0, slash);
    struct stat info {};
    if (::stat((directory + "/" + kPackagedMarker).c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return directory + "/lib";
    const std::size_t parent = directory.rfind('/');
    if (parent != std::string::npos && directory.compare(parent, std::string::npos, "/bin") == 0) {
        const std::string installed = directory.substr(0, parent) + "/" + QM_INSTALLED_MODULE_DIR;
        if (::stat(installed.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return installed;
    }
    return QM_BUILD_MODULE_DIR;
}

// The running program's path, empty when the system cannot tell.
std::string program_path() {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    return n > 0 && static_cast<std::size_t>(n) < sizeof buffer
               ? std::string(buffer, static_cast<std::size_t>(n))
               : std::string();
}

Entry load_entry(const std::string& name, std::string& reason) {
    const std::string file = module_directory(program_path()) + "/libquillmere_" + name + ".so";
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* error = dlerror();
        reason = error ? error : file;
        return nullptr;
    }
    const std::string symbol = "quillmere_" + name + "_module";
    auto entry = reinterpret_cast<Entry>(dlsym(module, symbol.c_str()));
    if (!entry) {
        const char* error = dlerror();
        reason = error ? error : file + ": " + symbol;
    }
    return entry;
}
#endif

} // namespace

const ModuleTable& open_module(const std::string& name, std::size_t table_size) {
    std::string reason;
    const Entry entry = load_entry(name, reason);
    if (!entry)
        throw Error("モジュールを読み込めません: " + reason);
    const ModuleTable* table = entry();
    if (!table || table->size != table_size || !table->version ||
        std::strcmp(table->version, QM_VERSION) != 0)
        throw Error("モジュールの版が合いません: " + name + " (" +
                    (table && table->version ? table->version : "?") + ", 本体 " + QM_VERSION +
                    ")");
    return *table;
}

#else

const ModuleTable& open_module(const std::string& name, std::size_t) {
    throw Error("モジュールを読み込めません: " + name);
}

#endif

} // namespace qm

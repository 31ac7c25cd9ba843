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

#include <filesystem>
#include <system_error>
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
std::filesystem::path module_directory(const std::filesystem::path& executable) {
    const auto directory = executable.parent_path();
    if (is_packaged(executable))
        return directory / "lib";
    std::error_code ec;
    if (directory.filename() == "bin") {
        const auto installed = directory.parent_path() / QM_INSTALLED_MODULE_DIR;
        if (std::filesystem::is_directory(installed, ec))
            return installed;
    }
    return QM_BUILD_MODULE_DIR;
}

Entry load_entry(const std::string& name, std::string& reason) {
    const std::string file =
        (module_directory(executable_path()) / ("libquillmere_" + name + ".so")).string();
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

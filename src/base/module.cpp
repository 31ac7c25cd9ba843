#include "base/module.h"

#include <cstring>

#include "base/errors.h"
#include "quillmere_version.h"

#if QM_LOAD_MODULES
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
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
// A bare file name: the loader searches the run path of the program (its private library
// directory) as it does for the program's own libraries.
Entry load_entry(const std::string& name, std::string& reason) {
    const std::string file = "libquillmere_" + name + ".so";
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

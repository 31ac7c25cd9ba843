#pragma once

#include <cstddef>
#include <string>

// The program's own modules: the parts that bring large libraries (OCR, PDF, morphological
// analysis, HTTP, the system's credential store) are built as modules where the platform can
// load them, and opened on first use, so a command that needs none of them starts without
// loading those libraries at all.
//
// A module exports one function, `const ModuleTable* quillmere_<name>_module()`, that returns the
// header of its table of entry points (a standard-layout struct whose first member is that
// header, see ModuleTable); every entry function has that one type, as the loader calls it.
// Where modules are not built (QM_LOAD_MODULES off: a static or plain build, or a platform
// without a loader), the same function is linked into the program and QM_MODULE_TABLE calls it
// directly.

namespace qm {

// The first member of every module's table: how a module built from other sources is told
// apart before any entry of it is called.
struct ModuleTable {
    std::size_t size;
    const char* version;
};

// Opens the module `name` ("ocr" opens libquillmere_ocr.so, quillmere_ocr.dll on Windows) and
// returns its table, checked to be `table_size` bytes from this version of the program. The
// module is opened by its full path in the program's module directory (lib/ beside the program
// in a packaged folder, the private library directory <prefix>/<libdir>/quillmere for a program
// installed in <prefix>/bin, the build's modules/ directory otherwise; beside the program on
// Windows) and stays loaded. Throws qm::Error naming the module and the loader's
// reason when it cannot be opened or does not match.
const ModuleTable& open_module(const std::string& name, std::size_t table_size);

} // namespace qm

// Marks a module's entry function, the one symbol a module exports.
#ifdef _WIN32
#define QM_MODULE_EXPORT __declspec(dllexport)
#else
#define QM_MODULE_EXPORT __attribute__((visibility("default")))
#endif

#if QM_LOAD_MODULES
// The table of module `name`, opened on first use and kept for the process's life.
#define QM_MODULE_TABLE(Table, name)                                                               \
    ([]() -> const Table& {                                                                        \
        static const Table& table =                                                                \
            reinterpret_cast<const Table&>(::qm::open_module(#name, sizeof(Table)));               \
        return table;                                                                              \
    }())
#else
#define QM_MODULE_TABLE(Table, name) (reinterpret_cast<const Table&>(*quillmere_##name##_module()))
#endif

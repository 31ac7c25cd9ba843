#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "read/ocr.h"

namespace qm {

// Where the OCR engine and its trained data are, for a program running from `executable`.
//
// The OCR base directory is the packaged resource directory (packaged_resource_dir in
// base/app_paths.h: the bundle's Resources directory, or the executable's directory); below
// it, "tesseract" holds the engine ("tesseract.exe" on Windows, "tesseract" elsewhere) and its
// data directory "tessdata".
//
// Recognition runs through the Tesseract library linked into the program. When the packaged
// engine is present, its data directory is the one loaded (and TESSDATA_PREFIX is set to it);
// otherwise the system's installation is used: Tesseract's own data directory, or whatever
// TESSDATA_PREFIX the environment names.
struct TesseractSetup {
    bool packaged_engine = false;   // the packaged engine is used
    OcrEngineConfig engine;         // the data directory to load (empty: the system's)
    std::vector<std::string> lines; // the "DEBUG: " lines, in order
};

// Locates the engine as described above and writes the diagnostic lines into the result
// (printing them is the caller's job). When the packaged engine is found, sets the process
// environment variable TESSDATA_PREFIX to its data directory.
TesseractSetup locate_tesseract(const std::filesystem::path& executable);

} // namespace qm

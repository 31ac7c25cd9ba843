// The one lookup of packaged resources: the packaging marker, the macOS bundle, the system
// layout and the development build run from its directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/app_paths.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

struct ResourceCase {
    const char* name;
    const char* executable;  // below the temporary directory
    bool marker;             // "quillmere.packaged" beside the executable
    const char* installed;   // a file made below the temporary directory, or nullptr
    const char* expected;    // below the temporary directory; nullptr: below the current one
    const char* packaged_at; // packaged_resource_dir below the temporary directory, "" for none
};

class ResourceLookup : public testing::TestWithParam<ResourceCase> {};

TEST_P(ResourceLookup, FindsTheResourceWhereTheLayoutKeepsIt) {
    const ResourceCase& c = GetParam();
    const qm::test::TempDir dir;
    const fs::path executable = dir.path() / c.executable;
    dir.write(c.executable, "");
    if (c.marker)
        dir.write((fs::path(c.executable).parent_path() / qm::kPackagedMarker).string(), "");
    if (c.installed)
        dir.write(c.installed, "icon");

    const fs::path expected =
        c.expected ? dir.path() / c.expected : fs::absolute(fs::current_path()) / "icon.ico";
    EXPECT_EQ(qm::resource_file(executable, "icon.ico"), expected);
    EXPECT_EQ(qm::packaged_resource_dir(executable),
              *c.packaged_at ? dir.path() / c.packaged_at : fs::path());
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ResourceLookup,
    testing::Values(ResourceCase{"PackagedFolder", "Quillmere/quillmere", true, nullptr,
                                 "Quillmere/icon.ico", "Quillmere"},
                    ResourceCase{"PackagedFolderWinsOverTheSystemLayout", "usr/bin/quillmere", true,
                                 "usr/share/quillmere/icon.ico", "usr/bin/icon.ico", "usr/bin"},
                    ResourceCase{"MacBundle", "Q.app/Contents/MacOS/quillmere", true, nullptr,
                                 "Q.app/Contents/Resources/icon.ico", "Q.app/Contents/Resources"},
                    // Without the marker a bundle-shaped path is no packaged build.
                    ResourceCase{"BundleShapeWithoutMarker", "Q.app/Contents/MacOS/quillmere",
                                 false, nullptr, nullptr, ""},
                    ResourceCase{"SystemLayout", "usr/bin/quillmere", false,
                                 "usr/share/quillmere/icon.ico", "usr/share/quillmere/icon.ico",
                                 ""},
                    ResourceCase{"SystemLayoutWithoutTheFile", "usr/bin/quillmere", false, nullptr,
                                 nullptr, ""},
                    ResourceCase{"DevelopmentBuild", "build/app/quillmere", false,
                                 "build/share/quillmere/icon.ico", nullptr, ""}),
    [](const testing::TestParamInfo<ResourceCase>& info) { return info.param.name; });

struct InstallCase {
    const char* name;
    const char* executable; // below the temporary directory
    const char* beside;     // a file made below the temporary directory, or nullptr
    bool installed;
};

class InstalledProgram : public testing::TestWithParam<InstallCase> {};

// Installed: the system layout, a packaged macOS bundle, a folder with the installer's
// uninstaller. Run from its own folder: the build tree, a self-contained folder.
TEST_P(InstalledProgram, IsToldFromOneRunFromItsOwnFolder) {
    const InstallCase& c = GetParam();
    const qm::test::TempDir dir;
    dir.write(c.executable, "");
    if (c.beside)
        dir.write(c.beside, "");
    EXPECT_EQ(qm::is_installed(dir.path() / c.executable), c.installed);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, InstalledProgram,
    testing::Values(
        InstallCase{"SystemLayout", "usr/bin/quillmere", "usr/share/quillmere/icon.ico", true},
        // A bin folder alone is no system layout (a prefix of the user's own, a build tree).
        InstallCase{"BinWithoutShare", "usr/bin/quillmere", nullptr, false},
        InstallCase{"MacBundle", "Q.app/Contents/MacOS/quillmere",
                    "Q.app/Contents/MacOS/quillmere.packaged", true},
        InstallCase{"MacBundleBuiltInTheBuildTree", "Q.app/Contents/MacOS/quillmere", nullptr,
                    false},
        InstallCase{"InstallerFolder", "Programs/Quillmere/quillmere.exe",
                    "Programs/Quillmere/uninstall.exe", true},
        InstallCase{"SelfContainedFolder", "Quillmere/quillmere", "Quillmere/quillmere.packaged",
                    false},
        InstallCase{"BuildTree", "build/app/quillmere", nullptr, false}),
    [](const testing::TestParamInfo<InstallCase>& info) { return info.param.name; });

TEST(ResourceLookup, ThisTestProgramIsNoPackagedBuild) {
    EXPECT_FALSE(qm::is_packaged(qm::executable_path()));
    EXPECT_TRUE(qm::packaged_resource_dir(qm::executable_path()).empty());
    EXPECT_TRUE(qm::packaged_resource_dir({}).empty());
    EXPECT_FALSE(qm::is_installed(qm::executable_path()));
    EXPECT_FALSE(qm::is_installed({}));
}

} // namespace

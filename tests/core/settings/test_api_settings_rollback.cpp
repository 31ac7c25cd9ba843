// A save of the API settings that fails half-way leaves the credential entries and the settings
// file as they were before it: keys and file always agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "settings/config_manager.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using qm::ConfigManager;

// The in-memory store, with a hook that runs before each store or removal and may throw.
class HookedStore : public qm::InMemoryCredentialStore {
public:
    void store(const std::string& entry, const std::string& secret) override {
        if (before_change)
            before_change(entry);
        InMemoryCredentialStore::store(entry, secret);
    }
    void remove(const std::string& entry) override {
        if (before_change)
            before_change(entry);
        InMemoryCredentialStore::remove(entry);
    }
    std::function<void(const std::string&)> before_change;
};

class ApiSettingsRollback : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(manager.save_api_settings("sk-ant-FAKE-old", "sk-proj-FAKE-old", "anthropic",
                                              "claude-haiku-5-5"));
        before = qm::test::read_bytes(manager.config_file());
    }
    void expect_unchanged() {
        EXPECT_EQ(qm::test::read_bytes(manager.config_file()), before);
        EXPECT_EQ(manager.get_anthropic_api_key(), "sk-ant-FAKE-old");
        EXPECT_EQ(manager.get_openai_api_key(), "sk-proj-FAKE-old");
    }

    qm::test::TempDir dir;
    std::shared_ptr<HookedStore> keys = std::make_shared<HookedStore>();
    ConfigManager manager{keys, dir.path() / "settings"};
    std::string before;
};

TEST_F(ApiSettingsRollback, SecondKeyRefusedPutsTheFirstBack) {
    keys->before_change = [](const std::string& entry) {
        if (entry == ConfigManager::kOpenaiKeyEntry)
            throw qm::CredentialStoreError("locked");
    };
    qm::test::CapturedDiagnostics diagnostics;
    EXPECT_FALSE(manager.save_api_settings("sk-ant-FAKE-new", "sk-proj-FAKE-new", "openai"));
    keys->before_change = nullptr;
    expect_unchanged();
}

TEST_F(ApiSettingsRollback, KeyRemovalRefusedPutsTheFirstBack) {
    keys->before_change = [](const std::string& entry) {
        if (entry == ConfigManager::kOpenaiKeyEntry)
            throw qm::CredentialStoreError("locked");
    };
    qm::test::CapturedDiagnostics diagnostics;
    EXPECT_FALSE(manager.save_api_settings("", "", "anthropic"));
    keys->before_change = nullptr;
    expect_unchanged();
}

// Both keys were stored, then the file could not be written (its directory is gone): the keys
// go back to what the unchanged file belongs with.
TEST_F(ApiSettingsRollback, FileWriteFailurePutsTheKeysBack) {
    const fs::path settings = manager.config_dir();
    const fs::path moved = dir.path() / "moved";
    keys->before_change = [&, done = false](const std::string& entry) mutable {
        if (done || entry != ConfigManager::kOpenaiKeyEntry)
            return;
        done = true;
        fs::rename(settings, moved);
        std::ofstream(settings) << "not a directory";
    };
    {
        qm::test::CapturedDiagnostics diagnostics;
        EXPECT_FALSE(manager.save_api_settings("sk-ant-FAKE-new", "sk-proj-FAKE-new", "openai",
                                               "gpt-6-luna"));
        ASSERT_FALSE(diagnostics.lines().empty());
    }
    keys->before_change = nullptr;
    fs::remove(settings);
    fs::rename(moved, settings);
    expect_unchanged();
}

TEST_F(ApiSettingsRollback, StoreUnreachableChangesNothing) {
    keys->fail_reads = true;
    keys->fail_writes = true;
    {
        qm::test::CapturedDiagnostics diagnostics;
        EXPECT_FALSE(manager.save_api_settings("sk-ant-FAKE-new", std::nullopt, "openai"));
        EXPECT_EQ(diagnostics.lines().size(), 1u);
    }
    keys->fail_reads = false;
    keys->fail_writes = false;
    expect_unchanged();
}

} // namespace

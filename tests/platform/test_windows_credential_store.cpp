// The credential store on Windows: the Credential Manager through the Credential API, the real
// store of the user running the tests (under Wine, the prefix's own). Each test uses a service
// name of its own and removes what it stored.
#include <gtest/gtest.h>

#include <windows.h>
// wincred.h needs the types of windows.h
#include <wincred.h>

#include <memory>
#include <string>

#include "platform/keychain_credential_store.h"
#include "settings/config_manager.h"
#include "test_support.h"

using namespace std::chrono_literals;

namespace {

std::string test_service() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("Quillmere-test-") + info->name() + "-" +
           std::to_string(GetCurrentProcessId());
}

// The secret of the generic credential as the Credential API itself gives it.
std::optional<std::string> read_directly(const std::wstring& target) {
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential))
        return std::nullopt;
    std::string secret(reinterpret_cast<const char*>(credential->CredentialBlob),
                       credential->CredentialBlobSize);
    CredFree(credential);
    return secret;
}

std::wstring wide(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

} // namespace

TEST(WindowsCredentialStore, StoresReadsReplacesAndRemovesBothKeys) {
    qm::KeychainCredentialStore store(10s, test_service());
    const struct {
        const char* entry;
        const char* first;
        const char* second;
    } cases[] = {
        {qm::ConfigManager::kAnthropicKeyEntry, "sk-ant-FAKE-first", "sk-ant-FAKE-second"},
        {qm::ConfigManager::kOpenaiKeyEntry, "sk-FAKE-first", "sk-FAKE-second-鍵"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(store.read(c.entry), std::nullopt);
        store.store(c.entry, c.first);
        EXPECT_EQ(store.read(c.entry), c.first);
        store.store(c.entry, c.second);
        EXPECT_EQ(store.read(c.entry), c.second);
    }
    // The entries are generic credentials named "{service}/{entry}" holding the UTF-8 bytes.
    EXPECT_EQ(read_directly(wide(store.service() + "/" + cases[1].entry)), cases[1].second);
    // Each entry is its own: removing one leaves the other.
    store.remove(cases[0].entry);
    EXPECT_EQ(store.read(cases[0].entry), std::nullopt);
    EXPECT_EQ(store.read(cases[1].entry), cases[1].second);
    store.remove(cases[1].entry);
    EXPECT_EQ(store.read(cases[1].entry), std::nullopt);
    EXPECT_EQ(read_directly(wide(store.service() + "/" + cases[1].entry)), std::nullopt);
    // Removing what is not there is no failure.
    EXPECT_NO_THROW(store.remove(cases[1].entry));
}

TEST(WindowsCredentialStore, SettingsStoreKeepsKeysOutOfTheFileAndDeleteConfigRemovesThem) {
    qm::test::TempDir dir;
    auto store = std::make_shared<qm::KeychainCredentialStore>(10s, test_service());
    qm::ConfigManager manager(store, dir.path() / "Quillmere");

    ASSERT_TRUE(manager.save_api_settings("sk-ant-FAKE-0001", "sk-FAKE-0002", "openai", ""));
    const std::string bytes = qm::test::read_bytes(manager.config_file());
    EXPECT_EQ(bytes.find("FAKE"), std::string::npos);
    EXPECT_EQ(manager.get_anthropic_api_key(), "sk-ant-FAKE-0001");
    EXPECT_EQ(manager.get_openai_api_key(), "sk-FAKE-0002");

    ASSERT_TRUE(manager.delete_config());
    EXPECT_FALSE(manager.config_exists());
    EXPECT_EQ(store->read(qm::ConfigManager::kAnthropicKeyEntry), std::nullopt);
    EXPECT_EQ(store->read(qm::ConfigManager::kOpenaiKeyEntry), std::nullopt);
}

// 2560 bytes: the limit of a generic credential's secret since Windows 7.
TEST(WindowsCredentialStore, ASecretTooLongForTheStoreIsRefusedWithAJapaneseMessage) {
    constexpr std::size_t kLimit = 5 * 512;
    qm::KeychainCredentialStore store(10s, test_service());
    const std::string too_long(kLimit + 1, 'k');
    try {
        store.store(qm::ConfigManager::kOpenaiKeyEntry, too_long);
        ADD_FAILURE() << "stored a secret longer than the store takes";
    } catch (const qm::CredentialStoreError& e) {
        EXPECT_NE(std::string(e.what()).find("資格情報マネージャーに保存できる長さ"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(store.read(qm::ConfigManager::kOpenaiKeyEntry), std::nullopt);
    // The longest secret the store takes goes in and comes back whole.
    const std::string longest(kLimit, 'k');
    store.store(qm::ConfigManager::kOpenaiKeyEntry, longest);
    EXPECT_EQ(store.read(qm::ConfigManager::kOpenaiKeyEntry), longest);
    store.remove(qm::ConfigManager::kOpenaiKeyEntry);
}

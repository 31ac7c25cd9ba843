// The QtKeychain credential store against a real secret service: the private one that
// scripts/with-secret-service starts. Never the user's own keyring.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/keychain_credential_store.h"
#include "scoped_environment.h"
#include "settings/config_manager.h"
#include "test_support.h"

using namespace std::chrono_literals;

namespace {

// QtKeychain runs its jobs on Qt's event loop, which needs an application object.
void ensure_application() {
    static int argc = 1;
    static char name[] = "test_keychain_credential_store";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                : new QCoreApplication(argc, argv);
    (void)app;
}

bool private_secret_service() {
    const char* flag = std::getenv("QM_PRIVATE_SECRET_SERVICE");
    return flag && std::string(flag) == "1";
}

bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// A service name of this test alone, so tests running in parallel never share entries.
std::string test_service() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("Quillmere-test-") + info->name() + "-" + std::to_string(getpid());
}

} // namespace

// Skips (outside CI) or fails (in CI) when no private secret service is running.
#define REQUIRE_PRIVATE_SECRET_SERVICE()                                                           \
    do {                                                                                           \
        if (!private_secret_service()) {                                                           \
            if (in_ci())                                                                           \
                FAIL() << "CI=true but no private secret service: run the tests through "          \
                          "scripts/with-secret-service";                                           \
            GTEST_SKIP() << "no private secret service on the bus; run the tests through "         \
                            "scripts/with-secret-service to include the credential-store tests";   \
        }                                                                                          \
        ensure_application();                                                                      \
    } while (false)

TEST(KeychainCredentialStore, StoresReadsReplacesAndRemovesBothKeys) {
    REQUIRE_PRIVATE_SECRET_SERVICE();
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
    // Each entry is its own: removing one leaves the other.
    store.remove(cases[0].entry);
    EXPECT_EQ(store.read(cases[0].entry), std::nullopt);
    EXPECT_EQ(store.read(cases[1].entry), cases[1].second);
    store.remove(cases[1].entry);
    EXPECT_EQ(store.read(cases[1].entry), std::nullopt);
    // Removing what is not there is no failure.
    EXPECT_NO_THROW(store.remove(cases[1].entry));
}

TEST(KeychainCredentialStore, SettingsStoreKeepsKeysOutOfTheFileAndDeleteConfigRemovesThem) {
    REQUIRE_PRIVATE_SECRET_SERVICE();
    qm::test::TempDir dir;
    auto store = std::make_shared<qm::KeychainCredentialStore>(10s, test_service());
    qm::ConfigManager manager(store, dir.path() / "Quillmere");

    ASSERT_TRUE(manager.save_api_settings("sk-ant-FAKE-0001", "sk-FAKE-0002", "openai", ""));
    const std::string bytes = qm::test::read_bytes(manager.config_file());
    EXPECT_EQ(bytes.find("FAKE"), std::string::npos);
    EXPECT_EQ(manager.get_anthropic_api_key(), "sk-ant-FAKE-0001");
    EXPECT_EQ(manager.get_openai_api_key(), "sk-FAKE-0002");
    EXPECT_EQ(store->read(qm::ConfigManager::kAnthropicKeyEntry), "sk-ant-FAKE-0001");

    // An empty key removes that entry only.
    ASSERT_TRUE(manager.save_api_settings("", std::nullopt, "openai", ""));
    EXPECT_EQ(store->read(qm::ConfigManager::kAnthropicKeyEntry), std::nullopt);
    EXPECT_EQ(manager.get_openai_api_key(), "sk-FAKE-0002");

    ASSERT_TRUE(manager.delete_config());
    EXPECT_FALSE(manager.config_exists());
    EXPECT_EQ(store->read(qm::ConfigManager::kAnthropicKeyEntry), std::nullopt);
    EXPECT_EQ(store->read(qm::ConfigManager::kOpenaiKeyEntry), std::nullopt);
}

// A session bus that accepts the connection and never answers: every operation must give up
// after its bounded wait instead of hanging, and the settings store reports the failure.
TEST(KeychainCredentialStore, UnansweredServiceFailsWithinTheBound) {
    if (QCoreApplication::instance())
        GTEST_SKIP() << "needs a process of its own (D-Bus is already connected here); ctest "
                        "runs each test in its own process";
    qm::test::TempDir dir;
    const std::string socket_path = (dir.path() / "bus").string();
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 16), 0);
    // Set before the first use of D-Bus in this process; this test runs in its own process.
    const qm::test::ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket_path);
    const qm::test::ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", std::nullopt);
    const qm::test::ScopedEnvironment kde("KDE_FULL_SESSION", std::nullopt);
    ensure_application();

    auto store = std::make_shared<qm::KeychainCredentialStore>(300ms, test_service());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(store->read(qm::ConfigManager::kAnthropicKeyEntry), qm::CredentialStoreError);
    EXPECT_THROW(store->store(qm::ConfigManager::kAnthropicKeyEntry, "sk-ant-FAKE"),
                 qm::CredentialStoreError);
    EXPECT_THROW(store->remove(qm::ConfigManager::kAnthropicKeyEntry), qm::CredentialStoreError);

    qm::ConfigManager manager(store, dir.path() / "Quillmere");
    {
        qm::test::CapturedDiagnostics diagnostics;
        EXPECT_FALSE(manager.save_api_settings("sk-ant-FAKE", std::nullopt, "anthropic"));
        ASSERT_EQ(diagnostics.lines().size(), 1u);
        EXPECT_EQ(diagnostics.lines()[0].rfind("設定の保存に失敗しました: ", 0), 0u);
    }
    EXPECT_FALSE(manager.config_exists());
    // Well below QtKeychain's own wait of about 50 s for each of the operations above.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    close(listener);
}

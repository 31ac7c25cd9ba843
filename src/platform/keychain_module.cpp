// The platform module: KeychainCredentialStore with the application object it needs, and the
// documents folder.
#include "platform/keychain_module.h"

#include <QCoreApplication>

#include "platform/keychain_credential_store.h"
#include "platform/user_folders.h"
#include "quillmere_version.h"

namespace qm {

namespace {

// The store, and the application object when the process had none.
class StoreWithApplication final : public CredentialStore {
public:
    StoreWithApplication() {
        if (!QCoreApplication::instance())
            application_ = std::make_unique<QCoreApplication>(argc_, argv_);
        store_ = std::make_unique<KeychainCredentialStore>();
    }
    ~StoreWithApplication() override {
        store_.reset(); // before the application object
    }

    void store(const std::string& entry, const std::string& secret) override {
        store_->store(entry, secret);
    }
    std::optional<std::string> read(const std::string& entry) override {
        return store_->read(entry);
    }
    void remove(const std::string& entry) override { store_->remove(entry); }

private:
    // QCoreApplication keeps references to its arguments for its lifetime.
    int argc_ = 1;
    char name_[14] = "quillmere-cli";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> application_;
    std::unique_ptr<KeychainCredentialStore> store_;
};

std::unique_ptr<CredentialStore> open_store() {
    return std::make_unique<StoreWithApplication>();
}

const KeychainModule kModule{{sizeof(KeychainModule), QM_VERSION}, open_store, user_documents_dir};

} // namespace

} // namespace qm

extern "C" QM_MODULE_EXPORT const qm::ModuleTable* quillmere_keychain_module() {
    return &qm::kModule.header;
}

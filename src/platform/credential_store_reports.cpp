// What every backend of KeychainCredentialStore reports the same way.
#include "platform/keychain_credential_store.h"

namespace qm {

void KeychainCredentialStore::report_unreachable(const std::string& detail) {
    // The first failure is reported; the same failure again (the next key's read) counts as no
    // entry without another line, until a read succeeds.
    if (unreachable_reported_ == detail)
        return;
    unreachable_reported_ = detail;
    throw CredentialStoreError("システムの資格情報ストアに接続できないため、保存されたAPIキーを"
                               "読み込めません（" +
                               detail + "）");
}

} // namespace qm

// KeychainCredentialStore on Windows: the Credential Manager through the Credential API, one
// generic credential per entry, named "{service}/{entry}", holding the secret's UTF-8 bytes and
// kept for this user on this machine (not roaming with the profile).
#include "platform/keychain_credential_store.h"

#include <windows.h>
// wincred.h needs the types of windows.h
#include <wincred.h>

#include <string>

namespace qm {
namespace {

std::wstring widen(const std::string& utf8) {
    if (utf8.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                      static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0)
        throw CredentialStoreError("資格情報の名前が UTF-8 ではありません");
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), n);
    return wide;
}

std::string narrow(const wchar_t* wide, int length) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

// The system's description of the error, in the user's language, with its number.
std::string system_message(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length ? narrow(text, static_cast<int>(length)) : std::string();
    if (text)
        LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return "資格情報マネージャーのエラー " + std::to_string(code) +
           (message.empty() ? "" : " (" + message + ")");
}

// The longest secret a generic credential holds since Windows 7 (MinGW's header still has the
// older CRED_MAX_CREDENTIAL_BLOB_SIZE of 512).
constexpr std::size_t kMaxSecretBytes = 5 * 512;

std::wstring target_name(const std::string& service, const std::string& entry) {
    return widen(service + "/" + entry);
}

} // namespace

// The Credential API answers at once from the local store: no event loop, no wait to bound.
KeychainCredentialStore::KeychainCredentialStore(std::chrono::milliseconds timeout,
                                                 std::string service)
    : timeout_(timeout)
    , service_(std::move(service)) {}

void KeychainCredentialStore::store(const std::string& entry, const std::string& secret) {
    if (secret.size() > kMaxSecretBytes)
        throw CredentialStoreError("資格情報マネージャーに保存できる長さ (" +
                                   std::to_string(kMaxSecretBytes) + " バイト) を超えています");
    std::wstring target = target_name(service_, entry);
    std::wstring user = widen(service_);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
    credential.CredentialBlob =
        reinterpret_cast<LPBYTE>(const_cast<char*>(secret.empty() ? "" : secret.data()));
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (!CredWriteW(&credential, 0))
        throw CredentialStoreError(system_message(GetLastError()));
}

std::optional<std::string> KeychainCredentialStore::read(const std::string& entry) {
    const std::wstring target = target_name(service_, entry);
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        const DWORD code = GetLastError();
        if (code == ERROR_NOT_FOUND)
            return std::nullopt;
        report_unreachable(system_message(code));
        return std::nullopt;
    }
    std::string secret(reinterpret_cast<const char*>(credential->CredentialBlob),
                       credential->CredentialBlobSize);
    CredFree(credential);
    unreachable_reported_.clear();
    return secret;
}

void KeychainCredentialStore::remove(const std::string& entry) {
    const std::wstring target = target_name(service_, entry);
    if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
        const DWORD code = GetLastError();
        if (code != ERROR_NOT_FOUND)
            throw CredentialStoreError(system_message(code));
    }
}

} // namespace qm

// Secrets the program remembers for the user (the automatic login password,
// the mail passwords, the password given to new projects' administrator),
// kept by name. They never go into the settings file, a project file or a
// log. The desktop's Secret Service keeps them when one answers (see
// platform/qt/SecretServiceStore.h), else a file of the user's alone.
#pragma once

#include "platform/SettingsStore.h"

#include <map>
#include <optional>
#include <string>

// Names of the secrets.
inline constexpr const char* kSecretLastPassword = "LastPassword";
inline constexpr const char* kSecretMAPIPassword = "MAPIPassword";
inline constexpr const char* kSecretDefaultAdminPassword = "DefaultAdminPassword";
// The POP3 password of one project: kSecretPOP3PasswordPrefix + the
// project's path.
inline constexpr const char* kSecretPOP3PasswordPrefix = "POP3Password:";

class ISecretStore {
public:
    virtual ~ISecretStore() = default;
    // No value: nothing is stored under the name, or the store cannot be read.
    virtual std::optional<std::string> Get(const std::string& name) = 0;
    virtual bool Set(const std::string& name, const std::string& secret) = 0;
    // True when nothing is stored under the name afterwards.
    virtual bool Remove(const std::string& name) = 0;
};

// A file readable by the user alone (mode 0600), never followed through a
// link, replaced by writing beside and renaming.
class CFileSecretStore : public ISecretStore {
public:
    explicit CFileSecretStore(std::string path);

    std::optional<std::string> Get(const std::string& name) override;
    bool Set(const std::string& name, const std::string& secret) override;
    bool Remove(const std::string& name) override;

    const std::string& Path() const { return m_file.Path(); }

private:
    CFileSettingsStore m_file;
};

// UserConfigFolder() + "/Orvantile.secrets".
std::string DefaultSecretFilePath();

// The installed store, each use of it counted as long work (it may wait
// for the user with events pumped).
ISecretStore& SecretStore();
// The installed store itself; the file store when none was installed.
ISecretStore& InstalledSecretStore();
// nullptr restores the file store. The caller keeps ownership.
void SetSecretStore(ISecretStore* store);

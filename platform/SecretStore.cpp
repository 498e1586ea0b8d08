#include "platform/SecretStore.h"

#include "platform/FileSystem.h"
#include "platform/LongWork.h"

CFileSecretStore::CFileSecretStore(std::string path) : m_file(std::move(path), true)
{
}

std::optional<std::string> CFileSecretStore::Get(const std::string& name)
{
    std::optional<SettingValue> v = m_file.Get(name);
    if (!v || v->type != SettingType::text)
        return std::nullopt;
    return v->bytes;
}

bool CFileSecretStore::Set(const std::string& name, const std::string& secret)
{
    return m_file.SetText(name, secret);
}

bool CFileSecretStore::Remove(const std::string& name)
{
    if (!m_file.Exists(name))
        return true;
    return m_file.Remove(name);
}

std::string DefaultSecretFilePath()
{
    return PathJoin(UserConfigFolder(), "Orvantile.secrets");
}

namespace {
ISecretStore* g_secretStore = nullptr;

// A store may wait for the user (a keyring asking to be unlocked) and pump
// events meanwhile, while whoever asked holds the project: the wait is
// long work, so no command, tick or close gets in.
class CWaitingSecretStore : public ISecretStore {
public:
    std::optional<std::string> Get(const std::string& name) override
    {
        const CLongWorkScope work;
        return InstalledSecretStore().Get(name);
    }
    bool Set(const std::string& name, const std::string& secret) override
    {
        const CLongWorkScope work;
        return InstalledSecretStore().Set(name, secret);
    }
    bool Remove(const std::string& name) override
    {
        const CLongWorkScope work;
        return InstalledSecretStore().Remove(name);
    }
};
}  // namespace

ISecretStore& InstalledSecretStore()
{
    if (g_secretStore)
        return *g_secretStore;
    static CFileSecretStore fileStore(DefaultSecretFilePath());
    return fileStore;
}

ISecretStore& SecretStore()
{
    static CWaitingSecretStore waiting;
    return waiting;
}

void SetSecretStore(ISecretStore* store)
{
    g_secretStore = store;
}

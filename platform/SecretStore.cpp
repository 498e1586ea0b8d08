#include "platform/SecretStore.h"

#include "platform/FileSystem.h"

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

std::optional<std::string> CMemorySecretStore::Get(const std::string& name)
{
    auto it = m_secrets.find(name);
    if (it == m_secrets.end())
        return std::nullopt;
    return it->second;
}

bool CMemorySecretStore::Set(const std::string& name, const std::string& secret)
{
    if (m_failWrites)
        return false;
    m_secrets[name] = secret;
    return true;
}

bool CMemorySecretStore::Remove(const std::string& name)
{
    if (m_failWrites)
        return false;
    m_secrets.erase(name);
    return true;
}

std::string DefaultSecretFilePath()
{
    return PathJoin(UserConfigFolder(), "Orvantile.secrets");
}

namespace {
ISecretStore* g_secretStore = nullptr;
}

ISecretStore& SecretStore()
{
    if (g_secretStore)
        return *g_secretStore;
    static CFileSecretStore fileStore(DefaultSecretFilePath());
    return fileStore;
}

void SetSecretStore(ISecretStore* store)
{
    g_secretStore = store;
}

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

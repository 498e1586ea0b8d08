/*
 * Both stores keep their values in public maps, which a test can fill or inspect directly, and a
 * refused write leaves the map as it was.
 */
#include "tests/support/MemoryStores.h"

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

bool CMemorySettingsStore::Apply(const std::vector<SettingChange>& changes)
{
    // The whole batch costs one write: with 1 left, three changes all land and the next call
    // changes nothing.
    if (m_writesLeft == 0)
        return false;
    if (m_writesLeft > 0)
        --m_writesLeft;
    for (const SettingChange& c : changes) {
        if (c.value)
            m_values[c.name] = *c.value;
        else
            m_values.erase(c.name);
    }
    return true;
}

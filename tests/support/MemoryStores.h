// Settings and secret stores of the tests, in memory.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"

// In memory, for tests.
class CMemorySecretStore : public ISecretStore {
public:
    std::optional<std::string> Get(const std::string& name) override;
    bool Set(const std::string& name, const std::string& secret) override;
    bool Remove(const std::string& name) override;

    std::map<std::string, std::string> m_secrets;
    bool m_failWrites = false;
};

// In memory, for tests; can be told to refuse writes.
class CMemorySettingsStore : public ISettingsStore {
public:
    SettingsMap ReadAll() override { return m_values; }
    bool Apply(const std::vector<SettingChange>& changes) override;

    SettingsMap m_values;
    // Number of further Apply calls that succeed; negative: no limit.
    int m_writesLeft = -1;
};

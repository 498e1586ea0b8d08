// The per-machine settings: named values, binary (bytes kept exactly, in
// machine order) or text, kept in a settings file of the user's. Tests
// replace the service with SetSettingsStore or point a file store at a
// scratch file.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

enum class SettingType { binary, text };

struct SettingValue {
    SettingType type = SettingType::binary;
    std::string bytes;  // binary: the bytes; text: the text without a terminator

    static SettingValue Binary(const void* data, size_t n);
    static SettingValue Text(std::string text);
    bool operator==(const SettingValue&) const = default;
};

// One change of a batch: no value removes the name.
struct SettingChange {
    std::string name;
    std::optional<SettingValue> value;
};

using SettingsMap = std::map<std::string, SettingValue>;

class ISettingsStore {
public:
    virtual ~ISettingsStore() = default;

    // Every stored value; empty when the store cannot be read.
    virtual SettingsMap ReadAll() = 0;
    // Applies all changes at once; false when they could not be stored (then
    // none of them was).
    virtual bool Apply(const std::vector<SettingChange>& changes) = 0;

    std::optional<SettingValue> Get(const std::string& name);
    bool Exists(const std::string& name) { return Get(name).has_value(); }
    bool Set(const std::string& name, const SettingValue& value);
    bool SetBinary(const std::string& name, const void* data, size_t n);
    bool SetText(const std::string& name, const std::string& text);
    bool Remove(const std::string& name);
};

// A text file of "name=bin:<hex>" and "name=sz:<escaped text>" lines, written
// beside and renamed over, mode 0600; its folder is made 0700 when missing.
// Lines that cannot be read are skipped.
class CFileSettingsStore : public ISettingsStore {
public:
    // strict: the file is opened without following a link and is read only
    // when it is a regular file of the user's (for secrets).
    explicit CFileSettingsStore(std::string path, bool strict = false);

    SettingsMap ReadAll() override;
    bool Apply(const std::vector<SettingChange>& changes) override;

    const std::string& Path() const { return m_path; }

    // The text form, exposed for tests of damaged files.
    static std::string Format(const SettingsMap& values);
    static SettingsMap Parse(const std::string& text);

private:
    bool ReadFile(SettingsMap& out, bool& exists);
    bool WriteFile(const SettingsMap& values);

    std::string m_path;
    bool m_strict;
    std::mutex m_mutex;
};

// The XDG base folder named by the variable when it holds an absolute
// path, else the home folder joined with homeRelative.
std::string XdgBaseFolder(const char* variable, const char* homeRelative);
// "$XDG_CONFIG_HOME/Quorbel Software" (default "~/.config/Quorbel Software").
std::string UserConfigFolder();
// UserConfigFolder() + "/Orvantile.conf".
std::string DefaultSettingsPath();
// Creates the folder and its missing parents with mode 0700; true when it
// exists as a folder afterwards.
bool MakePrivateFolder(const std::string& path);

ISettingsStore& SettingsStore();
// nullptr restores the settings file. The caller keeps ownership.
void SetSettingsStore(ISettingsStore* store);

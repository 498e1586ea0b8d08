// The preferences that belong to this computer's user rather than to a
// project or a person, kept in the settings store; the two passwords among
// them are kept in the secret store.
#pragma once

#include "platform/File.h"
#include "platform/SettingsStore.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The mail values the mail thread reads, kept and copied as one struct.
// Texts hold at most kMailTextMax bytes, the provider's path kMailPathMax.
struct CMailPrefs {
    static constexpr size_t kMailTextMax = 63;
    static constexpr size_t kMailPathMax = 255;

    uint32_t m_enableMAPI = 0;
    uint32_t m_enableSMTP = 0;
    std::string m_smtpHost;
    std::string m_mapiProfile;
    // Absolute path of the MAPI provider library; empty: no MAPI.
    std::string m_mapiProvider;
    std::string m_mapiPassword;
    std::string m_eMailReturnAddress;
};

class CAppPrefs {
public:
    CAppPrefs();
    virtual ~CAppPrefs();
    CAppPrefs(const CAppPrefs&) = delete;
    CAppPrefs& operator=(const CAppPrefs&) = delete;

    // True on success, or what Save answers when the defaults had to be
    // written (the first run).
    bool Load();
    // True when every value was written.
    bool Save();

    // nullptr empties it. A path longer than the field is never cut (a cut
    // path can name another file): it empties the field and answers false.
    bool SetLastOpenFile(const char* path);
    // 1: no path remembered; 2: the path names no existing file; 0 otherwise.
    // The path is copied out in every case.
    int GetLastOpenFile(std::string& path) const;

    void SetPellmarSrcPath(const char* path);
    void SetPellmarDstPath(const char* path);
    // 1 (text left alone) when the folder is empty, else 0.
    int GetPellmarSrcPath(std::string& path) const;
    int GetPellmarDstPath(std::string& path) const;

    // Seconds of the stored interval index; 0xFFFFFFFF means never.
    uint32_t GetDBCheckSeconds() const;
    uint32_t GetPellmarCheckSeconds() const;
    static uint32_t CheckIntervalSeconds(uint16_t index, uint32_t otherwise);

    // Nothing happens when either argument is missing. Cut to 63 bytes.
    void SetLastLogon(const char* userName, const char* password);
    void GetLastLogon(std::string* userName, std::string* password) const;

    void SetWindowPosBlob(const void* bytes, uint32_t length);
    // A new stream over a copy of the blob; none when there is no blob.
    std::unique_ptr<CMemFile> OpenWindowPosBlob() const;
    const std::vector<uint8_t>& WindowPosBlob() const { return m_windowPos; }

    // The mail values are copied whole under the mail lock both ways, so
    // that the mail thread never reads a half-changed set. The user-interface
    // thread, the only one that changes them, may read m_mail directly.
    CMailPrefs GetMailPrefs() const;
    void SetMailPrefs(const CMailPrefs& mail);

    // Plain members, read and set by the Options sheet and the users of the
    // preferences. Texts end with a NUL within their field.
    uint32_t m_openLastFile = 1;
    uint32_t m_strikeClosedDefects = 1;
    char m_lastOpenFile[256] = {};
    uint16_t m_dbCheckTime = 2;
    uint32_t m_autoLogin = 0;
    char m_lastUserName[64] = {};
    char m_lastPassword[64] = {};
    std::vector<uint8_t> m_windowPos;
    uint16_t m_pellmarCheckTime = 9;
    uint16_t m_pellmarAfterImport = 1;  // 1 leave, 2 move to the destination, 3 delete
    uint32_t m_ackPellmarSubmitter = 0;
    char m_pellmarSrcPath[256] = {};
    char m_pellmarDstPath[256] = {};
    uint32_t m_addPellmarListValues = 1;  // not stored
    uint32_t m_fullPathInTitleBar = 0;
    CMailPrefs m_mail;
    uint32_t m_backgroundMail = 1;
    uint32_t m_promptToBackupQueues = 1;
    uint32_t m_assignPellmarImportSeqNum = 1;

private:
    bool LoadPassword(const char* name, char* field, std::optional<std::string>& stored,
                      const SettingsMap& settings);
    bool SavePassword(const char* name, const char* field, std::optional<std::string>& stored);
    std::optional<std::string>& StoredSecret(const char* name);

    // Held by whoever copies m_mail in or out, and while Load fills it.
    mutable std::mutex m_mailLock;
    // What the secret store is known to hold, so unchanged passwords are not
    // written again (each write may ask the user to unlock the keyring).
    std::optional<std::string> m_storedLastPassword;
    std::optional<std::string> m_storedMAPIPassword;
};

// The program's preferences: the first object constructed.
extern CAppPrefs* gAppPrefs;

// How a stored preference is kept. text and password: a NUL-ended char
// field; string and secret: a std::string that holds fewer than size bytes.
// Passwords and secrets live in the secret store.
enum class PrefKind { u32, u16, text, password, string, secret };
struct PrefValue {
    const char* name;  // in the settings store
    PrefKind kind;
    void* field;
    uint16_t size;  // bytes of the field, or a string's limit and one
};
// Every stored value of the preferences, in the order they are read and
// written: Load and Save walk it, and tests take the values from it.
std::vector<PrefValue> PrefValues(CAppPrefs& prefs);

// The check interval table, by index.
inline constexpr uint32_t kCheckIntervalSeconds[10] = {0,   10,  30,   60,   120,
                                                       300, 600, 1800, 3600, 0xFFFFFFFF};

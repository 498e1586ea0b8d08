// The project's security: its mode, the project password (kept as a
// verifier only), the logged-in user and that user's 67 command
// permissions. Stored as 'misc' item 1. One security object is current at
// a time; it answers the permission question for the whole program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/DocBase.h"

class CDBDoc;
class CFile;
class CUser;

constexpr uint16_t kSecuritySchemaTyped = 0x100;     // older files: the password as typed
constexpr uint16_t kSecuritySchemaVerifier = 0x101;  // the password as a verifier
constexpr uint32_t kCommandNameBase = 24900;         // name of command n: 24900 + n - 1
constexpr uint32_t kSecurityCommandCount = 67;

// Results of ValidateLogin.
enum : uint16_t {
    kLoginValid = 0,
    kLoginNoResult = 1,
    kLoginUnknownUser = 2,
    kLoginWrongPassword = 3,
    kLoginElsewhere = 4,
    kLoginPasswordUnusable = 5,  // the person's stored verifier is not one this program accepts
    kLoginFileHeldAlone = 6,     // another instance made the project single-user meanwhile and has it
    kLoginFileBusy = 7,          // another instance kept the file locked past the wait
};

// Why a log-on cannot be had while another instance holds the file
// (kLoginFileHeldAlone or kLoginFileBusy).
std::string LogonRefusalText(uint16_t result);

// The mode that a stored item 1 holds, and the item with its mode replaced
// (the password as stored); false for an item that does not read whole as
// written (schema, a mode of 0 or 1, the password), or that would open a
// single-user project for nobody.
bool StoredSecurityMode(const std::vector<uint8_t>& item, uint16_t& mode);
bool ReplaceStoredSecurityMode(std::vector<uint8_t>& item, uint16_t mode);
// Item 1 of a project in that mode without a project password.
std::vector<uint8_t> DefaultSecurityItem(uint16_t mode);

// What the person is told when the stored verifier of the project's or of
// their own password is not one this program accepts.
std::string UnusableProjectPasswordText(const std::string& fileTitle);
std::string UnusableUserPasswordText(const std::string& login);

// The first administrator a project gets ("admin"), as a new person record
// is filled. The password is a setting of this machine (empty unless set),
// kept with the other secrets: read it once with DefaultAdminPassword() and
// use that one value for the person and any log-in as them.
std::string DefaultAdminPassword();
void FillProjectAdmin(CUser& person, const std::string& password);

class CSecurity {
public:
    // Single-user, nobody logged in, no password, every command allowed;
    // becomes the current security object.
    explicit CSecurity(CDBDoc* doc);
    virtual ~CSecurity();
    CSecurity(const CSecurity&) = delete;
    CSecurity& operator=(const CSecurity&) = delete;

    static CSecurity* GetCurrent();

    // Item 1. A schema other than the two accepted throws the 32-bit value
    // 1. A password stored as typed becomes a verifier at once, and
    // HoldsTypedPassword tells that the item should be rewritten.
    void Read(CFile& file);
    void Write(CFile& file) const;
    bool HoldsTypedPassword() const { return m_readTypedPassword; }
    // Whether a stored image of item 1 keeps the password as typed.
    static bool ImageHoldsTypedPassword(const uint8_t* data, uint32_t size);

    // Command 0 is always allowed; without a logged-in user every command
    // is allowed exactly in single-user mode.
    bool IsAllowed(uint32_t command) const;

    // 0 logged in (or no login needed), 1 the same user was logged in
    // already, -1 refused or cancelled. userName and password: a stored
    // login, or null.
    int16_t LogIn(const char* userName, const char* password);
    // Makes the person the logged-in user and enters the login in the file
    // when one is open; the engine's status (0 without a file).
    uint32_t SetCurrentUser(CUser* person);
    // Removes the login from the file, then: single-user, nobody, no
    // password.
    void LogOut();
    // The Set Password command: 0, or the status of storing the change
    // (the old password stays in force then): dbRecordLocked while another
    // user holds the person's record, dbNoRecord once it is deleted.
    uint32_t ChangePassword();
    // kLoginValid with the person, or why not. Customers and deleted
    // persons never log in.
    uint16_t ValidateLogin(const std::string& userName, const std::string& password, CUser** person);

    void GetModeName(std::string& name) const;
    static uint32_t GetCommandCount() { return kSecurityCommandCount; }
    // Empty outside 1..67.
    static void GetCommandName(uint32_t command, std::string& name);

    uint16_t GetSecurityMode() const { return m_mode; }
    bool IsMultiUser() const { return m_mode != kSecuritySingleUser; }
    void SetSecurityMode(uint16_t mode) { m_mode = mode; }
    CUser* GetCurrentUser() const { return m_currentUser; }
    CDBDoc* GetDocument() const { return m_doc; }

    // The project password's verifier; empty: no password.
    const std::string& GetPasswordVerifier() const { return m_password; }
    bool HasPassword() const { return !m_password.empty(); }
    // Stores the verifier of the typed text (an empty text removes the
    // password). False when no verifier could be made (nothing changed).
    bool SetProjectPassword(const std::string& typed);
    bool CheckProjectPassword(const std::string& typed) const;

    // All 67 allowed, then the person's group denials; every command denied
    // when the person's group cannot be used or the person is deleted.
    void SetPermissionsFor(const CUser* person);
    uint8_t GetPermission(uint32_t command) const;

private:
    CUser* m_currentUser = nullptr;
    CDBDoc* m_doc = nullptr;
    uint8_t m_permissions[kSecurityCommandCount];
    uint16_t m_mode = 0;
    std::string m_password;  // verifier
    bool m_readTypedPassword = false;
};

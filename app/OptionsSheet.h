// The values of the Options sheet's pages, taken from the preferences, the
// open project and the logged-in person, and stored back after OK. The
// sheet's window (ui/shell) shows them; this is its logic.
#pragma once

#include <cstdint>
#include <string>

class CAppPrefs;
class CDBDoc;

// A list's index of a stored 1-based value: the value minus 1 when the
// list has it, else the index of defaultValue.
int ListIndexOf(uint32_t value, int count, uint32_t defaultValue);
// The value of a list index: index + 1, or keep when nothing is selected.
uint32_t ValueOfListIndex(int index, int count, uint32_t keep);

constexpr int kDBCheckChoices = 9;       // 10 seconds ... 1 hour, Never
constexpr int kMailCheckChoices = 10;    // 5 minutes ... 12 hours, Never
constexpr int kPellmarCheckChoices = 9;  // 10 seconds ... 1 hour, Never
constexpr int kAfterImportChoices = 3;
constexpr int kFontSizeChoices = 6;      // 9 ... 14 points

struct COptionValues {
    // Which pages the sheet shows.
    bool projectOpen = false;
    bool multiUser = false;
    bool userPage = false;    // multi-user with a logged-in user
    bool assignPage = false;  // single-user, or permission 28 and a logged-in user

    // General
    int openLastIndex = 0;  // 0 open the previous file, 1 the File Open dialog
    int autoLogin = 0;
    int strikeClosed = 1;
    int dbCheckIndex = 1;
    int fullPathInTitle = 0;

    // Send Mail. Passwords are never shown: the box starts empty with a
    // placeholder when one is stored, and only a typed text is stored.
    int enableMAPI = 0;
    std::string mapiProfile;
    std::string mapiPasswordTyped;
    bool mapiPasswordStored = false;
    int enableSMTP = 0;
    std::string smtpHost;
    std::string mapiProvider;  // not edited here: whose profiles the page lists
    int backgroundMail = 1;
    int promptToBackupQueues = 1;
    std::string returnAddress;

    // Reports
    std::string fontFace[3];
    int fontSizeIndex[3] = {1, 1, 1};

    // Import Mail (the project's)
    int importOn = 0;
    std::string pop3Host;
    std::string pop3Account;
    std::string pop3PasswordTyped;
    bool pop3PasswordStored = false;
    int mailCheckIndex = kMailCheckChoices - 1;
    int acknowledgeMail = 1;
    int mailSequenceIntoReference = 1;

    // User (multi-user) and Project (single-user)
    int playSound = 0;
    int showDialog = 0;
    int doubleClickIndex = 0;  // 0 opens the editor for editing, 1 for viewing
    int nameOrderIndex = 0;    // 1 last name first
    int notifyAssigned = 1;
    int notifyAnyChange = 0;
    int notifyNew = 0;
    int notifyNotOwn = 0;
    int notifyOnlyAssigned = 0;
    uint32_t mailFilterId = 0;

    // Assign
    int newDefectRule = 0;
    int afterEventRule = 0;
    uint32_t newDefectAssignee = 0;
    uint32_t afterEventAssignee = 0;

    // Pellmar
    int pellmarCheckIndex = kPellmarCheckChoices - 1;
    std::string pellmarSource;
    int afterImportIndex = 0;
    std::string pellmarDestination;
    int ackPellmar = 0;
    int pellmarSequenceIntoReference = 1;
};

// The face a report prints in: the one stored, or the program's default
// font when none is.
std::string ReportFontFace(const std::string& stored);

// Why the SMTP host text ("host" or "host:port") cannot be used, for a
// message; empty when it can, and for an empty text.
std::string SmtpHostProblem(const std::string& host);

void FillOptions(COptionValues& values, const CAppPrefs& prefs, CDBDoc* doc);
// After OK. 0, or the first failure of the saves (already reported).
// Switching background mail starts or stops the mail thread.
uint32_t StoreOptions(const COptionValues& values, CAppPrefs& prefs, CDBDoc* doc);

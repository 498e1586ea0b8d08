/*
 * Moves option values between a COptionValues, which holds what the sheet shows, and the places
 * that keep them: the application preferences, the open project and the current user. FillOptions
 * reads them all; StoreOptions writes them back, the project's part under a CPermittedAct and the
 * preferences even when that act is refused. The small helpers translate between stored choices,
 * which count from 1, and list positions, which count from 0. Stored passwords are not shown, only
 * whether there is one, and an empty typed password keeps the old one.
 */
#include "app/OptionsSheet.h"

#include "app/AppPrefs.h"
#include "app/DBDoc.h"
#include "app/DocCommands.h"
#include "app/DocumentServices.h"
#include "app/MailServices.h"
#include "app/ProjectInfo.h"
#include "app/ProjectSettings.h"
#include "app/RecordWrites.h"
#include "app/WriteGate.h"
#include "foundation/WarningBox.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/StringTable.h"
#include "platform/TcpClient.h"
#include "store/DBEngine.h"
#include "store/DBStatus.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

constexpr uint32_t kStringDefaultFont = 1003;

// Turns any nonzero value into 1, so that a stored 2 or a masked flag bit such as 8 shows as a
// plain check mark.
int Flag(uint32_t value) { return value != 0 ? 1 : 0; }

}  // namespace

// With 5 choices a stored 3 gives position 2, while 0 or 9 is out of range and gives the default's
// position. The default counts from 1 too: 2 means position 1.
int ListIndexOf(uint32_t value, int count, uint32_t defaultValue)
{
    if (value >= 1 && value <= uint32_t(count))
        return int(value) - 1;
    return int(defaultValue) - 1;
}

// The way back: position 2 gives 3. A position outside the list, such as -1 for no selection,
// returns keep, so the stored value does not change.
uint32_t ValueOfListIndex(int index, int count, uint32_t keep)
{
    return index >= 0 && index < count ? uint32_t(index) + 1 : keep;
}

// An empty stored name falls back to the string table, and to Arial when the table has no such
// string, so the result is a usable name in each case.
std::string ReportFontFace(const std::string& stored)
{
    if (!stored.empty())
        return stored;
    const char* fallback = FindTableString(kStringDefaultFont);
    return fallback ? fallback : "Arial";
}

// An empty result means that the host can be used. An empty host passes as well, since it simply
// is not set; port 25 is given for a host without a port. The split parts are dropped, as only the
// success counts here.
std::string SmtpHostProblem(const std::string& host)
{
    std::string name;
    uint16_t port = 0;
    if (host.empty() || SplitHostPort(host, 25, name, port))
        return std::string();
    return "The SMTP host \"" + host +
           "\" cannot be used. Enter a host name, or a host name, a colon and a port from 1 to 65535 (for "
           "example mail.example.com:587).";
}

// Accepts a null doc: the project fields behind the early return then stay as the caller left
// them, and projectOpen tells the sheet so.
void FillOptions(COptionValues& v, const CAppPrefs& prefs, CDBDoc* doc)
{
    // The tests below build on this one: doc is touched only when projectOpen is true, so a null
    // doc is not followed.
    v.projectOpen = doc && doc->GetEngine() && doc->GetEngine()->IsOpen();
    v.multiUser = v.projectOpen && doc->IsMultiUser();
    CUser* user = v.projectOpen ? doc->GetCurrentUser() : nullptr;
    v.userPage = v.multiUser && user;
    // A single-user project shows the assignment page without asking; a multi-user one needs a
    // user with the right to change project preferences.
    v.assignPage = v.projectOpen && (!v.multiUser || (user && doc->IsAllowed(kPermChangeProjectPrefs)));

    v.openLastIndex = prefs.m_openLastFile == 1 ? 0 : 1;
    v.autoLogin = Flag(prefs.m_autoLogin);
    v.strikeClosed = Flag(prefs.m_strikeClosedDefects);
    v.dbCheckIndex = ListIndexOf(prefs.m_dbCheckTime, kDBCheckChoices, 2);
    v.fullPathInTitle = Flag(prefs.m_fullPathInTitleBar);

    const CMailPrefs& mail = prefs.m_mail;
    v.enableMAPI = Flag(mail.m_enableMAPI);
    v.mapiProfile = mail.m_mapiProfile;
    v.mapiPasswordTyped.clear();
    v.mapiPasswordStored = !mail.m_mapiPassword.empty();
    v.enableSMTP = Flag(mail.m_enableSMTP);
    v.smtpHost = mail.m_smtpHost;
    v.mapiProvider = mail.m_mapiProvider;
    v.backgroundMail = Flag(prefs.m_backgroundMail);
    v.promptToBackupQueues = Flag(prefs.m_promptToBackupQueues);
    v.returnAddress = mail.m_eMailReturnAddress;

    v.pellmarCheckIndex = ListIndexOf(prefs.m_pellmarCheckTime, kPellmarCheckChoices, 9);
    v.afterImportIndex = ListIndexOf(prefs.m_pellmarAfterImport, kAfterImportChoices, 1);
    // A folder not set yet shows the current folder.
    std::error_code error;
    // The overload with an error code does not throw; if the current folder cannot be found, the
    // shown text is simply empty.
    const std::string current = std::filesystem::current_path(error).string();
    std::string folder;
    // A result of 1 stands for a folder that is not set.
    if (prefs.GetPellmarSrcPath(folder) == 1)
        folder = current;
    v.pellmarSource = folder;
    // Emptied so that the source folder cannot carry over into the destination.
    folder.clear();
    if (prefs.GetPellmarDstPath(folder) == 1)
        folder = current;
    v.pellmarDestination = folder;
    v.ackPellmar = Flag(prefs.m_ackPellmarSubmitter);
    v.pellmarSequenceIntoReference = Flag(prefs.m_assignPellmarImportSeqNum);

    if (!v.projectOpen)
        return;
    uint16_t sizes[3] = {};
    doc->GetReportFonts(v.fontFace[0], sizes[0], v.fontFace[1], sizes[1], v.fontFace[2], sizes[2]);
    // Sizes 9 to 14 map to positions 0 to 5, so 12 gives 3. Any other size gives -1, which
    // StoreOptions takes as leave unchanged.
    for (int i = 0; i < 3; ++i)
        v.fontSizeIndex[i] = sizes[i] >= 9 && sizes[i] <= 14 ? sizes[i] - 9 : -1;

    const MailImportSettings& import = doc->GetMailImport();
    v.importOn = Flag(import.importOn);
    v.pop3Host = import.server;
    v.pop3Account = import.account;
    v.pop3PasswordTyped.clear();
    v.pop3PasswordStored = !import.password.empty();
    v.mailCheckIndex = ListIndexOf(import.intervalIndex, kMailCheckChoices, kMailCheckNever);
    v.acknowledgeMail = Flag(import.acknowledge);
    v.mailSequenceIntoReference = Flag(import.sequenceIntoReference);

    v.doubleClickIndex = doc->GetDoubleClickEdits() ? 0 : 1;
    v.nameOrderIndex = doc->GetLastNameFirst() ? 1 : 0;
    // In a multi-user project the person's own choices replace the two document values just set.
    if (v.userPage) {
        v.playSound = Flag(user->GetAssignSound());
        v.showDialog = Flag(user->GetAssignDialog());
        v.doubleClickIndex = user->GetDoubleClickEdits() ? 0 : 1;
        v.nameOrderIndex = user->GetNameOrder() ? 1 : 0;
        const uint32_t flags = user->GetNotifyFlags();
        // The bits match those StoreOptions puts together: flags of 5 mean assigned and new, 1 +
        // 4.
        v.notifyAssigned = Flag(flags & 1);
        v.notifyAnyChange = Flag(flags & 2);
        v.notifyNew = Flag(flags & 4);
        v.notifyNotOwn = Flag(flags & 8);
        v.notifyOnlyAssigned = Flag(flags & 16);
        v.mailFilterId = user->GetMailFilterId();
    }
    if (CProjectInfo* info = doc->GetProjectInfo()) {
        v.newDefectRule = info->m_newDefectRule;
        v.afterEventRule = info->m_afterEventRule;
        v.newDefectAssignee = info->m_newDefectAssignee;
        v.afterEventAssignee = info->m_afterEventAssignee;
    }
}

// Returns the first failure, or 0. A failing part does not stop the others, so the application
// preferences are saved even when the project refuses its share.
uint32_t StoreOptions(const COptionValues& v, CAppPrefs& prefs, CDBDoc* doc)
{
    uint32_t failure = 0;
    // Keeps the first nonzero status; later ones do not overwrite it.
    auto note = [&failure](uint32_t status) {
        if (status && !failure)
            failure = status;
    };
    const bool projectOpen = doc && doc->GetEngine() && doc->GetEngine()->IsOpen();
    prefs.m_fullPathInTitleBar = uint32_t(v.fullPathInTitle);
    prefs.m_autoLogin = uint32_t(v.autoLogin);
    // Compared before the next line overwrites the old value; ApplyPreferences needs to know
    // whether it changed.
    const bool strikeChanged = prefs.m_strikeClosedDefects != uint32_t(v.strikeClosed);
    prefs.m_strikeClosedDefects = uint32_t(v.strikeClosed);
    if (v.openLastIndex >= 0)
        prefs.m_openLastFile = v.openLastIndex == 0 ? 1 : 0;
    prefs.m_dbCheckTime = uint16_t(ValueOfListIndex(v.dbCheckIndex, kDBCheckChoices, prefs.m_dbCheckTime));

    // The Options command's writes into the project: the person's own
    // settings, which no right governs, and the assignment rules, which
    // Change Project Preferences governs, asked here as the file holds the
    // user's group after the catch-up under the lock (kept to the act's end).
    std::unique_ptr<CPermittedAct> act;
    if (projectOpen) {
        act = std::make_unique<CPermittedAct>(*doc, 0);
        if (!act->Pass({}, " The options were not saved in the project."))
            act.reset();
    }
    if (act) {
        // This and the other changes to the project live in memory until SaveProjectInfo near the
        // end, which runs while the act is still held.
        MailImportSettings& mail = doc->MailImport();
        mail.server = CutText(v.pop3Host, 63);
        mail.account = CutText(v.pop3Account, 63);
        // The sheet does not show the stored password, so an empty field means unchanged and not
        // erase.
        if (!v.pop3PasswordTyped.empty())
            mail.password = CutText(v.pop3PasswordTyped, 63);
        mail.importOn = uint16_t(v.importOn);
        mail.acknowledge = uint16_t(v.acknowledgeMail);
        mail.sequenceIntoReference = uint16_t(v.mailSequenceIntoReference);
        mail.intervalIndex = uint16_t(ValueOfListIndex(v.mailCheckIndex, kMailCheckChoices, mail.intervalIndex));

        std::string faces[3];
        uint16_t sizes[3] = {};
        // Read for the present sizes, which stay where the sheet has no selection; the names are
        // replaced in the loop.
        doc->GetReportFonts(faces[0], sizes[0], faces[1], sizes[1], faces[2], sizes[2]);
        for (int i = 0; i < 3; ++i) {
            faces[i] = ReportFontFace(v.fontFace[i]);
            // Position 3 becomes choice 4 and size 12. Without a selection the present size goes
            // down by 8 and up by 8 again; even a size below 8 comes back whole, since the
            // unsigned wrap cancels out.
            sizes[i] = uint16_t(ValueOfListIndex(v.fontSizeIndex[i], kFontSizeChoices, uint32_t(sizes[i]) - 8) + 8);
        }
        doc->SetReportFonts(faces[0], sizes[0], faces[1], sizes[1], faces[2], sizes[2]);

        CProjectInfo* info = doc->GetProjectInfo();
        CUser* user = doc->GetCurrentUser();
        const bool multiUser = doc->IsMultiUser();
        // The right is asked again here rather than taken from the sheet's assignPage, which was
        // worked out when the sheet was filled.
        if (info && (!multiUser || doc->IsAllowed(kPermChangeProjectPrefs))) {
            // A negative rule stands for no selection and keeps the present one.
            info->m_newDefectRule = uint16_t(v.newDefectRule < 0 ? info->m_newDefectRule : v.newDefectRule);
            info->m_afterEventRule = uint16_t(v.afterEventRule < 0 ? info->m_afterEventRule : v.afterEventRule);
            info->m_newDefectAssignee = v.newDefectAssignee;
            info->m_afterEventAssignee = v.afterEventAssignee;
        }
        if (multiUser && user) {
            // The settings go onto the person as the file holds it (an
            // administrator may have changed it meanwhile); without the lock
            // (the person open in an editor) the store still refuses to
            // write over another image.
            CRecordEditLock lock(*doc, kKindUser, user);
            note(user->SetAssignSound(uint8_t(v.playSound)));
            note(user->SetAssignDialog(uint8_t(v.showDialog)));
            if (v.doubleClickIndex >= 0)
                doc->SetDoubleClickEdits(v.doubleClickIndex == 0);
            if (v.nameOrderIndex >= 0)
                doc->SetLastNameFirst(uint16_t(v.nameOrderIndex == 1));
            user->SetReportFonts(faces[0], sizes[0], faces[1], sizes[1], faces[2], sizes[2]);
            // The same bits FillOptions takes apart; assigned with new gives 1 | 4 = 5.
            user->SetNotifyFlags((v.notifyAssigned ? 1u : 0u) | (v.notifyAnyChange ? 2u : 0u) |
                                 (v.notifyNew ? 4u : 0u) | (v.notifyNotOwn ? 8u : 0u) |
                                 (v.notifyOnlyAssigned ? 16u : 0u));
            user->SetMailFilterId(v.mailFilterId);
            // The setters above change the person in memory; this update writes them to the file
            // in one go.
            if (CUserTable* persons = doc->GetUserTable())
                note(persons->UpdateRecord(user));
        } else if (!multiUser) {
            if (v.doubleClickIndex >= 0)
                doc->SetDoubleClickEdits(v.doubleClickIndex == 0);
            if (v.nameOrderIndex >= 0)
                doc->SetLastNameFirst(uint16_t(v.nameOrderIndex == 1));
        }
    }

    const uint32_t oldBackground = prefs.m_backgroundMail;
    // Changed on a copy and set as a whole, so mail fields that are not assigned below keep their
    // present values.
    CMailPrefs mail = prefs.m_mail;
    mail.m_enableMAPI = uint32_t(v.enableMAPI);
    mail.m_enableSMTP = uint32_t(v.enableSMTP);
    mail.m_smtpHost = CutText(v.smtpHost, CMailPrefs::kMailTextMax);
    mail.m_mapiProfile = CutText(v.mapiProfile, CMailPrefs::kMailTextMax);
    if (!v.mapiPasswordTyped.empty())
        mail.m_mapiPassword = CutText(v.mapiPasswordTyped, CMailPrefs::kMailTextMax);
    mail.m_eMailReturnAddress = CutText(v.returnAddress, CMailPrefs::kMailTextMax);
    prefs.SetMailPrefs(mail);
    prefs.m_backgroundMail = uint32_t(v.backgroundMail);
    prefs.m_promptToBackupQueues = uint32_t(v.promptToBackupQueues);
    prefs.m_pellmarCheckTime =
        uint16_t(ValueOfListIndex(v.pellmarCheckIndex, kPellmarCheckChoices, prefs.m_pellmarCheckTime));
    prefs.m_pellmarAfterImport =
        uint16_t(ValueOfListIndex(v.afterImportIndex, kAfterImportChoices, prefs.m_pellmarAfterImport));
    prefs.m_ackPellmarSubmitter = uint32_t(v.ackPellmar);
    prefs.m_assignPellmarImportSeqNum = uint32_t(v.pellmarSequenceIntoReference);
    // Folders too long to keep are refused rather than cut: a cut path can
    // name another folder.
    for (auto [text, set] : {std::pair{&v.pellmarSource, &CAppPrefs::SetPellmarSrcPath},
                             std::pair{&v.pellmarDestination, &CAppPrefs::SetPellmarDstPath}}) {
        // A path of exactly 255 characters is still taken. A refused one warns but is not noted as
        // a failure, and the other folder is still stored.
        if (text->size() > 255)
            WarningBox("The folder " + *text + " has too long a path to be kept. The setting was not changed.");
        else
            (prefs.*set)(text->c_str());
    }
    if (!prefs.Save())
        note(dbFileError);

    // Without the act nothing of the project was changed above, so nothing is saved. The act is
    // let go only after the save and before the preferences are applied.
    if (act) {
        try {
            doc->SaveProjectInfo();
        } catch (uint32_t status) {
            // A thrown 0 would look like success to note, so it is turned into dbUnknownError.
            note(status ? status : dbUnknownError);
        }
        act.reset();
    }
    if (projectOpen) {
        note(doc->ApplyPreferences(strikeChanged));
        // The mail thread is started or stopped only when the setting really changed, and only
        // with a project open; without one, StartMailWork looks at the setting at the next open.
        if (oldBackground != prefs.m_backgroundMail) {
            if (prefs.m_backgroundMail)
                MailService().StartMailThread();
            else
                MailService().StopMailThread();
        }
    }
    if (failure) {
        char text[120];
        std::snprintf(text, sizeof text, "Error %d occured while saving the options.", int(failure));
        WarningBox(text);
    }
    return failure;
}

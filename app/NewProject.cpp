// A new project file, and closing the project: mail kept for the next run,
// the user logged out, the list windows recorded and closed, the file
// closed and every table deleted.
#include "app/DBDoc.h"

#include "app/AppPrefs.h"
#include "app/DocumentServices.h"
#include "app/MailServices.h"
#include "app/ProjectInfo.h"
#include "app/Security.h"
#include "app/ShellServices.h"
#include "app/WriteGate.h"
#include "foundation/Status.h"
#include "model/DefectTable.h"
#include "model/DocBase.h"
#include "model/FieldValue.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/EndSignals.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"

#include <cstring>

namespace {


// Turns a non-zero status into a thrown uint32_t, so BuildNewProject can run as a plain sequence.
// NewProject catches exactly that type, which is why a DBStatus is cast before it is thrown
// elsewhere.
void ThrowIf(uint32_t status)
{
    if (status)
        throw status;
}

// Key under which CloseListWindow has a list window save its placement. The workbook's key is
// TaskListPos, and an unknown kind gives an empty string.
const char* PlacementName(uint32_t listKind)
{
    switch (listKind) {
    case kListDefects: return "DefectListPos";
    case kListTestConfigs: return "ConfigListPos";
    case kListUsers: return "UserListPos";
    case kListCustomers: return "CustomerListPos";
    case kListUserGroups: return "UserGroupListPos";
    case kListFilters: return "FilterListPos";
    case kListReports: return "ReportListPos";
    case kListWorkbook: return "TaskListPos";
    default: return "";
    }
}

}  // namespace

// Returns true with the new project attached as the document's engine. Every failure gives false,
// and a file that was already created is closed and then removed, so no half-built project stays
// on disk.
bool CDBDoc::NewProject(const std::string& path, uint16_t mode)
{
    if (m_engine)
        DropEngine();
    // Must come before BuildNewProject, which writes m_security into the file's first record.
    m_security->SetSecurityMode(mode);
    auto engine = std::make_unique<CDBEngine>();
    // Create never replaces an existing file (1004).
    uint32_t s = engine->Create(path, mode);
    // The engine keeps its own locking flag in step with the new header.
    if (s == 0)
        s = engine->SetLockingEnabled(mode ? 1 : 0);
    SetProjectPath(path);
    if (s) {
        // Asked before the engine is released: it separates a Create that failed from a later
        // failure on a file this call made. When Create refuses because the path is taken, the
        // file there belongs to someone else and must not be removed.
        const bool created = engine->IsOpen();
        engine.reset();
        if (created)
            FileSystem().Remove(path);
        ReportFailure(s);
        return false;
    }
    SetEngine(std::move(engine));
    try {
        BuildNewProject(mode);
    } catch (uint32_t status) {
        // kStatusNilP ends the build without a message; the clean-up below is the same as for
        // other statuses.
        if (status != kStatusNilP)
            ReportFailure(status);
        // The engine goes first, so that the file is no longer held open when it is removed.
        DropEngine();
        FileSystem().Remove(path);
        return false;
    } catch (const std::bad_alloc&) {
        DropEngine();
        FileSystem().Remove(path);
        return false;
    }
    return true;
}

// Fills the freshly created file and starts the document's work on it. Reports failure by throwing
// uint32_t, and undoes nothing itself: NewProject drops the engine and the file. The tables come
// first, because each later step stores records in them.
void CDBDoc::BuildNewProject(uint16_t mode)
{
    CDBEngine& engine = *m_engine;
    for (uint32_t kind : {kKindMisc, kKindDefect, kKindTestConfig, kKindUser, kKindUserGroup, kKindFilter,
                          kKindReport, kKindType, kKindResolution, kKindPriority, kKindProduct, kKindStateName,
                          kKindComponent, kKindReproducible, kKindAttachment, kKindTask, kKindSeverity,
                          kKindDisposition, kKindTemplate})
        ThrowIf(engine.AddTable(kind));
    AttachTablesToEngine();

    uint32_t id = 0;
    CMemFile security;
    // This copy is written before the administrator exists and is logged in; SaveSecurity runs
    // again as the last step of the build.
    m_security->Write(security);
    ThrowIf(engine.AddRecord(kKindMisc, security.Bytes(), id));
    m_projectInfo->m_projectValue = m_projectValue;
    CMemFile info;
    m_projectInfo->Write(info);
    ThrowIf(engine.AddRecord(kKindMisc, info.Bytes(), id));

    // Lives until the method returns and so spans the record writes below, made while the new
    // project has no person yet whose rights could allow them.
    CPermittedAct build(*this, 0);
    build.PassedWithoutRight();
    if (mode == 0) {
        CreateSettings();
    } else {
        // The person is added before the group, because AddMember needs the person's id. A record
        // that AddRecord refuses is still owned here and has to be deleted before the throw.
        auto* person = static_cast<CUser*>(m_persons->NewRecord());
        FillProjectAdmin(*person, DefaultAdminPassword());
        if (const DBStatus st = m_persons->AddRecord(person)) {
            delete person;
            throw uint32_t(st);
        }
        auto* group = static_cast<CUserGroup*>(m_groups->NewRecord());
        group->SetName("Administration");
        group->SetDescription("Project file administration");
        if (const DBStatus st = m_groups->AddRecord(group)) {
            delete group;
            throw uint32_t(st);
        }
        // AddMember stores the group.
        if (const uint32_t st = group->AddMember(person->GetId()); st > 1000)
            throw st;
        // Membership is kept on both sides: the group lists the person and the person holds the
        // group's id. The person was stored before the group had been made, hence this second
        // write.
        person->SetUserGroupId(group->GetId());
        ThrowIf(m_persons->UpdateRecord(person));
        // Logs the administrator in after both records are complete, so the limits taken further
        // down are those of a member of the group.
        ThrowIf(m_security->SetCurrentUser(person));
    }

    // The first entry spells out std::pair because the element type of the list cannot be deduced
    // from bare braces. The largest base, 25100, fits in 16 bits, so the cast loses nothing.
    for (auto [kind, base] : {std::pair{kKindType, 20600}, {kKindResolution, 20900}, {kKindPriority, 20700},
                              {kKindStateName, 22400}, {kKindReproducible, 23100}, {kKindSeverity, 24500},
                              {kKindDisposition, 25100}})
        ThrowIf(GetListFieldTable(kind)->FillDefaults(uint16_t(base)));
    // The product list gets no defaults; its one value is the text the engine gives for the file
    // path. AddListValue answers 0 on failure, which is turned into a status here.
    std::string title;
    engine.GetFilePath(title);
    if (AddListValue(kKindProduct, title) == 0)
        throw uint32_t(dbFileError);

    // Four zero bytes, a 32-bit 0 in either byte order, as the starting value of each of these
    // three items.
    const std::vector<uint8_t> zero(4, 0);
    for (uint32_t item : {kMiscAttachmentFile, kMiscImportSequence, kMiscLastDefectNumber})
        ThrowIf(engine.WriteRecord(kKindMisc, zero.data(), 4, item, dbWriteReplace));
    const std::vector<uint8_t> numbering = WriteNumberingOptions(m_numbering);
    ThrowIf(engine.WriteRecord(kKindMisc, numbering.data(), uint32_t(numbering.size()), kMiscNumbering,
                               dbWriteReplace));

    RestoreListWindows();
    const uint32_t now = Now();
    // Periodic refresh is for shared files: the directory is read again after the writes above and
    // kept as the snapshot, and the first refresh falls one interval from now.
    if (mode != 0) {
        ThrowIf(engine.ReadTableDirectory());
        m_directorySnapshot = engine.GetDirectory();
        m_nextRefresh = Later(now, m_refreshInterval);
        m_timerWorkAllowed = 1;
    }
    if (m_pellmarInterval != kNever) {
        m_nextPellmarCheck = Later(now, m_pellmarInterval);
        m_timerWorkAllowed = 1;
    }
    m_mailCheckInterval = MailCheckSeconds(m_mail.intervalIndex);
    // Both conditions are needed: an interval other than kNever, and mail import switched on.
    if (m_mailCheckInterval != kNever && m_mail.importOn) {
        m_nextMailCheck = Later(now, m_mailCheckInterval);
        m_timerWorkAllowed = 1;
    }
    // The limits the windows made from now on are made under, as a log-in
    // takes them: the first change heard is compared with these.
    m_limits = CurrentUserLimits();
    // The limits were taken just now, so a mark left by the build's own record changes has nothing
    // more to report.
    m_limitsStale = false;
    UI().SetStatusText("Ready");
    StartMailWork();
    SaveSecurity();
}

// Returns false when the project stays open, either because the editors were not given up or
// because unsent mail was neither saved nor discarded. After the mail step there is no way back:
// windows, login and tables go in that order.
bool CDBDoc::CloseProject()
{
    // Ending on a signal nobody answers "Save changes?": what was not
    // saved is not saved.
    const bool unattended = EndingUnattended();
    if (!unattended && !ShellService().QuerySaveEditors())
        return false;
    // Kept so that a close abandoned at the mail questions can put the timer work back as it was.
    const uint32_t timerWork = m_timerWorkAllowed;
    m_timerWorkAllowed = 0;
    IMailService& mail = MailService();
    // No message may be in flight while the queues are saved and emptied.
    mail.StopMailThread();
    if (mail.QueuedMessageCount() > 0 && unattended) {
        // The files hold the queues since their last change; a failed write
        // here leaves them as they were.
        std::string folder;
        std::string error;
        (void)mail.SaveQueues(folder, error);
        mail.ReleaseQueues();
        mail.DeleteAllQueued();
    } else if (mail.QueuedMessageCount() > 0) {
        // Without preferences nothing is asked and the queues are simply saved.
        const bool ask = gAppPrefs && gAppPrefs->m_promptToBackupQueues == 1;
        std::string folder;
        std::string error;
        // The three parts stop at the first that settles it. Declining to save skips SaveQueues
        // and the close goes on; a successful save goes on too. Only a failed save followed by a
        // refusal to discard the mail enters the block.
        if ((!ask || UI().AskYesNo("Orvantile has not finished sending e-mail notifications. Would you like to "
                                   "save the mail queues and resume sending the next time you start Orvantile?")) &&
            !mail.SaveQueues(folder, error) &&
            !UI().AskYesNo("The mail queues could not be saved to " + folder + " (" + error +
                               "). Close the project and discard the unsent mail?",
                           false, MsgIcon::exclamation)) {
            // The project stays open with its mail.
            m_timerWorkAllowed = timerWork;
            if (gAppPrefs && gAppPrefs->m_backgroundMail == 1)
                mail.StartMailThread();
            return false;
        }
        mail.DeleteAllQueued();
    }
    mail.ReleaseQueues();
    ChildFrameService().CloseChildFrames();
    if (m_security) {
        // The login is stamped while the engine is still there to store it, and under a permitted
        // act, since the user may have no right to edit person records.
        if (m_security->IsMultiUser() && m_engine)
            if (CUser* user = m_security->GetCurrentUser()) {
                CPermittedAct own(*this, 0);
                own.PassedWithoutRight();
                (void)user->StampLastLogin();  // only the statistics' "last logged in"
                m_security->LogOut();
            }
        m_security.reset();
    }
    m_projectInfo.reset();
    // Has to precede CloseListWindows, which clears the window pointers this reads.
    if (m_engine)
        RecordWindowPositions();
    CloseListWindows();
    ReleaseContents();
    return true;
}

// Stores which list windows are open, in stack order, as a 2-byte count followed by 4 bytes per
// list kind. Three windows make 2 + 3 * 4 = 14 bytes, with kinds at offsets 2, 6 and 10; no
// windows make 2 bytes holding 0.
void CDBDoc::RecordWindowPositions()
{
    std::vector<IListWindow*> stack;
    if (!ShellService().GetListWindowStack(stack)) {
        // The shell may have filled part of the list before failing, so it is emptied before the
        // document's own window order is used.
        stack.clear();
        for (uint32_t kind : m_windowOrder)
            if (IListWindow* window = GetListWindow(kind))
                stack.push_back(window);
    }
    std::vector<uint8_t> blob(2);
    uint16_t count = 0;
    for (IListWindow* window : stack) {
        if (!window)
            continue;
        const uint32_t kind = window->GetListKind();
        const size_t at = blob.size();
        blob.resize(at + 4);
        // Copied bytewise because the offsets 2, 6, 10 are not aligned for a 32-bit write.
        std::memcpy(blob.data() + at, &kind, 4);
        ++count;
    }
    std::memcpy(blob.data(), &count, 2);
    if (gAppPrefs) {
        gAppPrefs->SetWindowPosBlob(blob.data(), uint32_t(blob.size()));
        gAppPrefs->Save();
    }
}

void CDBDoc::CloseListWindow(uint32_t listKind)
{
    if (IListWindow* window = GetListWindow(listKind)) {
        // Cleared before the window closes, so that code reached during the closing finds no
        // window of this kind.
        SetListWindow(listKind, nullptr);
        window->SavePlacementAndClose(PlacementName(listKind));
    }
}

void CDBDoc::CloseListWindows()
{
    for (uint32_t kind : {kListDefects, kListTestConfigs, kListUsers, kListCustomers, kListUserGroups,
                          kListFilters, kListReports, kListWorkbook})
        CloseListWindow(kind);
}

// Opening a project: the engine on the file, security and project
// information, the format upgrade, the login, every table, the counters and
// the list windows of the last run.
#include "app/DBDoc.h"

#include "app/AppPrefs.h"
#include "app/Counters.h"
#include "app/DefectPreload.h"
#include "app/DocumentServices.h"
#include "app/MailServices.h"
#include "app/ModeSwitch.h"
#include "app/ProjectInfo.h"
#include "app/ProjectSettings.h"
#include "app/ShellServices.h"
#include "app/Security.h"
#include "foundation/Idle.h"
#include "foundation/Status.h"
#include "foundation/Streams.h"
#include "foundation/WarningBox.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/DocBase.h"
#include "model/FieldValue.h"
#include "model/SystemConfig.h"
#include "model/Task.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/File.h"
#include "platform/Keyboard.h"
#include "platform/StatusBoxScope.h"
#include "platform/StringTable.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/DBRecordList.h"
#include "app/ProjectRecovery.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Failure texts are numbered from 1, so FailureText(7) reads string 24400 + 7 - 1 = 24406.
constexpr uint32_t kFailureTextBase = 24400;
// This id and the two below are the base ids EnsureFieldTable hands to FillDefaults when it has
// just added the table.
constexpr uint16_t kSeverityDefaults = 24500;
constexpr uint16_t kDispositionDefaults = 25100;
constexpr uint16_t kReproducibleDefaults = 23100;
// A file at level 257 still gets the workbook, component, reproducible and attachment tables from
// UpgradeFormat; one at 258 skips that block.
constexpr int16_t kLevelWithWorkbook = 258;


std::string FailureText(uint32_t n)
{
    return TableText(kFailureTextBase + n - 1);
}

void Status(const char* text)
{
    UI().SetStatusText(text);
}

// A null result means the kind is unknown. RestoreListWindows relies on it to skip a stored number
// that names no list window.
const char* OpeningText(uint32_t listKind)
{
    switch (listKind) {
    case kListDefects: return "Opening defect list window...";
    case kListUsers: return "Opening user list window...";
    case kListUserGroups: return "Opening group list window...";
    case kListTestConfigs: return "Opening test config list window...";
    case kListReports: return "Opening report list window...";
    case kListWorkbook: return "Opening workbook window...";
    case kListFilters: return "Opening filter list window...";
    case kListCustomers: return "Opening customer window...";
    default: return nullptr;
    }
}

// Turns a status return into an exception. Everything below OpenProject fails by throwing a
// uint32_t, which OpenProject catches, reports and cleans up after.
void ThrowIf(uint32_t status)
{
    if (status)
        throw status;
}

// The file lock held across several steps; in a single-user file the
// engine's lock is its own and this costs nothing.
class CFileLockScope {
public:
    explicit CFileLockScope(CDBEngine& engine) : m_engine(engine)
    {
        // When the lock is refused the constructor throws, so the destructor does not run and
        // nothing is unlocked that was not locked.
        ThrowIf(m_engine.Lock(true));
        m_held = true;
    }
    ~CFileLockScope()
    {
        // A byte that stays locked frees with the file's descriptor.
        if (m_held)
            (void)m_engine.Unlock(true);
    }
    // The normal end of a locked step: unlike the destructor, it lets a failed unlock reach the
    // caller. The destructor is left for the paths where an exception is already on its way.
    void Release()
    {
        // Cleared before the unlock, so that a throw from the next line does not make the
        // destructor unlock a second time.
        m_held = false;
        ThrowIf(m_engine.Unlock(true));
    }

private:
    CDBEngine& m_engine;
    bool m_held = false;
};

// Older person images kept typed passwords: store verifiers in their
// place once, so no clear password stays in the file. A person whose
// rewrite fails keeps working and is tried again at the next open.
void UpgradeTypedPasswords(CUserTable& persons)
{
    // The persons are gathered first and rewritten in a second pass, so no record is rewritten
    // while the table is being walked by position.
    std::vector<CUser*> pending;
    // Positions in a record list run from 1 to GetCount, both included.
    for (uint32_t i = 1; i <= persons.GetCount(); ++i) {
        auto* person = static_cast<CUser*>(persons.RecordAt(i));
        if (person && !person->IsDamaged() && person->NeedsPasswordUpgrade())
            pending.push_back(person);
    }
    // A person not rewritten keeps its old verifier, which still works,
    // and is upgraded at a later open.
    for (CUser* person : pending)
        (void)persons.UpdateRecordErasingOld(person);
    // Older images than the one each rewrite replaced may hold a typed
    // password too; the next open tries again when this fails.
    if (!pending.empty() && persons.GetEngine())
        (void)persons.GetEngine()->EraseDeadImages(kKindUser, [&persons](uint32_t, const uint8_t* data, uint32_t size) {
            // Each dead image is turned into a temporary record, so the same NeedsPasswordUpgrade
            // test decides for old images and live persons. The unique_ptr frees it after the
            // answer.
            const std::unique_ptr<CDBRecord> image(persons.CreateRecordFromData(data, size));
            // An image that gives no record, or one that is no CUser, leaves this null and the
            // answer false, so it is not picked for erasing.
            const auto* person = dynamic_cast<const CUser*>(image.get());
            return person && person->NeedsPasswordUpgrade();
        });
}

// An item the open cannot do without that is missing or does not read is
// damage: the open names it and points to the recovery, which rebuilds it.
template <class Load>
void LoadSettingsItem(uint32_t unreadable, Load load)
{
    try {
        load();
    } catch (uint32_t status) {
        // Only these two statuses mean that the item itself is at fault. Any other, such as a busy
        // file, goes on unchanged, so the user is not sent to the recovery for a passing trouble.
        if (status == kStatusVersion || status == dbNoRecord)
            throw unreadable;
        throw;
    }
}

// The mode the security item of a file another instance holds alone
// says, read without the lock; -1 when it cannot be told.
int StoredModeOfHeldFile(const std::string& path)
{
    CDBEngine look;
    std::vector<uint8_t> item;
    uint16_t mode = 0;
    // The tests run in order and stop at the first failure: the item is read only from an opened
    // file and parsed only when it was read.
    if (look.OpenToLook(path) || look.ReadRecord(kKindMisc, kMiscSecurity, item) || !StoredSecurityMode(item, mode))
        return -1;
    return mode;
}

// The phrase in what is followed by "are missing", so it has to be a plural such as "security
// settings".
std::string UnreadableItemText(const char* what)
{
    return std::string("Cannot open the project file. Its ") + what +
           " are missing or cannot be read: they are damaged, or stored in a form that this version of Orvantile "
           "cannot read.\nFile > Project Admin > Recover Project copies the project's records into a new file, "
           "with these settings set to their defaults.";
}

}  // namespace

// An empty result means that there is nothing to tell, as after a cancelled login; ReportFailure
// then shows no box. A status without a case of its own gets the general text with its number
// appended.
std::string OpenFailureText(uint32_t status, const std::string& path)
{
    switch (status) {
    case kOpenCancelled: return std::string();
    case kStatusVersion:
        // Item 1 or 2 of a schema this program refuses, or a stored
        // container that cannot be held.
        return "Cannot open the project file. It holds data in a form that this version of Orvantile cannot "
               "read.";
    case kOpenSecurityUnreadable: return UnreadableItemText("security settings");
    case kOpenInfoUnreadable: return UnreadableItemText("project information settings");
    case kOpenSingleUserInUse:
        return "Cannot open the project file. It is a single-user project, and another instance of Orvantile has it "
               "open.";
    case kOpenSharedProjectHeldAlone:
        return "Cannot open the project file. It is a multi-user project, but the instance of Orvantile that has "
               "it open could not make its file shared, so no other instance can open it until that one closes "
               "it.";
    case kOpenTakenAlone:
        return "Cannot open the project file. Another instance of Orvantile has it alone for a while (compacting "
               "it, recovering it, switching its mode or moving its attachments). Try again when it is done.";
    case 1002: return FailureText(7);
    case 1004: return FailureText(6);
    case kStatusNilP:
    case 1005: return FailureText(8);
    case 1006:
    case 1007: return FailureText(9);
    case 1011: return FailureText(10);
    case 1016: return FailureText(4);
    case 1017: return FailureText(5);
    case 1018: return FailureText(3);
    // The path stands between two halves of the sentence, which is why the caller needs the
    // project path set before it reports.
    case 1019: return FailureText(1) + path + FailureText(2);
    case 1023: return FailureText(13);
    case 1031: return FailureText(14);
    case 1032:
    case kOpenNewerLevel: return FailureText(11);
    default: return FailureText(12) + std::to_string(status);
    }
}

void CDBDoc::ReportFailure(uint32_t status)
{
    // The status is kept even for a cancelled open, where no box is shown.
    m_failure = status;
    const std::string text = OpenFailureText(status, m_projectPath);
    if (!text.empty())
        WarningBox(text);
}

// Takes a project that failed to open back to the state without an engine. The order matters: the
// logout still needs the engine, and the tables must let go of it before it closes.
void CDBDoc::DropEngine()
{
    if (m_security && m_engine)
        m_security->LogOut();
    // Moving the engine out leaves m_engine null while AttachTablesToEngine runs, so the tables
    // are detached from it. The local owner keeps it alive until it is closed below.
    std::unique_ptr<CDBEngine> engine = std::move(m_engine);
    AttachTablesToEngine();
    if (engine)
        engine->Close();
}

// Returns true only for a project that is fully open. False covers a cancelled or failed open and
// also a recovery, whose result is left in m_recoveredProject. Until SetEngine the new engine
// belongs to this function; after it, each failure has to go through DropEngine.
bool CDBDoc::OpenProject(const std::string& path, const char* userName, const char* password)
{
    // A read of the defects beside the program's start holds the file
    // until it is done; whatever this open does not take of it goes after.
    CDefectPreload* preload = DefectPreload();
    if (preload) {
        // The windows stay painted meanwhile.
        while (!preload->WaitFor(5))
            IdleHook(16);
        preload->Wait();
    }
    // Its destructor runs on each way out, early returns included, so defects read ahead and not
    // taken by OpenSteps are discarded in one place.
    struct Spent {
        CDefectPreload* preload;
        ~Spent()
        {
            if (preload)
                preload->Discard();
        }
    } spent{preload};
    // Ctrl held at this point means recover instead of open: the file is not opened here first, so
    // this works for a file whose open would fail.
    if (IsCtrlDown()) {
        Status("Recovering the project file...");
        m_recoveredProject = RecoverProject(path);
        return false;
    }
    // Read now, before the long load and the login, though OpenSteps acts on it only near its end
    // with ResaveDefects.
    const bool altDown = IsAltDown();
    Status("Opening the project file...");
    auto engine = std::make_unique<CDBEngine>();
    uint32_t s = engine->Open(path);
    // A file cut short is damaged like one whose structures are corrupt.
    if (s == 0 && engine->IsCutShort())
        s = dbFileError;
    // Waits that ran out on another instance's hold are said in words.
    if (s == dbBusy && engine->OpenRefusedBecause() == CDBEngine::OpenRefusal::singleUserInUse)
        s = StoredModeOfHeldFile(path) == 1 ? kOpenSharedProjectHeldAlone : kOpenSingleUserInUse;
    else if (s == dbBusy && engine->OpenRefusedBecause() == CDBEngine::OpenRefusal::takenAlone)
        s = kOpenTakenAlone;
    if (s) {
        // Asked before the reset below, since the engine that knows the answer is gone afterwards.
        const bool damagedLogins = engine->OpenFoundDamagedLogins();
        // The failed engine is destroyed before any recovery, so RecoverProject does not meet it
        // still on the same file.
        engine.reset();
        // A file that is not a project file is said to be one; recovery is
        // for files whose structures are damaged.
        if (s == dbFileError || s == 1006 || s == dbTableExists) {
            const char* what = damagedLogins
                                   ? "Cannot open the project file. Its table of logged-in users is damaged; it "
                                     "is not repaired in place, since it holds the logins of everybody who has "
                                     "the project open.\n"
                                   : "Cannot open the project file. Some key data structures are corrupt.\n";
            if (UI().AskOkCancel(std::string(what) + "Do you want to recover the records to a new file?"))
                m_recoveredProject = RecoverProject(path);
            return false;
        }
        // ReportFailure builds its text from m_projectPath, so the path is set even though the
        // open failed.
        SetProjectPath(path);
        ReportFailure(s);
        return false;
    }
    SetEngine(std::move(engine));
    // From here the document owns the engine. The handlers report first and drop the engine
    // second, and they turn each exception into a status, so none leaves this function from the
    // steps.
    try {
        OpenSteps(path, userName, password, altDown);
    } catch (uint32_t status) {
        ReportFailure(status);
        DropEngine();
        return false;
    } catch (const std::bad_alloc&) {
        ReportFailure(kStatusNilP);
        DropEngine();
        return false;
    } catch (...) {
        ReportFailure(dbUnknownError);
        DropEngine();
        return false;
    }
    return true;
}

// The steps build on each other: security gives the mode, the project information gives the level,
// the level decides on the upgrade, and only then are tables loaded. Users and groups come before
// the login, and the defects after it, so a cancelled login does not take a load of the defects. A
// throw at any point leaves the clean-up to OpenProject.
void CDBDoc::OpenSteps(const std::string& path, const char* userName, const char* password, bool altDown)
{
    CDBEngine& engine = *m_engine;
    // The cast fixes the thrown type: a handler for uint32_t does not catch another integer or
    // enum type, and such a throw would end up reported as dbUnknownError.
    if (!SetProjectPath(path))
        throw uint32_t(dbCannotOpen);

    Status("Loading project info...");
    LoadSettingsItem(kOpenSecurityUnreadable, [this] { LoadSecurity(); });
    // The mode comes from the security item just loaded, so this cannot move ahead of
    // LoadSecurity.
    ThrowIf(MatchAccessTypeToMode(engine, m_security->GetSecurityMode()));
    if (m_security->IsMultiUser() && engine.IsLockingEnabled() != 1)
        WarningBox("Warning: Security settings and database access type mismatch. Database could become "
                   "corrupt if accessed by more than one user!");
    LoadSettingsItem(kOpenInfoUnreadable, [this] { LoadProjectInfo(); });
    const int16_t level = m_projectInfo->m_formatLevel;
    // A file above the level this program knows is refused before any of its tables is loaded or
    // changed.
    if (level > kProjectInfoSchema)
        throw kOpenNewerLevel;
    if (level < kProjectInfoSchema)
        UpgradeFormat(level);

    // Needed here also when UpgradeFormat did not run or skipped its own attach, as for a file
    // already at the current level.
    AttachTablesToEngine();
    const bool multiUser = m_security->IsMultiUser();
    // With several users the table directory is read and a copy kept in m_directorySnapshot; a
    // single-user project skips this.
    if (multiUser) {
        ThrowIf(engine.ReadTableDirectory());
        m_directorySnapshot = engine.GetDirectory();
    }

    Status("Loading users...");
    LoadTable(m_persons.get(), true);
    UpgradeTypedPasswords(*m_persons);
    Status("Loading user groups...");
    LoadTable(m_groups.get(), true);

    // A single-user project logs in without name or password and creates its list settings when
    // they are missing. On the other branch LogInUser loads the settings itself.
    if (!multiUser) {
        if (m_security->LogIn(nullptr, nullptr) != 0)
            throw kOpenCancelled;
        LoadSettingsOrCreate();
        Status("");
    } else {
        const int16_t r = LogInUser(userName, password);
        if (r != 0) {
            Status("");
            // This status has an empty failure text, so a refused or cancelled login closes the
            // project without a further box.
            throw kOpenCancelled;
        }
    }
    Status("Loading defects...");
    CDefectPreload* preload = DefectPreload();
    // False when there was no read ahead or its result could not be taken; the table is then
    // loaded in the ordinary way. The result also decides below how the highest defect number is
    // found.
    const bool preloaded = preload && preload->TakeInto(engine, *m_defects, *this);
    if (!preloaded)
        LoadTable(m_defects.get(), false);
    Status("Loading test configs...");
    LoadTable(m_configs.get(), true);
    Status("Loading filters...");
    LoadTable(m_filters.get(), true);
    Status("Loading reports...");
    LoadTable(m_reports.get(), false);

    // The upgrade gave an older file its workbook table.
    Status("Loading workbook...");
    LoadTable(m_tasks.get(), false);
    Status("Adding assigned defects to workbook...");
    // In a multi-user project LogInUser has already called this, but before the defects and tasks
    // were loaded; this call works on the full tables.
    RebuildDefectTasks();

    Status("Loading field names...");
    // These five lists are loaded without a check that their tables exist. The lists after them
    // may be missing from a file and go through EnsureFieldTable, which adds them.
    for (uint32_t kind : {kKindType, kKindResolution, kKindPriority, kKindProduct, kKindStateName})
        LoadTable(GetListFieldTable(kind), true);
    EnsureFieldTable(kKindSeverity, kSeverityDefaults);
    EnsureFieldTable(kKindDisposition, kDispositionDefaults);
    EnsureTable(kKindTemplate);
    // Base id 0 means that there are no default entries: a component list that has to be added
    // starts empty.
    EnsureFieldTable(kKindComponent, 0);
    EnsureFieldTable(kKindReproducible, kReproducibleDefaults);

    LoadSettings2();
    // Has to come before the counter check below, which compares the stored defect counter with
    // the numbers in use.
    WriteMissingCounters();
    // A counter below a number in use would give that number again.
    CounterRepair repair;
    const CUser* user = GetCurrentUser();
    const uint32_t userId = user ? user->GetId() : 0;
    // The preload already knows the highest number; otherwise the loaded defects are searched.
    // With a counter at 40 and a defect #57 the counter is raised to 57 and the next defect gets
    // 58. A failure here only warns, and the open goes on.
    if (const DBStatus s = preloaded ? RaiseDefectCounterTo(engine, preload->HighestNumber(), userId, repair)
                                     : RaiseDefectCounterPastNumbers(engine, *m_defects, userId, repair))
        WarningBox(std::string("The defect number counter could not be checked against the defect numbers in use: ") +
                   DBStatusText(s));
    else if (repair.raised)
        WarningBox("The defect number counter stood at " + std::to_string(repair.before) +
                   ", below the highest defect number in use (#" + std::to_string(repair.highest) +
                   "). It was raised to " + std::to_string(repair.highest) + ", so the next number given is #" +
                   std::to_string(repair.highest + 1) + ".");

    // Reached only when the steps above have succeeded, so a project that failed in them does not
    // become the last open file.
    if (gAppPrefs) {
        gAppPrefs->SetLastOpenFile(path.c_str());
        gAppPrefs->Save();
    }
    RestoreListWindows();

    const uint32_t now = Now();
    // Only a multi-user project looks for new defects and plans a refresh, since only there can
    // others change the file meanwhile.
    if (multiUser) {
        CheckNewDefects();
        m_nextRefresh = Later(now, m_refreshInterval);
        m_timerWorkAllowed = 1;
    } else {
        Status("Ready");
    }
    if (altDown)
        ResaveDefects();
    StartMailWork();

    if (m_pellmarInterval != kNever) {
        // Due at once: the first check is not put off by a whole interval. The mail check below is
        // set the same way.
        m_nextPellmarCheck = now;
        m_timerWorkAllowed = 1;
    }
    m_mailCheckInterval = MailCheckSeconds(m_mail.intervalIndex);
    // Both conditions are needed: an interval alone does not start mail checks while the import is
    // switched off.
    if (m_mailCheckInterval != kNever && m_mail.importOn) {
        m_nextMailCheck = now;
        m_timerWorkAllowed = 1;
    }
}

// Brings an older file up to the current level. Everything runs under the
// file lock, each table is added only when the file lacks it, and the new
// level is written last: an upgrade cut short is simply done again at the
// next open.
void CDBDoc::UpgradeFormat(int16_t level)
{
    CDBEngine& engine = *m_engine;
    const int answer = UI().MessageBox(
        "Orvantile needs to update the database with new information. You will not be able to open this "
        "database with older versions of Orvantile. Make sure you have created a backup of the file.",
        MsgIcon::exclamation, MsgButtons::okCancel, IDCANCEL);
    // Declining ends the whole open, as cancelling the login does, and nothing has been written
    // yet.
    if (answer != IDOK)
        throw kOpenCancelled;

    // Taken before the users are counted and held until the level is saved, so nobody can log in
    // between the check and the changes. The Ensure calls below lock again inside it and rely on
    // the engine's lock to nest.
    CFileLockScope lock(engine);
    std::vector<uint32_t> users;
    ThrowIf(engine.GetLoggedInUsers(&users));
    if (!users.empty()) {
        WarningBox("Cannot update database while other users are logged in. Please ask all users to log out, "
                   "then re-open this database.");
        throw kOpenCancelled;
    }
    ThrowIf(engine.UpgradeUserTable());
    if (level < kLevelWithWorkbook) {
        // OpenSteps attaches the tables only after the upgrade, but filling and loading the lists
        // below already needs them on the engine.
        AttachTablesToEngine();
        EnsureTable(kKindTask);
        EnsureFieldTable(kKindComponent, 0);
        // A list an earlier attempt added but did not fill is filled now.
        EnsureFieldTable(kKindReproducible, kReproducibleDefaults, true);
        EnsureTable(kKindAttachment);
    }
    m_projectInfo->m_formatLevel = kProjectInfoSchema;
    // Saved while the lock is still held. If this throws, the scope's destructor unlocks and the
    // stored level stays old.
    SaveProjectInfo();
    lock.Release();
}

void CDBDoc::LoadTable(CDBRecordList* table, bool sort)
{
    if (table)
        table->LoadAll(sort);
}

// Returns true only when the table was added by this call, which tells EnsureFieldTable that
// defaults are due. The callers hold the file lock, so no other instance can add the table between
// the test and the addition.
bool CDBDoc::AddTableIfMissing(uint32_t kind)
{
    CDBEngine& engine = *m_engine;
    const uint32_t s = engine.TableExists(kind);
    // A missing table is the one expected failure. Status 0 passes ThrowIf and returns false;
    // anything else is thrown.
    if (s != dbNoTable) {
        ThrowIf(s);
        return false;
    }
    Status(("Adding table " + RecordKindDisplayName(kind) + "...").c_str());
    ThrowIf(engine.AddTable(kind));
    return true;
}

void CDBDoc::EnsureTable(uint32_t kind)
{
    CFileLockScope lock(*m_engine);
    AddTableIfMissing(kind);
    lock.Release();
}

// A table just added gets the defaults of baseId, if there are any. One that was there is loaded
// unless it already has entries, and when it is still empty it stays so unless fillEmpty is set; a
// list found empty is thus not refilled by an ordinary open.
void CDBDoc::EnsureFieldTable(uint32_t kind, uint16_t baseId, bool fillEmpty)
{
    CFieldValueTable* table = GetListFieldTable(kind);
    CFileLockScope lock(*m_engine);
    if (AddTableIfMissing(kind)) {
        if (table && baseId)
            ThrowIf(table->FillDefaults(baseId));
    } else if (table && table->GetCount() == 0) {
        // A count of 0 may only mean that the list is not loaded yet, so it is loaded first and
        // counted again before defaults are written.
        table->LoadAll(true);
        if (fillEmpty && baseId && table->GetCount() == 0)
            ThrowIf(table->FillDefaults(baseId));
    }
    lock.Release();
}

void CDBDoc::LoadSettingsOrCreate()
{
    try {
        LoadSettings();
    } catch (uint32_t status) {
        if (status != dbNoRecord) {
            // The stored item stays; this run works with the defaults.
            ReportFailure(status);
            return;
        }
        // No stored item yet: the settings as they stand in memory become the first one.
        const std::vector<uint8_t> item = WriteListReportSettings(m_settings);
        ThrowIf(m_engine->WriteRecord(kKindMisc, item.data(), uint32_t(item.size()), kMiscListSettings,
                                      dbWriteKeep));
    }
}

void CDBDoc::WriteMissingCounters()
{
    CDBEngine& engine = *m_engine;
    auto put = [&](uint32_t id, const std::vector<uint8_t>& bytes) {
        ThrowIf(engine.WriteRecord(kKindMisc, bytes.data(), uint32_t(bytes.size()), id, dbWriteReplace));
    };
    // Tells whether the item exists and gives its size. Only a missing record counts as no; other
    // failures throw, so an item that could not be examined is not overwritten.
    auto size = [&](uint32_t id, uint32_t& bytes) {
        const uint32_t s = engine.GetRecordSize(kKindMisc, id, &bytes);
        if (s != 0 && s != dbNoRecord)
            throw s;
        return s == 0;
    };
    uint32_t bytes = 0;
    // Each of these starts as four zero bytes. An existing item is left alone whatever its size.
    for (uint32_t id : {kMiscAttachmentFile, kMiscImportSequence})
        if (!size(id, bytes))
            put(id, std::vector<uint8_t>(4, 0));
    // An item that is not exactly 4 bytes is replaced as well. The size is looked at only when the
    // record exists.
    if (!size(kMiscLastDefectNumber, bytes) || bytes != 4) {
        dbfmt::DirEntry entry;
        ThrowIf(engine.TableExists(kKindDefect, &entry));
        // The last number is taken from the next free record id of the defect table. With a next
        // id of 258 it is 257, stored high byte first as 0, 0, 1, 1.
        const uint32_t last = entry.nextId - 1;
        put(kMiscLastDefectNumber, {uint8_t(last >> 24), uint8_t(last >> 16), uint8_t(last >> 8), uint8_t(last)});
    }
    std::vector<uint8_t> item;
    // An item of another size is not parsed but replaced by the options in memory; only one of the
    // exact size is read into m_numbering.
    if (!size(kMiscNumbering, bytes) || bytes != kNumberingItemSize) {
        put(kMiscNumbering, WriteNumberingOptions(m_numbering));
    } else {
        ThrowIf(engine.ReadRecord(kKindMisc, kMiscNumbering, item));
        ReadNumberingOptions(item, m_numbering);
    }
}

// Writes each defect again with its notify list emptied, counting failures instead of stopping at
// them. It runs when Alt was held as the open began.
void CDBDoc::ResaveDefects()
{
    const uint32_t count = m_defects->GetCount();
    uint32_t failed = 0;
    {
        CStatusBoxScope box("");
        // Nothing of the order changes: the table sorts once at the end.
        CDBRecordList::CSortLater sortOnce(*m_defects);
        for (uint32_t i = 1; i <= count; ++i) {
            box.Set("Updating defect " + std::to_string(i) + " of " + std::to_string(count) + "...");
            auto* defect = static_cast<CDefect*>(m_defects->RecordAt(i));
            // A record that cannot be had counts as failed, and the loop goes on to the next
            // position.
            if (!defect) {
                ++failed;
                continue;
            }
            defect->SetNotifyList({});
            if (m_defects->UpdateRecord(defect) != dbOK)
                ++failed;
        }
    }
    // The block above has ended here, so the deferred sort is done and the status box is gone
    // before the message appears.
    std::string text;
    if (failed == 1)
        text = "1 defect could not be updated.\n";
    else if (failed > 1)
        text = std::to_string(failed) + " defects could not be updated.\n";
    WarningBox(text + "Update is finished. Now...\n1. Close the file.\n2. Make a copy of the file.\n"
                      "3. Open the file and compact it.\n4. Enjoy improved performance!");
    Status("Ready.");
}

void CDBDoc::StartMailWork()
{
    if (gAppPrefs && gAppPrefs->m_backgroundMail == 1)
        MailService().StartMailThread();
    MailService().LoadQueues();
}

// Serves the open and a later change of user. The result is 0 for a plain success; -1 and 1 return
// before anything of the session is touched, and the open takes each nonzero result as a cancel.
int16_t CDBDoc::LogInUser(const char* userName, const char* password)
{
    // Logging in as another user closes the editors: settle their changes
    // first.
    if (GetCurrentUser() && !ShellService().QuerySaveEditors())
        return -1;
    const int16_t r = m_security->LogIn(userName, password);
    if (r == -1 || r == 1)
        return r;
    Status("Adding assigned defects to workbook...");
    RebuildDefectTasks();
    if (m_security->IsMultiUser() && m_engine)
        if (CUser* user = GetCurrentUser())
            (void)m_engine->UnlockUserRecords(user->GetId());  // only stale locks of an earlier run
    // What the previous user had open goes before the new limits and settings come in: child
    // frames all close, list windows only where the new user may not see them.
    ChildFrameService().CloseChildFrames();
    CloseDeniedListWindows();
    m_listsClosedUntold.clear();  // the log-in's own choice: nothing to tell
    m_limits = CurrentUserLimits();
    m_limitsStale = false;
    LoadSettings();
    return r;
}

// At most one window per kind: an open one is brought forward. Null means that it is not allowed
// or could not be opened.
IListWindow* CDBDoc::ShowListWindow(uint32_t listKind)
{
    // A kind without a permission of its own counts as denied, and a window of a denied kind that
    // is still open gets closed.
    if (!ListViewPermission(listKind) || !IsAllowed(ListViewPermission(listKind))) {
        CloseListWindow(listKind);
        return nullptr;
    }
    if (IListWindow* open = GetListWindow(listKind)) {
        open->BringForward();
        return open;
    }
    IListWindow* window = ListWindowService().OpenListWindow(listKind, *this);
    // The service may already have registered the window with the document; it is set only when
    // that has not happened.
    if (window && GetListWindow(listKind) != window)
        SetListWindow(listKind, window);
    return window;
}

void CDBDoc::RestoreListWindows()
{
    // Ctrl at the start of OpenProject leads to the recovery, so this is Ctrl pressed while the
    // project was loading: the defect filter is dropped and the stored windows are not reopened.
    if (IsCtrlDown()) {
        m_settings.list.defectListFilter = 0;
        EnsureListWindow();
        return;
    }
    const std::vector<uint8_t> blob = gAppPrefs ? gAppPrefs->WindowPosBlob() : std::vector<uint8_t>();
    if (blob.size() >= 2) {
        uint16_t count = 0;
        std::memcpy(&count, blob.data(), 2);
        size_t at = 2;
        // The blob holds a 2-byte count and then 4 bytes for each kind. The size is checked beside
        // the count: a count of 3 in a blob of 10 bytes gives two kinds, at offsets 2 and 6, and
        // stops at 10.
        for (uint16_t i = 0; i < count && at + 4 <= blob.size(); ++i, at += 4) {
            uint32_t kind = 0;
            std::memcpy(&kind, blob.data() + at, 4);
            if (const char* text = OpeningText(kind)) {
                Status(text);
                ShowListWindow(kind);
            }
        }
    }
    EnsureListWindow();
}

void CDBDoc::EnsureListWindow()
{
    // A hidden window does not count, so the user is not left without a list in sight; the defect
    // list is then asked for.
    for (IListWindow* window : m_listWindows)
        if (window && window->IsVisible())
            return;
    ShowListWindow(kListDefects);
}

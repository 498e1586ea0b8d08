/*
 * Holds an open project together: the engine that reads its file, one record table per kind, the
 * security data, the settings and the list windows. ResetContents builds empty tables, SetEngine
 * connects them to a file, the Load methods fill the settings from 'misc' items, and
 * ReleaseContents takes it all down again. Where list settings live depends on the mode: in the
 * file for a single-user project, with the logged-in person in a multi-user one. Several load and
 * save methods throw a uint32_t status, while others return it, so callers must check which kind
 * they use.
 */
#include "app/DBDoc.h"
#include "app/WriteGate.h"
#include "model/DocBase.h"
#include "model/Task.h"

#include "app/AppPrefs.h"
#include "app/Compaction.h"
#include "app/Counters.h"
#include "app/DocCommands.h"
#include "app/DocumentServices.h"
#include "app/MailServices.h"
#include "app/ProjectInfo.h"
#include "app/RecordWrites.h"
#include "app/Security.h"
#include "foundation/AskedPermissions.h"
#include "foundation/Dates.h"
#include "foundation/Strings.h"
#include "foundation/WarningBox.h"
#include "model/DefectTable.h"
#include "model/FieldValue.h"
#include "model/SystemConfig.h"
#include "model/User.h"
#include "model/UserGroup.h"
#include "model/UserTable.h"
#include "platform/FailureCause.h"
#include "platform/File.h"
#include "platform/SecretStore.h"
#include "platform/StringTable.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/DBRecordList.h"

#include <climits>
#include <cstring>
#include <iterator>

// The position in this array is also the index into m_listFields: ResetContents creates the tables
// in this order and GetListFieldTable looks them up by it.
const uint32_t kListFieldKinds[] = {
    kKindType, kKindResolution, kKindPriority, kKindProduct, kKindStateName,
    kKindReproducible, kKindComponent, kKindSeverity, kKindDisposition,
};
static_assert(std::size(kListFieldKinds) == kListFieldKindCount, "a kind per list field table");

namespace {

constexpr uint32_t kStringNotSet = 21306;
constexpr uint32_t kStringDefaultFontFace = 1003;
constexpr uint32_t kMsgPreferencesApplied = 1600;

struct KindName {
    uint32_t kind;
    const char* name;
};

// Names are for display and are not unique: two kinds read "Status", so a name can't be turned
// back into a kind.
constexpr KindName kKindNames[] = {
    {kKindDefect, "Defect"},       {kKindUser, "User"},
    {kKindUserGroup, "User Group"}, {kKindTestConfig, "Test Config"},
    {kKindFilter, "Filter"},       {kKindReport, "Report"},
    {kKindTask, "Task"},           {kKindType, "Type"},
    {kKindResolution, "Resolution"}, {kKindPriority, "Priority"},
    {kKindProduct, "Product"},     {kKindStateName, "Status"},
    {kKindReproducible, "Reproducible"}, {kKindComponent, "Component"},
    {kKindSeverity, "Severity"},   {kKindDisposition, "Status"},
    {kKindMisc, "Misc Info"},      {kKindAttachment, "Attachment"},
    {kKindTemplate, "E-mail Template"},
};

// The list windows by slot.
constexpr uint32_t kListKinds[8] = {kListDefects, kListTestConfigs, kListUsers, kListUserGroups,
                                    kListFilters, kListReports, kListWorkbook, kListCustomers};

// Turns a list kind into its index in m_listWindows, or -1 for a kind that has no list window.
int ListSlot(uint32_t listKind)
{
    for (int i = 0; i < 8; ++i)
        if (kListKinds[i] == listKind)
            return i;
    return -1;
}

// Given to the store as its naming function; a kind without an entry in the table shows its
// four-character code instead.
std::string StoreKindName(uint32_t kind)
{
    std::string name;
    if (!GetRecordKindName(kind, name))
        name = FourCCText(kind);
    return name;
}

// A folder name from the project file names one folder beside it.
bool IsPlainFolderName(const std::string& name)
{
    // Separators, the two dot names and an embedded NUL are refused, because the name is joined to
    // the project's directory and must not lead out of it.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// Turns a returned status into the uint32_t exception that ApplyPreferences, for one, catches; 0
// passes through.
void Throw(uint32_t status)
{
    if (status)
        throw status;
}

}  // namespace

bool GetRecordKindName(uint32_t kind, std::string& name)
{
    for (const KindName& k : kKindNames)
        if (k.kind == kind) {
            name = k.name;
            return true;
        }
    return false;
}

uint32_t CDBDoc::Now()
{
    return GetCurrentDateTime();
}

// The sum is made in 64 bits: 4294967000 plus 600 would wrap to 304 in 32 bits and look long past,
// but here it gives kNever.
uint32_t CDBDoc::Later(uint32_t now, uint32_t interval)
{
    if (interval == kNever || uint64_t(now) + interval >= kNever)
        return kNever;
    return now + interval;
}

// Index 3 gives 1800 seconds, half an hour. An index past the table gives 0xFFFFFFFF, the value
// ResetContents also uses before mail settings are loaded.
uint32_t CDBDoc::MailCheckSeconds(uint16_t index)
{
    static constexpr uint32_t kSeconds[10] = {0, 300, 600, 1800, 3600, 7200, 14400, 21600, 28800, 43200};
    return index < 10 ? kSeconds[index] : 0xFFFFFFFF;
}

CDBDoc::CDBDoc()
    : m_writeWatch(std::make_unique<CGovernedWriteWatch>(*this)), m_commands(std::make_unique<CDocumentCommands>(*this))
{
    SetRecordKindNameFunc(&StoreKindName);
    ResetContents();
}

// Background mail is stopped while the tables and the engine still exist; releasing them first
// would pull them away from under it.
CDBDoc::~CDBDoc()
{
    if (gAppPrefs && gAppPrefs->m_backgroundMail == 1)
        MailService().StopMailThread();
    ReleaseContents();
}

// Brings the document to the state of a new, empty project. The tables have no engine yet, and
// stay without one until SetEngine is called. Window pointers are dropped here, not deleted.
void CDBDoc::ResetContents()
{
    SetCurrent(this);
    for (IListWindow*& window : m_listWindows)
        window = nullptr;
    m_windowOrder.clear();
    m_engine.reset();
    m_settings = ListReportSettings();

    m_security = std::make_unique<CSecurity>(this);
    m_defects = std::make_unique<CDefectTable>(this);
    m_persons = std::make_unique<CUserTable>(this);
    m_groups = std::make_unique<CUserGroupTable>(this);
    m_configs = std::make_unique<CSystemConfigList>(this);
    m_projectInfo = std::make_unique<CProjectInfo>(this);
    m_filters.reset(ReportService().CreateFilterTable(this));
    m_reports.reset(ReportService().CreateReportTable(this));
    m_tasks = std::make_unique<CTaskTable>(this);
    for (int i = 0; i < kListFieldKindCount; ++i)
        m_listFields[i] = std::make_unique<CFieldValueTable>(kListFieldKinds[i], this);

    // Without application preferences the two intervals get different defaults: 0 for the refresh
    // and 0xFFFFFFFF, which ApplyPreferences treats as off, for the other check.
    m_refreshInterval = gAppPrefs ? gAppPrefs->GetDBCheckSeconds() : 0;
    m_pellmarInterval = gAppPrefs ? gAppPrefs->GetPellmarCheckSeconds() : 0xFFFFFFFF;
    m_nextPellmarCheck = 0;
    std::string face = TableText(kStringDefaultFontFace);
    if (face.empty())
        face = kDefaultReportFontFace;
    // The report fonts start with the same face at size 9, and loading the settings may replace
    // them.
    for (ReportFontSetting& font : m_settings.fonts)
        font = ReportFontSetting{face, 9};
    m_settings.lastNameFirst = 1;
    m_settings.doubleClickEdits = 1;
    m_mail = MailImportSettings();
    m_mailCheckInterval = 0xFFFFFFFF;
    m_nextMailCheck = 0;
    m_numbering = NumberingOptions();
    m_editorOptions[0] = 0;
    m_editorOptions[1] = 1;
    m_projectValue = 0;
    m_timerWorkAllowed = 0;
}

// Takes the project down in a fixed order: windows let go of their records, the file is closed,
// the tables free their records, and the engine object goes last. The members are null afterwards,
// which is why many methods here test them before use.
void CDBDoc::ReleaseContents()
{
    // Windows that outlive the project (closed, not yet deleted) hold
    // nothing of it from here on.
    m_freeingCause = RecordFreeing::closing;
    // The cause is set to closing just around this broadcast, so a listener that asks for it can
    // tell a closing project from a single deleted record.
    m_broadcaster.Broadcast(kMsgFreeingAllRecords, 0);
    m_freeingCause = RecordFreeing::deletedHere;
    m_deletedSeen.clear();
    m_changedBy.clear();
    if (m_security)
        m_security.reset();
    m_projectInfo.reset();
    // With the engine moved to a local, m_engine is null and the next call hands the tables a null
    // engine. They can't reach the file once it is closed, yet the engine object outlives them.
    std::unique_ptr<CDBEngine> engine = std::move(m_engine);
    AttachTablesToEngine();  // none
    if (engine)
        engine->Close();
    m_defects.reset();
    m_configs.reset();
    m_persons.reset();
    m_groups.reset();
    m_filters.reset();
    m_reports.reset();
    m_tasks.reset();
    for (auto& table : m_listFields)
        table.reset();
    engine.reset();
    // Another document may have become the current one meanwhile, and that one must stay.
    if (GetCurrent() == this)
        SetCurrent(nullptr);
}

// ---- tables and kinds

CFieldValueTable* CDBDoc::GetListFieldTable(uint32_t kind) const
{
    for (int i = 0; i < kListFieldKindCount; ++i)
        if (kListFieldKinds[i] == kind)
            return m_listFields[i].get();
    return nullptr;
}

// Null for a kind kept without a table, such as 'misc' items, and for a table already released, so
// callers have to test the result.
CDBRecordList* CDBDoc::GetTable(uint32_t kind)
{
    switch (kind) {
    case kKindDefect: return m_defects.get();
    case kKindUser: return m_persons.get();
    case kKindUserGroup: return m_groups.get();
    case kKindTestConfig: return m_configs.get();
    case kKindFilter: return m_filters.get();
    case kKindReport: return m_reports.get();
    case kKindTask: return m_tasks.get();
    default: return GetListFieldTable(kind);
    }
}

CDBRecord* CDBDoc::FindRecord(uint32_t kind, uint32_t id)
{
    CDBRecordList* table = GetTable(kind);
    return table ? table->FindById(id) : nullptr;
}

void CDBDoc::GetRecordName(uint32_t kind, uint32_t id, std::string& name)
{
    // The "not set" text is put in first and stays when the id, for example 0 or that of a purged
    // record, finds nothing.
    name = TableText(kStringNotSet);
    if (CDBRecord* record = FindRecord(kind, id))
        record->GetName(name);
}

CDBRecord* CDBDoc::FindRecordByName(uint32_t kind, const std::string& name)
{
    CDBRecordList* table = GetTable(kind);
    if (!table)
        return nullptr;
    // Runs from the last position down to 1, so among records with the same name the one latest in
    // the table wins. The index is unsigned and stops at 0, which also covers an empty table.
    for (uint32_t i = table->GetCount(); i >= 1; --i) {
        CDBRecord* record = table->RecordAt(i);
        if (!record)
            continue;
        std::string recordName;
        record->GetName(recordName);
        if (StringsEqual(recordName, name, false))
            return record;
    }
    return nullptr;
}

// 0 stands for no match, so it can't be told apart from a record that has not been given an id.
uint32_t CDBDoc::GetRecordIdByName(uint32_t kind, const std::string& name)
{
    CDBRecord* record = FindRecordByName(kind, name);
    return record ? record->GetId() : 0;
}

// Adds a choice to one of the list field tables and returns its id, or 0 when the kind has no such
// table, no file is attached or the add fails.
uint32_t CDBDoc::AddListValue(uint32_t kind, const std::string& name)
{
    CFieldValueTable* table = GetListFieldTable(kind);
    if (!table || !table->GetEngine())
        return 0;
    CFieldValue* value = nullptr;
    try {
        value = static_cast<CFieldValue*>(table->NewRecord());
    } catch (...) {
        return 0;
    }
    if (!value)
        return 0;
    value->SetName(CutText(name, 255));
    // The new value goes behind the existing ones: in a table of 4 it gets order 5. The count is
    // read before the add.
    value->SetOrder(table->GetCount() + 1);
    const DBStatus status = table->AddRecord(value);
    // Only a value the table took in is the table's.
    if (status != dbOK || table->FindById(value->GetId()) != value) {
        delete value;
        return 0;
    }
    return value->GetId();
}

// 0 stands for no open file as well as for a file opened without locking.
uint16_t CDBDoc::GetAccessMode() const
{
    return m_engine && m_engine->IsOpen() ? m_engine->IsLockingEnabled() : 0;
}

// ---- the file

void CDBDoc::SetEngine(std::unique_ptr<CDBEngine> engine)
{
    // A previous engine is destroyed by this assignment while the tables still point to it, until
    // the next line gives them the new one.
    m_engine = std::move(engine);
    AttachTablesToEngine();
}

void CDBDoc::AttachTablesToEngine()
{
    // May be null: ReleaseContents uses this to detach the tables. Tables already released are
    // skipped.
    CDBEngine* engine = m_engine.get();
    for (CDBRecordList* table : {static_cast<CDBRecordList*>(m_defects.get()), static_cast<CDBRecordList*>(m_persons.get()),
                                 static_cast<CDBRecordList*>(m_groups.get()),
                                 static_cast<CDBRecordList*>(m_configs.get()), m_filters.get(), m_reports.get(),
                                 static_cast<CDBRecordList*>(m_tasks.get())})
        if (table) {
            table->SetEngine(engine);
            table->SetWriteWatch(m_writeWatch.get());
        }
    for (auto& table : m_listFields)
        if (table) {
            table->SetEngine(engine);
            table->SetWriteWatch(m_writeWatch.get());
        }
}

bool CDBDoc::SetProjectPath(const std::string& path)
{
    // The length limit leaves room for the terminating NUL within PATH_MAX. A refused path leaves
    // the old one in place.
    if (path.size() >= PATH_MAX || path.find('\0') != std::string::npos)
        return false;
    m_projectPath = path;
    return true;
}

// ---- attachments

bool CDBDoc::GetAttachmentsInProjectFile()
{
    // Without project information the answer is the project file, the choice that needs no folder.
    return !m_projectInfo || m_projectInfo->m_storeInProjectFile != 0;
}

void CDBDoc::SetAttachmentsInProjectFile(bool inProjectFile)
{
    if (m_projectInfo)
        m_projectInfo->m_storeInProjectFile = inProjectFile ? 1 : 0;
}

std::string CDBDoc::GetAttachmentFolderName() const
{
    return m_projectInfo ? m_projectInfo->GetAttachmentFolder() : std::string();
}

void CDBDoc::SetAttachmentFolderName(const std::string& name)
{
    if (m_projectInfo)
        m_projectInfo->SetAttachmentFolder(name);
}

// Builds the folder's path beside the project file, ending in a slash: "/data/a.prj" with "files"
// gives "/data/files/", and a bare "a.prj" gives "files/". An empty path means there is no usable
// folder name, and callers must not join a file name to it.
void CDBDoc::GetAttachmentFolder(std::string& path)
{
    path.clear();
    const std::string name = GetAttachmentFolderName();
    if (name.empty() || !IsPlainFolderName(name))
        return;
    const size_t slash = m_projectPath.rfind('/');
    path = (slash == std::string::npos ? std::string() : m_projectPath.substr(0, slash + 1)) + name + "/";
}

// ---- counters

uint32_t CDBDoc::ReadCounter(uint32_t kind, uint32_t id, uint32_t& value)
{
    value = 0;
    if (!m_engine)
        return dbNoFile;
    // The leading colons choose the free function from the counter code; without them the method
    // would be looked up instead.
    return ::ReadCounter(*m_engine, kind, id, value);
}

uint32_t CDBDoc::WriteCounter(uint32_t kind, uint32_t id, uint32_t value)
{
    if (!m_engine)
        return dbNoFile;
    CUser* user = GetCurrentUser();
    // User id 0 means nobody is logged in; the counter code then skips the record's edit lock and
    // relies on the file lock.
    return ::WriteCounter(*m_engine, kind, id, value, user ? user->GetId() : 0);
}

DBStatus CDBDoc::IncrementCounter(uint32_t kind, uint32_t id, uint32_t& value)
{
    value = 0;
    if (!m_engine)
        return dbNoFile;
    CUser* user = GetCurrentUser();
    // Every road that numbers a defect takes its number here.
    const uint32_t highest = kind == kKindMisc && id == kMiscLastDefectNumber ? kHighestDefectNumber : 0xFFFFFFFF;
    return DBStatus(::IncrementCounter(*m_engine, kind, id, user ? user->GetId() : 0, value, highest));
}

uint32_t CDBDoc::RaiseCounter(uint32_t kind, uint32_t id, uint32_t atLeast)
{
    if (!m_engine)
        return dbNoFile;
    CUser* user = GetCurrentUser();
    uint32_t value = 0;
    return ::RaiseCounter(*m_engine, kind, id, user ? user->GetId() : 0, atLeast, value);
}

// Takes a new number on each successful call and stores it, so it is no plain read: calling it
// twice uses up two numbers.
DBStatus CDBDoc::GetCounter6(uint32_t& value)
{
    return IncrementCounter(kKindMisc, kMiscImportSequence, value);
}

// ---- windows

IListWindow* CDBDoc::GetListWindow(uint32_t listKind) const
{
    const int slot = ListSlot(listKind);
    return slot < 0 ? nullptr : m_listWindows[slot];
}

void CDBDoc::SetListWindow(uint32_t listKind, IListWindow* window)
{
    const int slot = ListSlot(listKind);
    if (slot < 0)
        return;
    m_listWindows[slot] = window;
    // Removed before it is added again, so a kind stands in the order once and a window set anew
    // moves to the end. A null window just takes the kind out.
    std::erase(m_windowOrder, listKind);
    if (window)
        m_windowOrder.push_back(listKind);
}

// Tells the windows that a record is going. The pointer is handed on and read here, so this has to
// run while the record still exists.
void CDBDoc::NotifyRecordRemoved(uint32_t kind, CDBRecord* record)
{
    auto remove = [&](uint32_t listKind) {
        if (IListWindow* window = GetListWindow(listKind))
            window->RemoveRecordFromList(record);
    };
    switch (kind) {
    case kKindDefect:
        // Figures worked out from the defects are marked out of date here, not worked out again at
        // once.
        m_assignedStale = true;
        m_personCountsStale = true;
        remove(kListDefects);
        break;
    case kKindUser:
        // Users and customers share one record kind, so a removed person has to leave both lists.
        remove(kListUsers);
        remove(kListCustomers);
        ChildFrameService().NotifyChildFrames(kDocUserRemoved, record);
        break;
    case kKindUserGroup:
        remove(kListUserGroups);
        ChildFrameService().NotifyChildFrames(kDocUserGroupRemoved, record);
        break;
    case kKindTestConfig:
        remove(kListTestConfigs);
        ChildFrameService().NotifyChildFrames(kDocConfigRemoved, record);
        break;
    case kKindFilter: remove(kListFilters); break;
    case kKindReport: remove(kListReports); break;
    case kKindTask: remove(kListWorkbook); break;
    default: break;
    }
    // These three kinds can bear on what a user may see, so the limits are noted as changed
    // whichever of them lost a record.
    if (kind == kKindUserGroup || kind == kKindFilter || kind == kKindUser)
        NoteUserLimitsChanged();
    if (kind == kKindUser && record == GetCurrentUser())
        RefreshPermissions();  // deleted by another user: no right left
    // The broadcast goes out for records marked deleted; one that leaves the lists for another
    // reason is not announced as deleted.
    if (record && record->IsDeleted())
        m_broadcaster.Broadcast(kMsgRecordDeleted, reinterpret_cast<uintptr_t>(record));
}

void CDBDoc::OnCompactProject()
{
    (void)CompactProject(*this);  // a failure was said
}

bool CDBDoc::OnCommand(uint32_t id)
{
    const bool handled = m_commands->OnCommand(id);
    // Runs after the command whether or not it was handled, so a failure cause still waiting is
    // told before control goes back.
    TellUntoldFailureCause();
    return handled;
}

bool CDBDoc::OnUpdateCommand(CCmdUI& cmdUI)
{
    return m_commands->OnUpdateCommand(cmdUI);
}

bool CDBDoc::HasCommand(uint32_t id)
{
    return m_commands->HasCommand(id);
}

void CDBDoc::RedrawListWindows()
{
    for (uint32_t kind : {kListDefects, kListUsers, kListCustomers, kListUserGroups, kListTestConfigs,
                          kListFilters, kListReports, kListWorkbook})
        if (IListWindow* window = GetListWindow(kind))
            window->Refresh(true);
    ChildFrameService().RedrawChildFrames();
}

// ---- security

uint16_t CDBDoc::GetSecurityMode()
{
    return m_security ? m_security->GetSecurityMode() : 0;
}

CUser* CDBDoc::GetCurrentUser()
{
    return m_security ? m_security->GetCurrentUser() : nullptr;
}

bool CDBDoc::IsAllowed(uint32_t command)
{
    // The question is noted before it is answered, so refused permissions are recorded too.
    // Without security data, command 0, which asks for no right, is the one that passes.
    CAskedPermissions::Note(command);
    return m_security ? m_security->IsAllowed(command) : command == 0;
}

bool CDBDoc::TellCommandRefused(const std::vector<uint32_t>& asked)
{
    // Stops at the first refused permission, so the user sees one warning even when several are
    // missing. It asks m_security directly, which keeps these checks from being noted as new
    // questions.
    for (const uint32_t permission : asked)
        if (permission && m_security && !m_security->IsAllowed(permission)) {
            std::string name;
            GetCommandName(permission, name);
            UI().Warning("You do not have permission to use \"" + name + "\".");
            return true;
        }
    return false;
}

void CDBDoc::GetCommandName(uint32_t command, std::string& name)
{
    CSecurity::GetCommandName(command, name);
}

bool CDBDoc::HasLoggedInUser() const
{
    // A person alone is not enough: in a single-user project this is false, and settings then go
    // to the file.
    return m_security && m_security->IsMultiUser() && m_security->GetCurrentUser();
}

bool CDBDoc::RefusedWhileOthersLoggedIn(const std::string& refusal)
{
    // A single-user project or one without a file is never refused, and no message is shown.
    if (!IsMultiUser() || !m_engine)
        return false;
    std::vector<uint32_t> ids;
    if (const DBStatus status = m_engine->GetLoggedInUsers(&ids)) {
        // Unread logins may be others': refused as if they were.
        WarningBox("Error " + std::to_string(uint32_t(status)) +
                   " occured while reading which users are logged in.\n\n" + refusal);
        return true;
    }
    // One login is taken to be this user's own; from two on somebody else is in.
    if (ids.size() <= 1)
        return false;
    WarningBox(refusal);
    return true;
}

bool CDBDoc::IsOpenElsewhere()
{
    // Having the file alone is tried for real: a failure to get it counts as open elsewhere.
    // Without an engine the answer is false.
    if (!m_engine || !m_engine->TakeFileAlone())
        return m_engine != nullptr;
    // The exclusive hold was just a test; kept, it would shut out others who want to open the
    // project.
    m_engine->ShareFileAgain();
    return false;
}

// The switch between the two homes of the settings: a person means they are read from and stored
// with that user, null means the document's own copy is used.
CUser* CDBDoc::SettingsPerson()
{
    return HasLoggedInUser() ? m_security->GetCurrentUser() : nullptr;
}

// ---- 'misc' items

void CDBDoc::ReadMiscItem(uint32_t id, std::vector<uint8_t>& data)
{
    if (!m_engine)
        throw uint32_t(dbNoFile);
    Throw(m_engine->ReadRecord(kKindMisc, id, data));
}

// Updates the item, or creates it under its fixed id when the file has none yet. The status is
// returned, not thrown, unlike in ReadMiscItem.
uint32_t CDBDoc::ReplaceMiscItem(uint32_t id, const std::vector<uint8_t>& data)
{
    if (!m_engine)
        return dbNoFile;
    uint32_t s = m_engine->UpdateRecord(kKindMisc, id, data);
    if (s == dbNoRecord)
        s = m_engine->WriteRecord(kKindMisc, data.data(), uint32_t(data.size()), id, dbWriteKeepLarger);
    return s;
}

void CDBDoc::LoadSecurity()
{
    std::vector<uint8_t> data;
    ReadMiscItem(kMiscSecurity, data);
    CMemFile file(std::move(data));
    m_security->Read(file);
    // A password kept as typed does not stay in the file, nor in the
    // item's older images.
    if (m_security->HoldsTypedPassword() && m_engine->GetFile() && !m_engine->GetFile()->IsReadOnly()) {
        // A failing save throws out of here, and the older images are then not gone through in
        // this run.
        SaveSecurity(true);
        // The next open tries again when this fails.
        (void)m_engine->EraseDeadImages(kKindMisc, [](uint32_t id, const uint8_t* image, uint32_t size) {
            return id == kMiscSecurity && CSecurity::ImageHoldsTypedPassword(image, size);
        });
    }
}

// With eraseOld the replaced bytes are wiped as well, which LoadSecurity asks for when a password
// has to leave the file. Without security data nothing is written and nothing is thrown.
void CDBDoc::SaveSecurity(bool eraseOld)
{
    if (!m_security)
        return;
    CMemFile file;
    m_security->Write(file);
    if (!m_engine)
        throw uint32_t(dbNoFile);
    Throw(eraseOld ? m_engine->UpdateRecordErasingOld(kKindMisc, kMiscSecurity, file.Bytes())
                   : m_engine->UpdateRecord(kKindMisc, kMiscSecurity, file.Bytes()));
}

void CDBDoc::LoadProjectInfo()
{
    std::vector<uint8_t> data;
    ReadMiscItem(kMiscProjectInfo, data);
    // A level above this program's is a newer program's file, not damage.
    if (data.size() >= 2 && int16_t(uint16_t(data[0] << 8 | data[1])) > kProjectInfoSchema)
        throw kOpenNewerLevel;
    // The data moves into the reader, so the level had to be looked at before this line.
    CMemFile file(std::move(data));
    m_projectInfo->Read(file);
    m_projectValue = m_projectInfo->m_projectValue;
}

void CDBDoc::SaveProjectInfo()
{
    if (!m_projectInfo)
        return;
    // The document's copy wins: a value changed directly in m_projectInfo is overwritten here
    // before the item is written.
    m_projectInfo->m_projectValue = m_projectValue;
    CMemFile file;
    m_projectInfo->Write(file);
    if (!m_engine)
        throw uint32_t(dbNoFile);
    Throw(m_engine->UpdateRecord(kKindMisc, kMiscProjectInfo, file.Bytes()));
}

// ---- item 3

void CDBDoc::LoadSettings()
{
    // In a multi-user project the file's item is not read at all. With nobody logged in yet the
    // settings stay as they were, so this has to run again after the login.
    if (IsMultiUser()) {
        if (CUser* user = SettingsPerson()) {
            user->GetSettings(m_settings.list);
            user->GetReportFonts(m_settings.fonts[0].face, m_settings.fonts[0].size, m_settings.fonts[1].face,
                                 m_settings.fonts[1].size, m_settings.fonts[2].face, m_settings.fonts[2].size);
        }
        return;
    }
    std::vector<uint8_t> data;
    ReadMiscItem(kMiscListSettings, data);
    if (!ReadListReportSettings(data, m_settings))
        throw uint32_t(dbFileError);
}

void CDBDoc::CreateSettings()
{
    // List settings belong to the persons in a multi-user project, so no item is created for them.
    if (IsMultiUser())
        return;
    if (!m_engine)
        throw uint32_t(dbNoFile);
    uint32_t id = 0;
    Throw(m_engine->AddRecord(kKindMisc, WriteListReportSettings(m_settings), id));
}

void CDBDoc::SaveSettings()
{
    if (!IsMultiUser()) {
        Throw(ReplaceMiscItem(kMiscListSettings, WriteListReportSettings(m_settings)));
        return;
    }
    if (CUser* user = SettingsPerson()) {
        // Onto the person as the file holds it (an administrator may have
        // changed it meanwhile), under its lock when free.
        CRecordEditLock lock(*this, kKindUser, user);
        // The person's own notice and double-click choices stay in force.
        ListSettings block;
        user->GetSettings(block);
        // Just the filter and the sort entries are carried over; the rest of the block goes back
        // as the person holds it.
        block.defectListFilter = m_settings.list.defectListFilter;
        for (int i = 0; i < kListSortEntryCount; ++i)
            block.sortEntries[i] = m_settings.list.sortEntries[i];
        Throw(user->SetSettings(block));
    }
}

void CDBDoc::SetDefectListFilter(uint32_t filterId)
{
    // Choosing the same filter again costs no write to the file. Otherwise the new filter is
    // already in force when SaveSettings runs, and stays so if that throws.
    if (m_settings.list.defectListFilter == filterId)
        return;
    m_settings.list.defectListFilter = filterId;
    SaveSettings();
}

uint16_t CDBDoc::GetLastNameFirst()
{
    if (CUser* user = SettingsPerson())
        return user->GetNameOrder();
    return m_settings.lastNameFirst;
}

void CDBDoc::SetLastNameFirst(uint16_t flag)
{
    bool changed;
    if (CUser* user = SettingsPerson()) {
        // Compared before the person is changed; afterwards the two would match and the lists
        // would not be redrawn.
        changed = user->GetNameOrder() != flag;
        user->SetNameOrder(flag);
    } else {
        changed = m_settings.lastNameFirst != flag;
    }
    m_settings.lastNameFirst = flag;
    if (changed)
        RedrawListWindows();
}

bool CDBDoc::GetDoubleClickEdits()
{
    if (CUser* user = SettingsPerson())
        return user->GetDoubleClickEdits() != 0;
    return m_settings.doubleClickEdits != 0;
}

void CDBDoc::SetDoubleClickEdits(bool flag)
{
    if (CUser* user = SettingsPerson())
        (void)user->SetDoubleClickEdits(flag ? 1 : 0);  // the setting below holds it for this run
    m_settings.doubleClickEdits = flag ? 1 : 0;
}

// Changes the copy in memory and cuts long face names to what is kept; the file gets them with the
// next SaveSettings of a single-user project.
void CDBDoc::SetReportFonts(const std::string& face1, uint16_t size1, const std::string& face2, uint16_t size2,
                            const std::string& face3, uint16_t size3)
{
    m_settings.fonts[0] = {CutText(face1, kReportFontFaceMax), size1};
    m_settings.fonts[1] = {CutText(face2, kReportFontFaceMax), size2};
    m_settings.fonts[2] = {CutText(face3, kReportFontFaceMax), size3};
}

void CDBDoc::GetReportFonts(std::string& face1, uint16_t& size1, std::string& face2, uint16_t& size2,
                            std::string& face3, uint16_t& size3) const
{
    face1 = m_settings.fonts[0].face;
    size1 = m_settings.fonts[0].size;
    face2 = m_settings.fonts[1].face;
    size2 = m_settings.fonts[1].size;
    face3 = m_settings.fonts[2].face;
    size3 = m_settings.fonts[2].size;
}

// Report kinds don't match the font positions: kind 1 uses font 1, kinds 2 and 4 share font 2, and
// kind 3 uses font 0. Another kind gets an empty face and size 10.
void CDBDoc::GetReportFont(uint16_t reportKind, std::string& face, uint16_t& size) const
{
    int font;
    switch (reportKind) {
    case 1: font = 1; break;
    case 2:
    case 4: font = 2; break;
    case 3: font = 0; break;
    default:
        face.clear();
        size = 10;
        return;
    }
    face = m_settings.fonts[font].face;
    size = m_settings.fonts[font].size;
}

// ---- item 4

std::string CDBDoc::POP3SecretName() const
{
    // The project's path is part of the name, so each project has its own password entry.
    // SetProjectPath has to come before the mail settings are loaded or saved.
    return std::string(kSecretPOP3PasswordPrefix) + m_projectPath;
}

// Mail settings are optional: a missing file, item or readable content leaves the current ones in
// place, and the caller is told nothing.
void CDBDoc::LoadSettings2()
{
    if (!m_engine)
        return;
    std::vector<uint8_t> data;
    if (m_engine->ReadRecord(kKindMisc, kMiscMailImport, data) != 0)
        return;
    // Reading goes into a copy, so an item that turns out unreadable halfway can't leave m_mail
    // half changed.
    MailImportSettings read = m_mail;
    if (!ReadMailImportSettings(data, read))
        return;
    if (!read.password.empty()) {
        // An older item holds the password: move it to the secret store and
        // take it out of the file, its old bytes and older images too. The
        // next open tries again when the file cannot be written now.
        if (SecretStore().Set(POP3SecretName(), read.password) && m_engine->GetFile() &&
            !m_engine->GetFile()->IsReadOnly() &&
            m_engine->UpdateRecordErasingOld(kKindMisc, kMiscMailImport, WriteMailImportSettings(read)) == dbOK)
            // What this leaves readable, the next open erases.
            (void)m_engine->EraseDeadImages(kKindMisc, [](uint32_t id, const uint8_t* image, uint32_t size) {
                MailImportSettings old;
                return id == kMiscMailImport && ReadMailImportSettings({image, image + size}, old) &&
                       !old.password.empty();
            });
    } else {
        // The item holds no password, so it is looked up by project; no entry gives an empty one.
        read.password = SecretStore().Get(POP3SecretName()).value_or(std::string());
    }
    // A password found in an older item is still in this copy, so mail can use it in this run even
    // if moving it failed.
    m_mail = read;
}

// Two places are written: the item in the file and the password in the secret store. The second is
// tried even when the first fails, and the file's error is the one reported.
uint32_t CDBDoc::SaveSettings2()
{
    uint32_t status = ReplaceMiscItem(kMiscMailImport, WriteMailImportSettings(m_mail));
    // An empty password removes the entry, so that a later load does not bring back the old one.
    const bool stored = m_mail.password.empty() ? SecretStore().Remove(POP3SecretName())
                                                : SecretStore().Set(POP3SecretName(), m_mail.password);
    if (status == 0 && !stored)
        status = dbFileError;
    return status;
}

void CDBDoc::SetPrefString1(const std::string& server)
{
    // Like account and password below, cut to 63 and held in memory until SaveSettings2 stores it.
    m_mail.server = CutText(server, 63);
}

void CDBDoc::SetPrefString2(const std::string& account)
{
    m_mail.account = CutText(account, 63);
}

void CDBDoc::SetPrefString3(const std::string& password)
{
    m_mail.password = CutText(password, 63);
}

// ---- item 8

uint32_t CDBDoc::SaveNumberingOptions()
{
    return ReplaceMiscItem(kMiscNumbering, WriteNumberingOptions(m_numbering));
}

// ---- after the Options sheet

uint32_t CDBDoc::ApplyPreferences(bool redrawDefectList)
{
    // Holds the first failure. The steps go on after it, so one setting that can't be stored
    // doesn't keep the others from taking effect.
    uint32_t failure = 0;
    m_broadcaster.Broadcast(kMsgPreferencesApplied, 0);
    for (uint32_t kind : {kListDefects, kListCustomers, kListUsers, kListUserGroups, kListTestConfigs,
                          kListFilters, kListReports, kListWorkbook})
        if (IListWindow* window = GetListWindow(kind))
            window->UpdateAfterOptions();
    if (redrawDefectList)
        if (IListWindow* defects = GetListWindow(kListDefects))
            defects->RedrawList();
    if (gAppPrefs)
        m_refreshInterval = gAppPrefs->GetDBCheckSeconds();
    // Drops the time worked out from the old interval, so the new one counts at once.
    m_nextRefresh = 0;
    // In a multi-user project list settings are stored with the person, so nothing is written
    // here. The exception is caught because this method reports by return value.
    if (!IsMultiUser()) {
        try {
            SaveSettings();
        } catch (uint32_t status) {
            failure = status;
        }
    }
    if (gAppPrefs)
        m_pellmarInterval = gAppPrefs->GetPellmarCheckSeconds();
    // With the check switched on, its old due time is dropped and timer work is allowed; switched
    // off, both are left as they are.
    if (m_pellmarInterval != 0xFFFFFFFF) {
        m_nextPellmarCheck = 0;
        m_timerWorkAllowed = 1;
    }
    // Runs in both modes, since the mail settings belong to the project and not to a person.
    if (const uint32_t s = SaveSettings2(); s && !failure)
        failure = s;
    // Taken from the index just saved, so a changed choice is in force without opening the project
    // again.
    m_mailCheckInterval = MailCheckSeconds(m_mail.intervalIndex);
    if (m_mail.intervalIndex == kMailCheckNever)
        m_nextMailCheck = 0;
    return failure;
}

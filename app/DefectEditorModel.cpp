/*
 * Holds a defect's form as working copies: plain field values, cloned reported-by entries, cloned
 * events and a pane that mirrors the current entry. LoadControls or InitNewRecord fills them, the
 * editing methods change them, and StoreInto writes them back to a defect, either the real one or
 * a scratch copy used to describe the changes. The pane has to be stored into its entry before
 * another entry is shown or the list is cloned. Attachment files are stored during a save, then
 * made final by CommitAttachments or undone by RollBackAttachments, depending on how the save
 * ended.
 */
#include "app/DefectEditorModel.h"

#include "app/Counters.h"
#include "app/DBDoc.h"
#include "app/HeldFileLock.h"
#include "app/MailServices.h"
#include "app/ProjectInfo.h"
#include "app/ProjectSettings.h"
#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "app/DefectActions.h"
#include "model/Attachment.h"
#include "model/AttachmentStore.h"
#include "model/Defect.h"
#include "model/DefectChanges.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/FieldValue.h"
#include "model/ReportedBy.h"
#include "model/SystemConfig.h"
#include "model/User.h"
#include "platform/FileSystem.h"
#include "platform/UserInterface.h"
#include "store/DBRecordList.h"

#include <algorithm>

namespace {

uint32_t Today()
{
    return GetCurrentDateTime();
}

}  // namespace

CDefectEditorModel::CDefectEditorModel(CDBDoc& doc)
    : CRecordEditorModel(doc, kKindDefect, doc.GetDefectTable())
{
}

CDefectEditorModel::~CDefectEditorModel()
{
    ReleaseLock();
}

EditorModeLook CDefectEditorModel::GetLook() const
{
    EditorModeLook look = GetEditorModeLook(m_mode);
    if (look.closeShown)
        look.closeCaption = "Ca&ncel";
    return look;
}

// In the two add modes the defect has no number yet, so the text ends in plain "Defect". Otherwise
// number 12 gives "Defect #12", and a missing record or number 0 gives "Defect #---".
void CDefectEditorModel::GetEditModeText(std::string& text) const
{
    GetEditorModeText(m_mode, text);
    if (m_mode == kEditorModeAddReset || m_mode == kEditorModeAddClose) {
        text += "Defect";
        return;
    }
    text += "Defect #";
    const auto* defect = dynamic_cast<const CDefect*>(m_current);
    if (defect && defect->GetNumber() != 0)
        text += std::to_string(defect->GetNumber());
    else
        text += "---";
}

// ---- reported-by entries

CReportedBy* CDefectEditorModel::Entry(int index) const
{
    // Entries are counted from 1. Null for anything out of range lets m_currentEntry stay at 1
    // while the list is empty.
    if (index < 1 || index > EntryCount())
        return nullptr;
    return m_entries[size_t(index - 1)].get();
}

std::string CDefectEditorModel::EntryLine(const CReportedBy& entry) const
{
    std::string line;
    if (const CUser* user = entry.GetReporter())
        user->GetDisplayName(line);  // as the Reported by picker names the person
    else
        line = "Unknown";
    line += " - ";
    if (entry.GetDateFound() == kDateNotSet) {
        line += "?\?/?\?/?\?";  // string 1004
    } else {
        std::string date;
        FormatDate(entry.GetDateFound(), false, date);
        line += date;
    }
    return line;
}

std::unique_ptr<CReportedBy> CDefectEditorModel::NewReportedByEntry(bool fillFromLogin) const
{
    auto entry = std::make_unique<CReportedBy>();
    entry->SetDateFound(Today());
    CUser* user = m_doc.GetCurrentUser();
    // The login names a person only in a shared file; elsewhere the entry starts without reporter
    // and contact. The contact is the first that is not empty of the e-mail address, phone 1 and
    // phone 2.
    if (fillFromLogin && user && m_doc.IsSharedFile()) {
        entry->SetReporterId(user->GetId());
        std::string contact;
        user->GetEmailAddress(contact);
        if (contact.empty())
            user->GetPhone(1, contact);
        if (contact.empty())
            user->GetPhone(2, contact);
        entry->SetContact(contact);
    }
    return entry;
}

// The selected configuration line outlives the clearing; the other pane values go back to their
// defaults.
void CDefectEditorModel::ClearPane()
{
    const int line = m_pane.configLine;
    m_pane = ReportPaneValues{};
    m_pane.configLine = line;
}

void CDefectEditorModel::ShowReportedBy(int index)
{
    const CReportedBy* entry = Entry(index);
    if (!entry) {
        ClearPane();
        return;
    }
    m_pane.reporter = entry->GetReporterId();
    m_pane.dateFound = entry->GetDateFound();
    m_pane.version = entry->GetVersion();
    m_pane.description = entry->GetComments().GetString();
    m_pane.reproduced = entry->GetReproducedId();
    m_pane.steps = entry->GetSteps().GetString();
    m_pane.otherHardware = entry->GetOtherHardware().GetString();
    const uint16_t kind = entry->GetConfigKind();
    m_pane.configLine = kind == 1 || kind == 2 ? kind - 1 : -1;
    m_pane.standardConfig = kind == 2 ? entry->GetStandardConfigId() : 0;
}

bool CDefectEditorModel::HasReportChanged(const CReportedBy& entry) const
{
    // The entry holds only what its field can: compare what would be stored.
    const std::string version = Utf8Cut(m_pane.version, CReportedBy::kVersionMax);
    return m_pane.description != entry.GetComments().GetString() || m_pane.reporter != entry.GetReporterId() ||
           !SameDay(m_pane.dateFound, entry.GetDateFound()) || version != entry.GetVersion() ||
           m_pane.reproduced != entry.GetReproducedId() ||
           (m_pane.configLine >= 0 && uint16_t(m_pane.configLine + 1) != entry.GetConfigKind()) ||
           (m_pane.configLine == 1 && m_pane.standardConfig != entry.GetStandardConfigId()) ||
           m_pane.steps != entry.GetSteps().GetString() ||
           m_pane.otherHardware != entry.GetOtherHardware().GetString();
}

void CDefectEditorModel::StoreReportedBy(int index)
{
    CReportedBy* entry = Entry(index);
    // While LoadControls fills the form, the pane may still belong to another entry, so nothing is
    // written back.
    if (m_filling || !entry)
        return;
    // The comparison has to come before the setters, which make entry and pane equal. This path
    // marks the change because HasChanged later compares the pane with the current entry alone and
    // would miss an edit to an entry that was left.
    if (HasReportChanged(*entry))
        m_listsChanged = true;
    entry->SetComments(m_pane.description);
    entry->SetReporterId(m_pane.reporter);
    entry->SetDateFound(m_pane.dateFound);
    entry->SetVersion(m_pane.version);
    entry->SetReproducedId(m_pane.reproduced);
    entry->SetSteps(m_pane.steps);
    if (m_pane.configLine >= 0) {
        entry->SetConfigKind(uint16_t(m_pane.configLine + 1));
        if (m_pane.configLine == 1)
            entry->SetStandardConfig(m_pane.standardConfig);
    } else if (entry->GetConfigKind() == 3 && !entry->GetCustomConfig()) {
        // A kind 3 entry is given an empty custom configuration when it has none; an existing one
        // is left untouched.
        entry->SetCustomConfig(std::make_unique<CSystemConfig>(&m_doc));
    }
    entry->SetOtherHardware(m_pane.otherHardware);
}

void CDefectEditorModel::SelectEntry(int index)
{
    if (m_filling || index == m_currentEntry || index < 1 || index > EntryCount())
        return;
    // The pane still shows the old entry here, so it is stored under the old index before
    // m_currentEntry moves on.
    StoreReportedBy(m_currentEntry);
    m_currentEntry = index;
    ShowReportedBy(index);
}

void CDefectEditorModel::NewEntry()
{
    // ShowReportedBy below overwrites the pane, so edits to the current entry have to be stored
    // first.
    StoreReportedBy(m_currentEntry);
    m_entries.push_back(NewReportedByEntry(false));
    m_currentEntry = EntryCount();
    ShowReportedBy(m_currentEntry);
    m_listsChanged = true;
}

// The pane is not stored first, since its entry is about to go. The attachments are moved out
// before the erase, which would otherwise destroy them with the entry and leave CommitAttachments
// nothing to clean up from.
void CDefectEditorModel::RemoveEntry()
{
    CReportedBy* entry = Entry(m_currentEntry);
    if (!entry)
        return;
    // Their stored data goes when the defect is saved, and only then.
    while (entry->GetAttachmentCount() > 0)
        m_removedAttachments.push_back(entry->RemoveAttachment(entry->GetAttachment(1)));
    m_entries.erase(m_entries.begin() + (m_currentEntry - 1));
    // Removing entry 3 of 3 selects entry 2; removing entry 1 of 3 keeps index 1, now the former
    // second. When the list becomes empty the index stays 1 and ShowReportedBy clears the pane.
    if (m_currentEntry > EntryCount())
        m_currentEntry = std::max(EntryCount(), 1);
    ShowReportedBy(m_currentEntry);
    m_listsChanged = true;
}

// The event must not be null, since its date is read at once. The returned row is 0-based and
// holds until the next insertion or removal.
size_t CDefectEditorModel::AddEventToHistory(std::unique_ptr<CDefectEvent> event)
{
    const size_t row = DateOrderPosition(m_events, event->m_date);
    m_events.insert(m_events.begin() + ptrdiff_t(row), std::move(event));
    return row;
}

void CDefectEditorModel::RemoveEvent(size_t index)
{
    if (index < m_events.size())
        m_events.erase(m_events.begin() + ptrdiff_t(index));
}

// Works from the events in the form rather than from the stored defect, so the line reflects
// history changes that are not saved yet.
void CDefectEditorModel::UpdateStatusLine()
{
    CDefectEventList events;
    for (const auto& event : m_events)
        events.AppendEvent(event.get());
    uint32_t assignee = 0;
    ComputeDefectStatus(events, m_status, assignee);
    FormatDefectStatus(&m_doc, m_status, assignee, m_statusLine);
}

void CDefectEditorModel::ListenToMessage(uint32_t message, uintptr_t argument)
{
    if (message == kMsgFreeingAllRecords)
        m_goneNames.clear();
    // For these two messages the argument is a record pointer. A person's name is copied now,
    // while the record can still be read, so that FindLostEventPerson can name someone whose
    // record has since gone. Other kinds of record fail the cast and are ignored.
    if (message == kMsgFreeingRecord || message == kMsgRecordDeleted)
        if (const auto* person = dynamic_cast<const CUser*>(reinterpret_cast<CDBRecord*>(argument)))
            person->GetDisplayName(m_goneNames[person->GetId()]);
    CRecordEditorModel::ListenToMessage(message, argument);
}

// Looks for the first event that names a person who is deleted or can't be found, and returns the
// text of the refusal with the event's 0-based row. An empty text means that there is none, which
// is how Validate tests it.
CDefectEditorModel::LostEventPerson CDefectEditorModel::FindLostEventPerson() const
{
    // What the refusal calls the event, and how it names the person.
    struct Named {
        const char* event;
        const char* person;
    };
    auto named = [](uint16_t type) -> Named {
        switch (type) {
        case kEventAssign: return {"assignment", "to this person"};
        case kEventEstimate: return {"estimate", "by this person"};
        case kEventFix: return {"fix", "by this person"};
        case kEventVerify: return {"verification", "by this person"};
        case kEventClose: return {"close", "by this person"};
        case kEventReopen: return {"re-opening", "by this person"};
        case kEventReleaseNotes: return {"release notes", "by this person"};
        default: return {"comment", "by this person"};
        }
    };
    for (size_t row = 0; row < m_events.size(); ++row) {
        const CDefectEvent& event = *m_events[row];
        // Events still pairing the serial and person they were loaded with are exempt, so old
        // history can be saved after its people have gone. If event 5 was loaded with person 7, it
        // passes as it is, but changed to person 9 it is checked. Events that name nobody are
        // skipped too.
        if (event.m_person == 0 ||
            std::find(m_loadedEvents.begin(), m_loadedEvents.end(), std::pair(event.m_serial, event.m_person)) !=
                m_loadedEvents.end())
            continue;
        std::string name;
        if (const auto* person = dynamic_cast<const CUser*>(m_doc.FindRecord(kKindUser, event.m_person))) {
            // A record may still be found although it is marked deleted; it counts as lost, but
            // its name can be read directly. The remembered names serve when no record is found.
            if (!person->IsDeleted())
                continue;
            person->GetDisplayName(name);
        } else if (auto gone = m_goneNames.find(event.m_person); gone != m_goneNames.end()) {
            name = gone->second;
        }
        const Named n = named(event.m_type);
        const std::string who = name.empty() ? std::string("A person") : "\"" + name + "\"";
        return {who + " is no longer in the project: it was deleted while this window was open, and the " + n.event +
                    " " + n.person + " cannot be saved. Change or delete the " + n.event +
                    " on the History page, then try again.",
                row};
    }
    return {};
}

void CDefectEditorModel::ConfigLineChanged(int line)
{
    m_pane.configLine = line;
    if (CReportedBy* entry = GetCurrentReportedBy(); entry && !m_filling && line >= 0)
        entry->SetConfigKind(uint16_t(line + 1));
}

void CDefectEditorModel::FreeEntries()
{
    m_entries.clear();
    m_currentEntry = 1;
    ClearPane();
}

// Starts an added defect with a single entry, filled from the login and carrying the version that
// StoreInto remembered from the defect added before.
void CDefectEditorModel::StartNewDefectEntries()
{
    FreeEntries();
    auto entry = NewReportedByEntry(true);
    entry->SetVersion(m_rememberedVersion);
    m_entries.push_back(std::move(entry));
    m_currentEntry = 1;
    ShowReportedBy(1);
}

// ---- the record's steps

void CDefectEditorModel::InitNewRecord()
{
    m_status = kStatusOpen;
    m_statusLine = "New";
    m_listsChanged = false;
    m_values = DefectFormValues{};
    // Preselects the first product in the table, counted from 1; with no products the value keeps
    // its default.
    if (CFieldValueTable* products = m_doc.GetListFieldTable(kKindProduct); products && products->GetCount() > 0)
        if (CDBRecord* first = products->RecordAt(1))
            m_values.product = first->GetId();
    m_values.dateEntered = Today();
    CUser* user = m_doc.GetCurrentUser();
    if (user && m_doc.IsSharedFile())
        m_values.enteredBy = user->GetId();
    m_notifyIds.clear();
    m_events.clear();
    m_loadedEvents.clear();
    FreeEntries();
    // FreeEntries keeps the old line, so it is set here by hand. In the add modes the new entry's
    // own kind then replaces it through ShowReportedBy.
    m_pane.configLine = 0;
    if (m_mode == kEditorModeAddReset || m_mode == kEditorModeAddClose)
        StartNewDefectEntries();
}

// Prepares the form for another defect after one was added. Unlike InitNewRecord it leaves type,
// priority, severity, product, component, disposition, enterer and entry date as they are, so that
// a run of similar defects needs less typing.
void CDefectEditorModel::ResetForNextRecord()
{
    m_listsChanged = false;
    m_values.summary.clear();
    m_values.reference.clear();
    m_values.workaround.clear();
    m_values.duplicate = false;
    m_values.duplicateShown = false;
    m_pane.reproduced = 0;
    m_statusLine = "New";
    m_status = kStatusOpen;
    m_notifyIds.clear();
    m_events.clear();
    m_loadedEvents.clear();
    FreeEntries();
    if (m_mode == kEditorModeAddReset || m_mode == kEditorModeAddClose)
        StartNewDefectEntries();
}

void CDefectEditorModel::LoadControls(CDBRecord& record)
{
    auto& defect = static_cast<CDefect&>(record);
    // Set until the end of the method, so that StoreReportedBy, SelectEntry and ConfigLineChanged
    // don't write half-filled values into an entry.
    m_filling = true;
    m_listsChanged = false;
    m_values.type = defect.GetTypeId();
    m_values.priority = defect.GetPriorityId();
    m_values.severity = defect.GetSeverityId();
    m_values.product = defect.GetProductId();
    m_values.component = defect.GetComponentId();
    m_values.disposition = defect.GetDispositionId();
    m_values.summary = defect.GetSummary();
    m_values.reference = defect.GetReference();
    m_values.duplicate = defect.IsDuplicate();
    m_values.duplicateShown = defect.IsDuplicate();
    m_values.enteredBy = defect.GetEnteredById();
    m_values.dateEntered = defect.GetDateEntered();
    m_values.workaround = defect.GetWorkaround().GetString();

    FreeEntries();
    // The form edits clones, so the defect itself stays as it was until StoreInto, and HasChanged
    // has something to compare with.
    for (int i = 1; i <= defect.GetReportedByCount(); ++i)
        if (CReportedBy* entry = defect.GetReportedBy(i))
            m_entries.push_back(entry->Clone());
    m_currentEntry = 1;
    ShowReportedBy(1);

    m_events.clear();
    m_loadedEvents.clear();
    for (uint32_t i = 1; i <= defect.GetEventCount(); ++i)
        if (CDefectEvent* event = defect.GetEvent(i)) {
            m_events.push_back(event->Clone());
            // Remembers who each event named at loading time, which FindLostEventPerson uses to
            // tell old events from changed ones.
            m_loadedEvents.emplace_back(event->m_serial, event->m_person);
        }

    m_notifyIds.clear();
    // An id that finds no user record is left out of the form's list.
    for (uint32_t id : defect.GetNotifyList())
        if (m_doc.FindRecord(kKindUser, id))
            m_notifyIds.push_back(id);

    m_status = defect.GetStatus();
    FormatDefectStatus(&m_doc, m_status, defect.GetAssignedToId(), m_statusLine);
    // View mode is read-only for everybody, and a closed defect for those without the permission
    // to edit closed ones. A locked-out form adds a third case in edit mode.
    m_readOnly = m_mode == kEditorModeViewRecord ||
                 (m_status == kStatusClosed && !m_doc.IsAllowed(kPermEditClosedDefects));
    if (m_mode == kEditorModeEditRecord && m_lockedOut)
        m_readOnly = true;
    m_filling = false;
}

void CDefectEditorModel::SetReadOnly(bool readOnly)
{
    auto* defect = dynamic_cast<CDefect*>(m_current);
    // The caller can make the form read-only, but passing false doesn't lift view mode or the rule
    // for closed defects.
    const bool closedRule = defect && defect->GetStatus() == kStatusClosed && !m_doc.IsAllowed(kPermEditClosedDefects);
    m_readOnly = readOnly || m_mode == kEditorModeViewRecord || closedRule;
}

bool CDefectEditorModel::Validate()
{
    // Cut to the stored length before trimming, because text beyond the limit would be lost: a
    // summary whose kept part is all spaces is refused even if words follow.
    std::string summary = Utf8Cut(m_values.summary, CDefect::kSummaryMax);
    TrimSpaces(summary);
    if (summary.empty()) {
        UI().Warning("Please enter a short summary about this defect.");
        return Refuse(kFieldFirst);
    }
    if (m_values.type == 0) {
        UI().Warning("Please select a type that best describes this defect.");
        return Refuse(kFieldType);
    }
    if (const LostEventPerson lost = FindLostEventPerson(); !lost.text.empty()) {
        UI().Warning(lost.text);
        // Tells which history row caused the refusal, and is set before Refuse names the history
        // field.
        m_refusedEventRow = lost.row;
        return Refuse(kFieldHistory);
    }
    return true;
}

// Writes the whole form into the defect. With scratch set, the target is a throwaway copy: no
// attachment files are stored and the remembered version stays, while the pane is still written
// into its entry and automatic assignment still runs, so the copy shows what a real save would
// give.
void CDefectEditorModel::StoreInto(CDefect& defect, bool scratch)
{
    const bool adding = m_mode == kEditorModeAddReset || m_mode == kEditorModeAddClose;
    defect.SetTypeId(m_values.type);
    defect.SetPriorityId(m_values.priority);
    defect.SetSeverityId(m_values.severity);
    defect.SetProductId(m_values.product);
    defect.SetDuplicate(m_values.duplicate);
    defect.SetSummary(m_values.summary);
    defect.SetReference(m_values.reference);
    defect.SetEnteredById(m_values.enteredBy);
    defect.SetDateEntered(m_values.dateEntered);
    defect.SetComponentId(m_values.component);
    defect.SetDispositionId(m_values.disposition);
    defect.SetWorkaround(m_values.workaround);

    // The order matters: the pane goes into its entry and new attachments are stored before the
    // loop below clones the entries, because later changes to m_entries would not reach the
    // defect's copies.
    StoreReportedBy(m_currentEntry);
    if (!scratch)
        StoreNewAttachments();
    defect.DeleteReportedBy();
    if (!scratch)
        m_rememberedVersion.clear();
    for (const auto& entry : m_entries) {
        auto copy = entry->Clone();
        // While adding, the first entry with a version that is not empty supplies the one for the
        // next defect. With versions "", "2.1" and "3.0" it is "2.1".
        if (!scratch && adding && m_rememberedVersion.empty())
            m_rememberedVersion = copy->GetVersion();
        defect.AddReportedBy(std::move(copy));
    }

    defect.DeleteAllEvents();
    // The workflow state is reset together with the events, so that adding them again starts from
    // nothing instead of building on the old state.
    defect.ResetWorkflowState();
    for (const auto& event : m_events)
        defect.AddEvent(event->Clone());
    // Has to follow the events, since it looks at the assignee and history they leave behind.
    // CopyFromFirstReport likewise needs the entries added above.
    AutoAssign(defect);
    defect.CopyFromFirstReport();
    defect.SetNotifyList(m_notifyIds);
}

void CDefectEditorModel::RemoveAttachment(CReportedBy& entry, CAttachment* attachment)
{
    if (std::unique_ptr<CAttachment> removed = entry.RemoveAttachment(attachment)) {
        // CommitAttachments and RollBackAttachments walk this list of raw pointers, so a removed
        // attachment has to leave it before ownership moves on. Its data is dealt with after a
        // successful save.
        std::erase(m_storedThisSave, removed.get());
        m_removedAttachments.push_back(std::move(removed));
        m_listsChanged = true;
    }
}

void CDefectEditorModel::StoreNewAttachments()
{
    // The list covers one save attempt, so a rollback touches what this attempt stored and not
    // data from an earlier save.
    m_storedThisSave.clear();
    CDBEngine* engine = m_doc.GetEngine();
    if (!engine)
        return;
    const bool inProject = m_doc.GetAttachmentsInProjectFile();
    for (const auto& entry : m_entries)
        for (uint32_t i = 1; i <= entry->GetAttachmentCount(); ++i) {
            CAttachment* attachment = entry->GetAttachment(i);
            if (!attachment || attachment->IsStored())
                continue;
            const DBStatus status = StoreAttachmentFile(m_doc, *engine, *attachment);
            if (status == dbOK) {
                m_storedThisSave.push_back(attachment);
                continue;
            }
            // It stays unstored, with its source, so a later save tries again.
            if (inProject)
                UI().Warning("The attachment \"" + attachment->GetFileName() +
                             "\" could not be stored in the project file (error #" + std::to_string(status) + ").");
            else if (status == dbOutOfMemory)
                UI().Warning("Could not allocate memory to save the attachment.");
            else if (status == dbCannotOpen)
                UI().Warning("Could not open the file to copy it to the attachments folder.");
            else
                UI().Warning("Could not create the attachment file. Do you have permission to write to the "
                             "attachments folder?");
        }
}

// To be run once the defect is saved: it deletes source files and the data of removed attachments,
// which can't be brought back if the save fails.
void CDefectEditorModel::CommitAttachments()
{
    for (CAttachment* attachment : m_storedThisSave)
        if (attachment->GetDeleteSource() && !attachment->GetSourcePath().empty())
            FileSystem().Remove(attachment->GetSourcePath());
    m_storedThisSave.clear();
    CDefectTable* defects = m_doc.GetDefectTable();
    if (CDBEngine* engine = m_doc.GetEngine())
        for (auto& attachment : m_removedAttachments)
            if (!defects || !defects->NamesAttachmentData(*attachment, nullptr))
                (void)RemoveAttachmentData(m_doc, *engine, *attachment);  // no defect refers to it: only room is lost
    m_removedAttachments.clear();
}

// Undoes StoreNewAttachments after a failed save. m_removedAttachments is left alone, so those
// removals wait for a save that succeeds.
void CDefectEditorModel::RollBackAttachments()
{
    if (CDBEngine* engine = m_doc.GetEngine())
        for (CAttachment* attachment : m_storedThisSave)
            if (RemoveAttachmentData(m_doc, *engine, *attachment) != dbOK)
                attachment->ClearStorage();
    m_storedThisSave.clear();
}

void CDefectEditorModel::UpdateFailed(CDBRecord&)
{
    RollBackAttachments();
}

// Adds an assignment by the project's rules when the defect has no assignee. Add modes use the
// rule for new defects and edit mode the one for after an event; a rule value not listed, or a
// rule that yields person 0, adds nothing.
void CDefectEditorModel::AutoAssign(CDefect& defect)
{
    if (defect.GetAssignedToId() != 0)
        return;
    const CProjectInfo* info = m_doc.GetProjectInfo();
    if (!info)
        return;
    uint32_t person = 0;
    uint32_t date = Today();
    if (m_mode == kEditorModeAddReset || m_mode == kEditorModeAddClose) {
        if (info->m_newDefectRule == 1)
            person = defect.GetEnteredById();
        else if (info->m_newDefectRule == 2)
            person = info->m_newDefectAssignee;
    } else if (m_mode == kEditorModeEditRecord) {
        if (info->m_afterEventRule == 1) {
            // Back to the last assignee: nobody without an earlier assignment.
            for (uint32_t i = defect.GetEventCount(); i >= 1 && person == 0; --i)
                if (const CDefectEvent* event = defect.GetEvent(i); event && event->m_type == kEventAssign)
                    person = event->m_person;
        } else if (info->m_afterEventRule == 2) {
            person = defect.GetEnteredById();
        } else if (info->m_afterEventRule == 3) {
            person = info->m_afterEventAssignee;
        }
    }
    if (person != 0) {
        // The kind's own class, so the history can open its dialog.
        std::unique_ptr<CDefectEvent> assign = CDefectEvent::Create(kEventAssign);
        assign->m_person = person;
        assign->m_date = date;
        defect.AddEvent(std::move(assign));
    }
}

void CDefectEditorModel::StoreControls(CDBRecord& record)
{
    StoreInto(static_cast<CDefect&>(record), false);
}

// Edits to events, attachments and entries other than the current one are not compared here; they
// count through m_listsChanged. Text fields with a limit are cut first, so typing beyond it is no
// change.
bool CDefectEditorModel::HasChanged()
{
    const auto* defect = dynamic_cast<const CDefect*>(m_current);
    if (!defect)
        return false;
    if (m_listsChanged)
        return true;
    if (m_values.type != defect->GetTypeId() || m_values.priority != defect->GetPriorityId() ||
        m_values.product != defect->GetProductId() || m_values.component != defect->GetComponentId() ||
        m_values.disposition != defect->GetDispositionId() ||
        Utf8Cut(m_values.reference, CDefect::kReferenceMax) != defect->GetReference() ||
        m_values.severity != defect->GetSeverityId() || m_values.enteredBy != defect->GetEnteredById() ||
        !SameDay(m_values.dateEntered, defect->GetDateEntered()) ||
        Utf8Cut(m_values.summary, CDefect::kSummaryMax) != defect->GetSummary() ||
        m_values.workaround != defect->GetWorkaround().GetString() || m_values.duplicate != defect->IsDuplicate())
        return true;
    if (const CReportedBy* entry = GetCurrentReportedBy(); entry && HasReportChanged(*entry))
        return true;
    const std::vector<uint32_t>& stored = defect->GetNotifyList();
    if (stored.size() != m_notifyIds.size())
        return true;
    // Order doesn't matter: with equal sizes, stored 3, 5 and form 5, 3 count as the same list.
    for (uint32_t id : stored)
        if (std::find(m_notifyIds.begin(), m_notifyIds.end(), id) == m_notifyIds.end())
            return true;
    return false;
}

void CDefectEditorModel::PrepareNewRecord(CDBRecord& record)
{
    m_numberingNote.clear();
    m_numbersEnded = false;
    if (!m_doc.GetNumberingOptions().bytes[0])
        return;
    // The number is taken and the defect stored under one hold of the file
    // lock, under which renumbering reads the numbers in use.
    if (CDBEngine* engine = m_doc.GetEngine())
        m_numberHold = std::make_unique<CHeldFileLock>(*engine);
    uint32_t number = 0;
    if (const DBStatus counted = m_doc.IncrementCounter(kKindMisc, kMiscLastDefectNumber, number); counted != dbOK) {
        // A failed count doesn't stop the add; the defect goes in without a number. Running out of
        // numbers is flagged separately so that AfterAdd can also show a warning, while other
        // failures stay in the status text.
        m_numbersEnded = counted == dbRangeEnd;
        m_numberingNote = m_numbersEnded ? DefectNumbersEndText("The defect was added without a number.")
                                         : "The defect could not be numbered; number it later from the defect list.";
        UI().SetStatusText(m_numberingNote);
        return;
    }
    static_cast<CDefect&>(record).SetNumber(number);
}

void CDefectEditorModel::AddAttempted()
{
    // Does nothing when numbering was off or there was no engine, since no hold was made.
    m_numberHold.reset();
}

void CDefectEditorModel::AddFailed(CDBRecord& record)
{
    RollBackAttachments();
    // The counter's number stays used: a gap rather than a number given twice.
    auto& defect = static_cast<CDefect&>(record);
    // Number 0 means that none was given, so there is no gap to report and the note from
    // PrepareNewRecord stays.
    if (defect.GetNumber() != 0)
    {
        m_numberingNote = "Defect number " + std::to_string(defect.GetNumber()) + " was not used.";
        UI().SetStatusText(m_numberingNote);
    }
}

// Must run before the form is stored into the record, because it compares the record's old values
// with a scratch copy holding the new ones.
void CDefectEditorModel::BuildChangeText(CDBRecord& record)
{
    auto& defect = static_cast<CDefect&>(record);
    m_changeText.clear();
    CDefect copy(&m_doc);
    // StoreInto may set this flag while storing the pane, so it is put back: describing the
    // changes must not itself count as a change.
    const bool listsChanged = m_listsChanged;
    StoreInto(copy, true);
    m_listsChanged = listsChanged;
    DescribeDefectChanges(&m_doc, defect, copy, m_changeText);
    // Kept for PostRecordChanged, which can no longer read the old assignee from the saved record.
    m_assigneeBeforeSave = defect.GetAssignedToId();
}

void CDefectEditorModel::NotifyAdded(CDBRecord& record)
{
    m_doc.NotifyDefectAdded(static_cast<CDefect*>(&record));
}

void CDefectEditorModel::NotifyChanged(CDBRecord& record)
{
    m_doc.NotifyDefectChanged(static_cast<CDefect*>(&record), true);
}

void CDefectEditorModel::AfterAdd(CDBRecord& record)
{
    CommitAttachments();
    auto& defect = static_cast<CDefect&>(record);
    MailService().NotifyNewDefect(m_doc, defect);
    if (CUser* assignee = defect.GetAssignedUser())
        MailService().NotifyAssignedUser(m_doc, assignee, defect);
    // Delivery comes after both notices, so one call sends whatever they queued.
    MailService().DeliverQueuedMail();
    // Told once the defect is in and the file lock let go.
    if (m_numbersEnded)
        UI().Warning(m_numberingNote);
}

void CDefectEditorModel::PostRecordChanged(CDBRecord& record)
{
    CommitAttachments();
    CRecordEditorModel::PostRecordChanged(record);
    auto& defect = static_cast<CDefect&>(record);
    MailService().NotifyDefectChanges(m_doc, defect, &m_changeText);
    CUser* assignee = defect.GetAssignedUser();
    // A change from person 4 to 9 notifies 9; an unchanged assignee gets no assignment mail, and
    // neither does a defect left without one.
    if (assignee && assignee->GetId() != m_assigneeBeforeSave)
        MailService().NotifyAssignedUser(m_doc, assignee, defect);
    MailService().DeliverQueuedMail();
}

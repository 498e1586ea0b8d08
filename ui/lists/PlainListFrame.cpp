/*
 * Runs the list window of one record kind from a traits table: the same Add, View, Edit, Delete
 * and Duplicate for each kind, with permissions and texts taken from PlainListTraits and the
 * kind's own steps in virtual hooks. Buttons, menu commands and the open code end in the same
 * On... methods, which test the permission themselves before acting. Delete and Duplicate first
 * drop records that are in use, then take a CPermittedAct, catch up with the file, and ask the
 * permission again before they write. Records can be freed and the window destroyed during that
 * catch-up, so the selection is kept current by a listener and the window is watched through a
 * QPointer. The view class here supplies columns and formats from a 1-based table of entries.
 */
#include "ui/lists/PlainListFrame.h"

#include "app/CommandText.h"
#include "app/DBDoc.h"
#include "app/HeldFileLock.h"
#include "app/WriteGate.h"
#include "app/RecordWrites.h"
#include "foundation/ItemArray.h"
#include "model/ModelServices.h"
#include "platform/StringTable.h"
#include "platform/UserInterface.h"
#include "resources/CommandIds.h"
#include "store/DBRecordList.h"
#include "ui/framework/Icons.h"

#include <QPointer>
#include <QPushButton>

namespace {

constexpr uint16_t kModeAdd = 0;
constexpr uint32_t kStringConfirmDelete = 22917;

// Keeps a selection valid across a catch-up with the file: a record the
// document frees leaves it.
class CFreedFromSelection : public CListener {
public:
    // The array is held by reference and changed in place, so it must outlive the listener.
    // Callers keep the listener in a small scope around the catch-up alone.
    CFreedFromSelection(CDBDoc& doc, CItemArray& records) : m_records(records) { ListenTo(doc.GetBroadcaster()); }
    void ListenToMessage(uint32_t message, uintptr_t argument) override
    {
        if (message == kMsgFreeingAllRecords) {
            // RemoveItemsAt takes the count first and the 1-based position second, so this empties
            // the array from item 1 on.
            if (m_records.GetCount())
                m_records.RemoveItemsAt(m_records.GetCount(), 1);
            return;
        }
        if (message != kMsgFreeingRecord)
            return;
        // Runs from the end because a removal shifts the later items down. With the match at 2 of
        // 3, item 3 moves to 2, and it has been looked at already. An empty array never enters the
        // loop.
        for (uint32_t i = m_records.GetCount(); i >= 1; --i) {
            void* item = nullptr;
            m_records.GetAt(i, &item);
            // Only the addresses are compared; the record is on its way out and is not read here.
            if (item == reinterpret_cast<void*>(argument))
                m_records.RemoveItemsAt(1, i);
        }
    }

private:
    CItemArray& m_records;
};

}  // namespace

// ---- view

CFieldTableListView::CFieldTableListView(std::vector<ColumnDescriptor> defaults, uint32_t menuId,
                                         std::vector<ListFieldEntry> entries, int16_t primarySort,
                                         int16_t secondarySort, int16_t summaryField)
    : m_summaryField(summaryField),
      m_defaults(std::move(defaults)),
      m_menuId(menuId),
      m_entries(std::move(entries)),
      m_primary(primarySort),
      m_secondary(secondarySort)
{
}

void CFieldTableListView::InitDefaultColumns()
{
    for (const ColumnDescriptor& c : m_defaults)
        AddColumn(c);
    // The sort marks belong here because CRecordListFrame::Init calls SortKeysFromView right after
    // this method and takes the list's sort keys from the columns.
    Columns().Sort().primary = m_primary;
    Columns().Sort().secondary = m_secondary;
}

bool CFieldTableListView::GetFieldEntry(int entry, std::string& title, uint16_t& format) const
{
    // Entries count from 1: with five entries, 1 to 5 are found, while 0 and 6 return false and
    // leave title and format as the caller set them.
    if (entry < 1 || entry > int(m_entries.size()))
        return false;
    title = m_entries[size_t(entry - 1)].title;
    format = m_entries[size_t(entry - 1)].format;
    return true;
}

bool CFieldTableListView::InsertColumn(int position, int id)
{
    // These two ids go to the base class; any other id is taken as an entry number of the field
    // table.
    if (id == 1000 || id == 1001)
        return CRecordListView::InsertColumn(position, id);
    std::string title;
    uint16_t format = 0;
    // Both tests come before the first change, so an unknown column or entry leaves the view
    // untouched.
    if (!Columns().At(position) || !GetFieldEntry(id, title, format))
        return false;
    RefreshWidths();
    Columns().ReplaceField(position, m_entries[size_t(id - 1)].fieldId, title, format);
    // Positions count from 1 and the model's columns from 0: replacing column 3 reports 2 to 2 as
    // changed.
    Model().ColumnsChanged(position - 1, position - 1);
    ApplyColumnsToHeader();
    return true;
}

bool CFieldTableListView::GetFieldFormat(int16_t field, uint16_t& format) const
{
    // The first entry with the field decides, should a field be listed twice; format stays unset
    // when none has it.
    for (const ListFieldEntry& e : m_entries)
        if (e.fieldId == field) {
            format = e.format;
            return true;
        }
    return false;
}

// ---- frame

CPlainListFrame::CPlainListFrame(const PlainListTraits& traits, CRecordListView* view)
    : m_traits(traits), m_listView(view)
{
}

bool CPlainListFrame::OnCreateFrame()
{
    m_pane.Build(this, m_listView, m_traits.noun);
    SetView(m_listView);
    return true;
}

bool CPlainListFrame::InitList(CDBDoc* doc)
{
    SetTitleBase(m_traits.titleBase);
    SetHelpContext(m_traits.helpContext);
    setObjectName(QString::fromUtf8(m_traits.windowName));
    setWindowIcon(ResourceIcon(QString::fromUtf8(m_traits.icon)));
    // Set before Init, which stores the document only after the frame is created, so that
    // permission tests made during creation already have one.
    m_doc = doc;
    return Init(doc, NewEmptyList());
}

bool CPlainListFrame::Allowed(uint32_t permission) const
{
    return m_doc && m_doc->IsAllowed(permission);
}

bool CPlainListFrame::DefaultIsEdit() const
{
    // Allowed is false without a document, so m_doc is not dereferenced when null.
    return Allowed(m_traits.permEdit) && m_doc->GetDoubleClickEdits();
}

bool CPlainListFrame::MultiUser() const
{
    return m_doc && m_doc->IsMultiUser();
}

// The permissions are asked inside the rules on purpose: EnableButton notes what a rule asks while
// it runs, and ButtonStillEnabled later uses that to tell which right was lost.
void CPlainListFrame::EnableButtons()
{
    const bool selection = GetSelectedCount() > 0;
    const bool opens = selection && CanOpenSelection();
    EnableButton(m_pane.Button(kCodeAdd), [&] { return CanOpenEditor() && Allowed(m_traits.permAdd); });
    EnableButton(m_pane.Button(kCodeView), [&] { return opens && Allowed(m_traits.permView); });
    EnableButton(m_pane.Button(kCodeEdit), [&] { return opens && MayEdit(); });
    EnableButton(m_pane.Button(kCodeDelete), [&] { return selection && Allowed(m_traits.permDelete); });
    // Exactly one of Edit and View is the default button, by the same test that decides what
    // kCodeOpen does.
    m_pane.Button(kCodeEdit)->setDefault(DefaultIsEdit());
    m_pane.Button(kCodeView)->setDefault(!DefaultIsEdit());
}

void CPlainListFrame::ResetView()
{
    CRecordListFrame::ResetView();
}

void CPlainListFrame::AddRecordToList(CDBRecord* record)
{
    if (IsListed(record))
        CRecordListFrame::AddRecordToList(record);
}

// Without a table the old rows stay. FillList updates the title but not the buttons, hence the
// call after it.
void CPlainListFrame::Refill()
{
    if (CDBRecordList* table = Table())
        FillList(*table);
    EnableButtons();
    RedrawList();
}

void CPlainListFrame::OnDocUpdate(int code, void* argument)
{
    // The base class has no case for this code. Both methods ask their own permission, so an open
    // that is not allowed does nothing.
    if (code == kCodeOpen) {
        if (DefaultIsEdit())
            OnEdit();
        else
            OnView();
        return;
    }
    CRecordListFrame::OnDocUpdate(code, argument);
}

void CPlainListFrame::OnAdd()
{
    if (m_doc && CanOpenEditor() && Allowed(m_traits.permAdd))
        OpenNew();
}

void CPlainListFrame::OpenNew()
{
    OpenEditor(kModeAdd, nullptr, 0);
}

void CPlainListFrame::OpenSelection(uint16_t mode)
{
    if (!m_doc || !CanOpenSelection())
        return;
    std::unique_ptr<CItemArray> selected(GetSelectedRecords());
    if (!selected)
        return;
    // A single record opens in a copy of the whole shown list at its own place: the third of 40
    // rows gives index 3 of 40. Three selected records give a list of those three, opened at index
    // 1.
    if (selected->GetCount() == 1) {
        CDBRecord* record = Records(*selected).front();
        std::unique_ptr<CDBRecordList> browse(m_shown->Copy());
        // The browse list goes to the editor and ends with it, while the records stay the
        // document's.
        browse->SetOwnsRecords(false);
        const uint32_t index = browse->IndexOf(record);
        OpenEditor(mode, std::move(browse), index);
        return;
    }
    OpenEditor(mode, std::move(selected), 1);
}

void CPlainListFrame::OnView()
{
    // The menu command and kCodeOpen come here without passing the button's rule, so the
    // permission is asked here.
    if (Allowed(m_traits.permView))
        OpenSelection(kEditorModeView);
}

// Editing what the window may no longer show opens nothing: its View
// permission is asked too.
bool CPlainListFrame::MayEdit() const
{
    return Allowed(m_traits.permEdit) && MayShowRecords();
}

void CPlainListFrame::OnEdit()
{
    if (MayEdit())
        OpenSelection(kEditorModeEdit);
}

std::vector<CDBRecord*> CPlainListFrame::Records(CItemArray& list)
{
    std::vector<CDBRecord*> records;
    for (uint32_t i = 1; i <= list.GetCount(); ++i) {
        void* item = nullptr;
        list.GetAt(i, &item);
        records.push_back(static_cast<CDBRecord*>(item));
    }
    return records;
}

// The caller owns the array. It can come back empty rather than null when all the selected records
// were in use, so callers test for both.
CItemArray* CPlainListFrame::SelectionUnlocked(const char* message)
{
    CItemArray* selected = GetSelectedRecords();
    if (selected)
        DropLocked(*selected, message);
    return selected;
}

// Changes the caller's array in place. Without a table there is no lock to ask about, and the
// array stays as it is.
void CPlainListFrame::DropLocked(CItemArray& records, const char* message)
{
    CDBRecordList* table = Table();
    if (!table)
        return;
    std::vector<CDBRecord*> dropped;
    bool here = false, elsewhere = false;
    for (uint32_t i = records.GetCount(); i >= 1; --i) {
        void* item = nullptr;
        records.GetAt(i, &item);
        auto* record = static_cast<CDBRecord*>(item);
        // An editor of this program counts as a holder too (in a
        // single-user file it takes no lock the table could see).
        const bool open = record->IsBeingEdited();
        // A record open in an editor here counts as held here, and the table is then not asked
        // about its lock.
        if (open || table->IsRecordLocked(record)) {
            (open ? here : elsewhere) = true;
            records.RemoveItemsAt(1, i);
            // The walk is backwards, so inserting at the front restores the list order: with A and
            // C held out of A, B, C, C goes in first, then A before it, and the message reads "A,
            // C".
            dropped.insert(dropped.begin(), record);
        }
    }
    if (!dropped.empty())
        UI().Warning(InUseText(message, here, elsewhere) + "\n\n" + NameList(dropped));
}

std::string CPlainListFrame::NameList(const std::vector<CDBRecord*>& records) const
{
    // As the list shows them.
    std::string names;
    for (CDBRecord* record : records)
        names += (names.empty() ? "" : ", ") + m_listView->GetCellText(record, 1);
    return names;
}

std::string CPlainListFrame::DeleteQuestion(CItemArray&)
{
    const char* question = FindTableString(kStringConfirmDelete);
    // A std::string must not be built from a null pointer, so a missing text gives an empty
    // question.
    return question ? question : "";
}

bool CPlainListFrame::DeleteOne(CDBRecord* record)
{
    // Under its edit lock and as the file holds it; the table asks about a
    // busy file itself; the row goes only once the record is deleted.
    const LockedWrite deleted = MarkDeletedUnderLock(*m_doc, *Table(), m_traits.recordKind, *record);
    // Counts as deleted for the caller, but without NotifyRecordRemoved; the flag makes OnDelete
    // catch up with the file once its loop is over.
    if (deleted.outcome == WriteOutcome::gone) {
        m_deletedMeanwhile = true;  // by another user: the refresh frees it
        return true;
    }
    if (deleted.outcome != WriteOutcome::written) {
        // A failure must not leave a status of 0 here: OnDelete reads dbOK as a kind that has
        // already explained its refusal, and would say nothing.
        m_deleteStatus = deleted.status ? deleted.status : DBStatus(dbUnknownError);
        return false;
    }
    m_doc->NotifyRecordRemoved(m_traits.recordKind, record);
    return true;
}

void CPlainListFrame::OnDelete()
{
    if (!m_doc || !Table() || !Allowed(m_traits.permDelete))
        return;
    {
        // The kind judges the whole selection, records in use included, before SelectionToDelete
        // takes those out and warns about them.
        std::unique_ptr<CItemArray> all(GetSelectedRecords());
        if (!all || all->GetCount() == 0 || !MayDeleteSelection(*all))
            return;
    }
    std::unique_ptr<CItemArray> selected(SelectionToDelete());
    if (!selected || selected->GetCount() == 0)
        return;
    if (!PrepareDelete(*selected))
        return;
    if (UI().MessageBox(DeleteQuestion(*selected), MsgIcon::exclamation, MsgButtons::okCancel, IDCANCEL) != IDOK)
        return;
    // The box may have stood open for long: the permission and the kind's
    // rules are asked again as the file holds them, under the file lock
    // the deletes keep.
    auto tellFailed = [this](DBStatus why, const std::vector<CDBRecord*>& failed) {
        // Serves both a file lock that could not be had, naming the whole selection, and single
        // records that failed.
        UI().Warning(std::string("These items could not be deleted from the project file") +
                     (why == dbBusy ? ": it is busy, another user is writing to it."
                                    : " (error #" + std::to_string(why) + ").") +
                     "\n\n" + NameList(failed));
    };
    auto act = std::make_unique<CPermittedAct>(*m_doc, m_traits.permDelete);
    std::unique_ptr<CHeldFileLock> hold;
    if (m_doc->IsSharedFile() && m_doc->GetEngine()) {
        // Taken here, the lock's failure names the items; the act's gate
        // then runs under it.
        uint32_t status = 0;
        hold = HoldFileLockAsking(*m_doc->GetEngine(), status);
        if (status) {
            tellFailed(DBStatus(status), Records(*selected));
            return;
        }
        // Handed over before HoldAndCatchUp, so the lock lasts as long as the act does.
        act->KeepHold(std::move(hold));
    }
    // The catch-up can end in this window being destroyed. Until self has been tested, only locals
    // may be touched.
    QPointer<CPlainListFrame> self(this);
    bool held = false;
    {
        CFreedFromSelection freed(*m_doc, *selected);
        held = act->HoldAndCatchUp(" Nothing was deleted.");
    }
    if (self.isNull() || !m_doc || !Table())
        return;
    // PrepareDelete runs a second time because the catch-up may have shortened the selection since
    // the question was asked.
    if (!held || !act->Ask({}, "") || selected->GetCount() == 0 || !MayDeleteSelection(*selected) ||
        !PrepareDelete(*selected)) {
        act.reset();
        EnableButtons();
        return;
    }
    CDBRecord* last = nullptr;
    std::vector<CDBRecord*> failed;
    DBStatus why = dbOK;
    m_deletedMeanwhile = false;
    for (CDBRecord* record : Records(*selected)) {
        // Cleared for each record, or an earlier failure would be blamed on a later record that
        // the kind itself refused.
        m_deleteStatus = dbOK;
        if (DeleteOne(record)) {
            last = record;
        } else if (m_deleteStatus != dbOK) {
            // (A kind that refused one has said why already.)
            failed.push_back(record);
            why = m_deleteStatus;
        }
    }
    // The act and the file lock it keeps end before the warning below, which can stay open for as
    // long as the user likes.
    act.reset();
    if (last)
        NotifyDeleted(last);
    if (!failed.empty())
        tellFailed(why, failed);
    // The catch-up frees records this array still points to, so the array goes first.
    selected.reset();
    if (m_deletedMeanwhile)
        m_doc->CatchUpNow();
    EnableButtons();
}

void CPlainListFrame::OnDuplicate()
{
    if (!m_doc || !Table() || !Allowed(m_traits.permDuplicate) || GetSelectedCount() == 0)
        return;
    std::unique_ptr<CItemArray> selected(SelectionToDuplicate());
    if (!selected || selected->GetCount() == 0)
        return;
    BeforeDuplicate();
    // The note box may have stood open for long: the right as the file
    // holds it now; the records the catch-up freed leave.
    QPointer<CPlainListFrame> self(this);
    // Lives to the end of the method, so the copies below are all added under it.
    CPermittedAct act(*m_doc, m_traits.permDuplicate);
    bool held = false;
    {
        CFreedFromSelection freed(*m_doc, *selected);
        held = act.HoldAndCatchUp(" Nothing was duplicated.");
    }
    // A copy is a record added: the kind's Add permission too.
    if (self.isNull() || !m_doc || !Table() || !held || !act.Ask({m_traits.permAdd}) || selected->GetCount() == 0)
        return;
    // Taken after the catch-up, so it holds no freed records, and before the copies go in, so the
    // user's selection can be put back.
    std::unique_ptr<CItemArray> remembered(GetSelectedRecords());
    CDBRecordList* table = Table();
    for (CDBRecord* record : Records(*selected)) {
        CDBRecord* copy = CloneRecord(record);
        if (!copy)
            continue;
        // The copy is a new record and must not enter the table under its source's id.
        copy->SetId(0);
        if (table->AddRecord(copy) != dbOK) {
            // A copy the table did not accept still belongs to this method. The remaining records
            // are tried all the same.
            delete copy;
            continue;
        }
        AfterDuplicateAdded(copy);
    }
    if (remembered)
        SelectRecords(*remembered, false);
}

bool CPlainListFrame::OnFrameCommand(uint32_t id)
{
    // Handled ahead of the base class, which would offer the command to the view first and has no
    // case for Duplicate.
    switch (id) {
    case ID_VIEW_ITEM: OnView(); return true;
    case ID_EDIT_ITEM: OnEdit(); return true;
    case ID_DELETE_ITEM: OnDelete(); return true;
    case ID_DUPLICATE_ITEM: OnDuplicate(); return true;
    default: return CRecordListFrame::OnFrameCommand(id);
    }
}

bool CPlainListFrame::OnFrameUpdateCommand(CCmdUI& cmdUI)
{
    // These rules mirror EnableButtons and must change with it. Delete and Duplicate need only a
    // selection and their permission, as they open no editor.
    const bool selection = GetSelectedCount() > 0;
    switch (cmdUI.GetID()) {
    case ID_VIEW_ITEM:
        cmdUI.SetText(m_traits.viewText);
        cmdUI.Enable(selection && CanOpenSelection() && Allowed(m_traits.permView));
        return true;
    case ID_EDIT_ITEM:
        cmdUI.SetText(m_traits.editText);
        cmdUI.Enable(selection && CanOpenSelection() && MayEdit());
        return true;
    case ID_DELETE_ITEM:
        cmdUI.SetText(m_traits.deleteText);
        cmdUI.Enable(selection && Allowed(m_traits.permDelete));
        return true;
    case ID_DUPLICATE_ITEM:
        cmdUI.SetText(m_traits.duplicateText);
        cmdUI.Enable(selection && Allowed(m_traits.permDuplicate));
        return true;
    default: return CRecordListFrame::OnFrameUpdateCommand(cmdUI);
    }
}

bool CPlainListFrame::FrameHasCommand(uint32_t id)
{
    return id == ID_VIEW_ITEM || id == ID_EDIT_ITEM || id == ID_DELETE_ITEM || id == ID_DUPLICATE_ITEM ||
           CRecordListFrame::FrameHasCommand(id);
}

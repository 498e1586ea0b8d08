/*
 * Shows the defects that pass the chosen filter and the user's own limits, and keeps the rows in
 * step as defects and filters change. The document's defect table is the source; m_shown holds the
 * visible part without owning it, and listed defects have this window registered on them. Reload
 * and FillList rebuild all rows, while AddRecordToList, DefectChanged and UpdateDefects adjust
 * single ones, announcing each change to the Qt model before and after it is made. Filters are
 * prepared before defects are tested against them, and again once the day has changed. Selected
 * defects open in the editor, and dropped files are passed on for import.
 */
#include "ui/lists/DefectListFrame.h"

#include "app/DBDoc.h"
#include "app/DefectSearch.h"
#include "app/DocumentServices.h"
#include "filters/SharedRecord.h"
#include "foundation/Dates.h"
#include "foundation/ItemArray.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "platform/UserInterface.h"
#include "resources/CommandIds.h"
#include "ui/framework/Icons.h"
#include "ui/framework/RecordCombo.h"
#include "ui/framework/SmallControls.h"
#include "ui/lists/DefectListRules.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <typeinfo>
#include <unordered_set>

namespace {

constexpr uint32_t kHelpContext = 55;

// Given to the filter picker so that it can read a record's sharing. For a record without any the
// result is false and both outputs stay untouched.
bool ShareOf(const CDBRecord& record, uint16_t& mode, uint32_t& owner)
{
    auto* shared = dynamic_cast<const CSharedRecord*>(&record);
    if (!shared)
        return false;
    mode = shared->GetShareMode();
    owner = shared->GetOwnerId();
    return true;
}

// g_dialogs is never null, as setting null brings back the default. A replacement is not owned
// here and has to live for as long as it is set.
IDefectListDialogs g_defaultDialogs;
IDefectListDialogs* g_dialogs = &g_defaultDialogs;

// The number of the current day: seconds divided by 86400, the remainder dropped. 172799 gives 1
// and 172800 gives 2, so two values differ once midnight has passed.
uint32_t Today()
{
    return GetCurrentDateTime() / 86400;
}

}  // namespace

IDefectListDialogs& DefectListDialogs() { return *g_dialogs; }
void SetDefectListDialogs(IDefectListDialogs* dialogs) { g_dialogs = dialogs ? dialogs : &g_defaultDialogs; }

// ---- pane

void CDefectListPane::Build(CBaseChildFrame* frame, CDefectListView* view)
{
    CListPane::Build(frame, view, "Defect", [&](QHBoxLayout& row) {
        // Alt+F is the File menu's: the picker takes Alt+L.
        auto* label = new QLabel(QStringLiteral("Fi&lter:"), this);
        m_picker = new CSharedRecordCombo(ShareOf, this);
        m_picker->setObjectName(QStringLiteral("FilterPicker"));
        m_picker->setToolTip(QStringLiteral("Select Filter"));
        m_picker->setMinimumContentsLength(18);
        m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        label->setBuddy(m_picker);
        // Qt sends `activated` when the user picks an entry, not when code changes the current
        // one. FillPicker and SelectById therefore do not start a filter change by themselves.
        connect(m_picker, &QComboBox::activated, this, [frame] { frame->OnDocUpdate(kCodeFilterChoice, nullptr); });
        row.addWidget(label);
        row.addWidget(m_picker);
    });
    // Nothing is selected at first; EnableButtons turns these on when there is a selection.
    for (int code : {kCodeView, kCodeEdit, kCodeDelete})
        Button(code)->setEnabled(false);
}

// ---- frame

CDefectListFrame::CDefectListFrame() : m_listView(new CDefectListView) {}

CDefectListFrame::~CDefectListFrame() = default;

bool CDefectListFrame::OnCreateFrame()
{
    m_pane.Build(this, m_listView);
    SetView(m_listView);
    m_viewport = m_listView->viewport();
    // In a Qt scroll area, painting and drops arrive at the viewport and not at the view, so the
    // filter sits there.
    m_viewport->installEventFilter(this);
    return true;
}

bool CDefectListFrame::InitList(CDBDoc* doc, uint32_t filterId)
{
    SetTitleBase("Defects");
    SetHelpContext(kHelpContext);
    setObjectName(QStringLiteral("Defect List"));
    setWindowIcon(ResourceIcon(QStringLiteral("defects")));
    // Set before NewEmptyList is called, because the new table is constructed with this document.
    m_doc = doc;
    if (!Init(doc, NewEmptyList()))
        return false;
    // The picker has to be filled before a filter can be selected in it by id.
    FillPicker();
    SelectFilter(filterId);
    UpdateDefaultButton();
    return true;
}

CDBRecordList* CDefectListFrame::NewEmptyList()
{
    auto* list = new CDefectTable(m_doc);
    // The records belong to the document's own table. An owning list would delete them when its
    // rows are removed.
    list->SetOwnsRecords(false);
    return list;
}

bool CDefectListFrame::Allowed(uint32_t permission) const
{
    return m_doc && m_doc->IsAllowed(permission);
}

bool CDefectListFrame::DefaultIsEdit() const
{
    // The double-click preference counts only for users who may edit; for the others the default
    // action is to view.
    return Allowed(kPermEditDefects) && m_doc->GetDoubleClickEdits();
}

CUser* CDefectListFrame::LoggedInUser() const
{
    return m_doc ? m_doc->GetCurrentUser() : nullptr;
}

// Readies the chosen filter and the user's group filter, since a row has to pass both. The day is
// noted so that later updates repeat this only after midnight.
void CDefectListFrame::PrepareFilters()
{
    if (m_currentFilter)
        m_currentFilter->PrepareForUse();
    if (CUser* user = LoggedInUser())
        if (const CFilterBase* group = user->GetGroupFilter())
            group->PrepareForUse();
    m_preparedDay = Today();
}

// PrepareFilters must have run before this is called.
bool CDefectListFrame::IsVisible(const CDefect& defect) const
{
    return DefectPassesList(defect, m_currentFilter, LoggedInUser());
}

void CDefectListFrame::EnableButtons()
{
    // Called by many methods, possibly before the pane has its buttons; the Add button stands for
    // all of them.
    if (!m_pane.Button(kCodeAdd))
        return;
    const bool selection = GetSelectedCount() > 0;
    const bool editor = EditorService().HasEditor(EditorKind::Defect);
    EnableButton(m_pane.Button(kCodeAdd), [&] { return editor && Allowed(kPermAddDefects); });
    EnableButton(m_pane.Button(kCodeView), [&] { return editor && selection && Allowed(kPermViewDefects); });
    // Editing asks for the view permission as well, the same rule as in OnEdit. Deleting, below,
    // does not need an editor.
    EnableButton(m_pane.Button(kCodeEdit),
                 [&] { return editor && selection && Allowed(kPermEditDefects) && Allowed(kPermViewDefects); });
    EnableButton(m_pane.Button(kCodeDelete), [&] { return selection && Allowed(kPermDeleteDefects); });
}

void CDefectListFrame::UpdateDefaultButton()
{
    QPushButton* edit = m_pane.Button(kCodeEdit);
    QPushButton* view = m_pane.Button(kCodeView);
    if (!edit || !view)
        return;
    const bool isEdit = DefaultIsEdit();
    QFont bold = font();
    bold.setBold(true);
    // Both buttons are set each time, so the earlier default loses its bold font when the
    // preference or a permission changes. The bold button is the one whose action kCodeOpen runs.
    edit->setFont(isEdit ? bold : font());
    view->setFont(isEdit ? font() : bold);
    edit->setDefault(isEdit);
    view->setDefault(!isEdit);
}

void CDefectListFrame::UpdateAfterOptions()
{
    UpdateDefaultButton();
    RedrawList();
}

// ---- the filter picker

void CDefectListFrame::FillPicker()
{
    CDBRecordList* filters = m_doc ? m_doc->GetFilterTable() : nullptr;
    if (!filters)
        return;
    m_fillingPicker = true;
    m_pane.FilterPicker()->Fill(filters, true, "Not Filtered", false);
    m_fillingPicker = false;
}

void CDefectListFrame::SelectFilter(uint32_t filterId)
{
    m_pane.FilterPicker()->SelectById(filterId);
    ApplyFilterChoice();
}

void CDefectListFrame::ApplyFilterChoice()
{
    CDBRecordList* filters = m_doc ? m_doc->GetFilterTable() : nullptr;
    if (!filters)
        return;
    const uint32_t id = m_pane.FilterPicker()->GetSelectedId();
    // The filter in force is kept for the comparison at the end. Picking the same one again then
    // costs neither a refill nor a write to the document.
    const CFilterBase* before = m_currentFilter;
    if (id == 0) {
        m_currentFilter = nullptr;
        m_currentFilterId = 0;
    } else {
        m_currentFilterId = id;
        // The id may be unknown, in which case the cast passes the null on and the test below
        // treats it like an unusable filter.
        auto* filter = dynamic_cast<CFilterBase*>(filters->FindById(id));
        // A remembered id of a filter now deleted, or private to someone
        // else, leaves the list unfiltered and the picker on "Not Filtered".
        CSharedRecordCombo* picker = m_pane.FilterPicker();
        m_currentFilter = filter && !filter->IsDeleted() && picker->IncludeUndeleted(filter) ? filter : nullptr;
        if (!m_currentFilter) {
            m_currentFilterId = 0;
            picker->SelectById(0);
        }
    }
    // Compared by address, so a filter whose conditions were edited counts as unchanged here.
    // OnFilterChanged reloads for that case itself.
    if (m_currentFilter != before) {
        Reload();
        m_doc->SetDefectListFilter(m_currentFilter ? m_currentFilterId : 0);
    }
}

void CDefectListFrame::OnFilterAdded(CDBRecord*)
{
    if (!m_doc || !m_doc->GetFilterTable())
        return;
    // Filling makes the entries anew, so the current filter is selected again afterwards. The rows
    // stay as they are, because an added filter does not change the one in force.
    FillPicker();
    m_pane.FilterPicker()->SelectById(m_currentFilter ? m_currentFilterId : 0);
}

void CDefectListFrame::OnFilterChanged(CDBRecord* filter)
{
    if (!m_doc || !m_doc->GetFilterTable())
        return;
    FillPicker();
    if (filter && filter == m_currentFilter) {
        // The id is read from the record again, as the remembered one may no longer be current.
        // The reload is needed because other defects may pass the edited filter.
        m_currentFilterId = filter->GetId();
        m_pane.FilterPicker()->SelectById(m_currentFilterId);
        Reload();
        m_doc->SetDefectListFilter(m_currentFilterId);
        return;
    }
    m_pane.FilterPicker()->SelectById(m_currentFilter ? m_currentFilterId : 0);
}

void CDefectListFrame::OnFilterRemoved(CDBRecord* filter)
{
    if (!m_doc || !m_doc->GetFilterTable())
        return;
    FillPicker();
    if (filter && filter == m_currentFilter) {
        // The cause and the name are read while the filter still exists, since the message is
        // shown only later.
        const RecordFreeing cause = m_doc->GetFreeingCause();
        std::string name;
        filter->GetName(name);
        // The pointer is cleared before Reload, which would otherwise test every defect against
        // the filter that is going away.
        m_currentFilter = nullptr;
        m_currentFilterId = 0;
        m_pane.FilterPicker()->SelectById(0);
        Reload();
        m_doc->SetDefectListFilter(0);
        // What this user deleted needs no word; another's change does, once
        // the freeing is over.
        if (cause == RecordFreeing::otherUser || cause == RecordFreeing::compaction) {
            const std::string text = "The filter \"" + name + "\" " +
                                     (cause == RecordFreeing::otherUser
                                          ? "was deleted by another user."
                                          : "was removed from the project file when it was compacted.") +
                                     " The defect list now shows every defect (Not Filtered).";
            // The text is captured by value because the filter may be gone by then. With `this` as
            // the context, Qt drops the call if the window is destroyed first.
            QTimer::singleShot(0, this, [text] { UI().MessageBox(text, MsgIcon::exclamation, MsgButtons::ok); });
        }
        return;
    }
    m_pane.FilterPicker()->SelectById(m_currentFilter ? m_currentFilterId : 0);
}

// ---- the rows

namespace {

// The defect table's records are defects: an exact type is told by one
// comparison, where a dynamic_cast per row weighed most of a fill.
CDefect* AsDefect(CDBRecord* record)
{
    // A record of a class derived from CDefect fails the exact test and is still recognised by the
    // dynamic_cast. Null gives null.
    if (record && typeid(*record) == typeid(CDefect))
        return static_cast<CDefect*>(record);
    return dynamic_cast<CDefect*>(record);
}

}  // namespace

void CDefectListFrame::FillList(CDBRecordList& table)
{
    // Any fill makes a waiting one needless, so a timer that fires later finds the flag down and
    // does nothing.
    m_fillPending = false;
    CRecordListView* view = GetListView();
    if (!m_shown || !view)
        return;
    CRecordListModel& model = view->Model();
    // From here to EndReset the model's rows are invalid to the view. Both the removal and the
    // sort lie in between, so the view sees only the finished order.
    model.BeginReset();
    // The window is taken off the old records while they can still be reached through the list.
    // Afterwards, defects no longer shown would stay registered with this window.
    for (uint32_t i = 1; i <= m_shown->GetCount(); ++i)
        if (CDBRecord* record = m_shown->RecordAt(i))
            record->RemoveWindow(this);
    m_shown->RemoveItemsAt(m_shown->GetCount(), 1);
    PrepareFilters();
    // The defects lie apart: each one's head is asked for a few records on.
    std::vector<CDefect*> shown;
    const uint32_t count = table.GetCount();
    shown.reserve(count);
    // The table's items are record pointers lying side by side, so they are read as an array from
    // the first item on. An empty table has no first item to ask for.
    CDBRecord* const* records = count ? reinterpret_cast<CDBRecord* const*>(table.GetItemPtr(1)) : nullptr;
    constexpr uint32_t kAhead = 16;
    for (uint32_t i = 0; i < count; ++i) {
        // The bound keeps the look-ahead inside the array: with 20 records the last prefetch comes
        // at i = 3, for index 19.
        if (i + kAhead < count && records[i + kAhead])
            __builtin_prefetch(records[i + kAhead]);
        if (CDefect* defect = AsDefect(records[i]))
            shown.push_back(defect);
    }
    // The whole vector is filtered at once by the same filter and user that IsVisible tests one
    // defect with, so a fill and a single update must agree.
    KeepDefectsPassingList(shown, m_currentFilter, LoggedInUser());
    for (CDefect* defect : shown)
        defect->AddWindow(this);
    // One growth for all the rows, then each slot takes its defect.
    if (!shown.empty() && m_shown->InsertItemsAt(uint32_t(shown.size()), 1, shown.data(), 0))
        for (uint32_t i = 1; i <= shown.size(); ++i)
            m_shown->SetItemAt(i, shown[i - 1]);
    m_shown->Sort();
    model.EndReset();
    UpdateTitle();
}

namespace {

// How long a list that is not painted waits for its rows at start-up.
constexpr int kUnpaintedFillMs = 100;

}  // namespace

// Two events can start the fill: the first paint, seen by eventFilter, or this timer if no paint
// comes within 100 ms. The later one finds m_fillPending cleared.
void CDefectListFrame::FillAfterFirstPaint()
{
    m_fillPending = true;
    QTimer::singleShot(kUnpaintedFillMs, this, [this] { FillPending(); });
}

void CDefectListFrame::FillPending()
{
    if (m_fillPending)
        Reload();
}

void CDefectListFrame::Reload()
{
    // Without a defect table the old rows stay, but the list is still redrawn and the buttons are
    // set.
    if (m_doc && m_doc->GetDefectTable())
        FillList(*m_doc->GetDefectTable());
    RedrawList();
    EnableButtons();
}

void CDefectListFrame::Refresh(bool resort)
{
    CRecordListView* view = GetListView();
    if (!view)
        return;
    // The selection and scroll positions are saved first, because the model reset in FillList
    // discards them.
    const std::vector<CDefect*> selected = SelectedDefects();
    const int x = view->horizontalScrollBar()->value();
    const int y = view->verticalScrollBar()->value();
    // Painting is held back until rows, positions and selection are in place again, which avoids a
    // flicker. There must be no return between the two calls.
    view->setUpdatesEnabled(false);
    if (resort && m_shown)
        m_shown->Sort();
    Reload();
    // Both positions come back, also when the list was at its top.
    view->verticalScrollBar()->setValue(y);
    view->horizontalScrollBar()->setValue(x);
    Reselect(selected);
    view->setUpdatesEnabled(true);
    // Reload has already set the buttons, but at a time when nothing was selected; this call sees
    // the restored selection.
    EnableButtons();
}

void CDefectListFrame::AddRecordToList(CDBRecord* record)
{
    auto* defect = dynamic_cast<CDefect*>(record);
    CRecordListView* view = GetListView();
    if (!m_shown || !view || !defect)
        return;
    PrepareFilters();
    if (!IsVisible(*defect))
        return;
    // List positions count from 1, and a result outside 1 to the count means not listed. Adding a
    // defect twice thus gives one row.
    const uint32_t present = m_shown->IndexOf(defect);
    if (present >= 1 && present <= m_shown->GetCount())
        return;
    const uint32_t at = FindSortedPlace(*m_shown, defect);
    // Model rows count from 0 and list places from 1, so place 1 is row 0. Qt requires the
    // announcement before the data changes and the closing call after it.
    view->Model().BeginInsertRows(int(at - 1), 1);
    // InsertItemsAt reads the item from an address, so it is given the address of a pointer, not
    // the defect itself.
    void* item = defect;
    m_shown->InsertItemsAt(1, at, &item, 0);
    view->Model().EndInsertRows();
    defect->AddWindow(this);
    UpdateTitle();
}

// Brings one defect's row up to date: it is added, removed, repainted or moved, depending on
// whether it was listed and whether it passes the filters now. The rest of the list is not
// refilled.
void CDefectListFrame::DefectChanged(CDefect* defect)
{
    CRecordListView* view = GetListView();
    m_comparisons = 0;
    if (!m_shown || !view || !defect)
        return;
    const int x = view->horizontalScrollBar()->value();
    const int y = view->verticalScrollBar()->value();
    // Kept sort keys make the defect's again at their next sort.
    m_shown->FieldsChanged(defect);
    // A deleted defect's row went through RemoveRecordFromList.
    if (!defect->IsDeleted()) {
        // Preparing for each change would be wasted work, so it is repeated only after the day has
        // changed.
        if (m_preparedDay != Today())
            PrepareFilters();
        CRecordListModel& model = view->Model();
        const uint32_t count = m_shown->GetCount();
        uint32_t p = m_shown->IndexOf(defect);
        const bool listed = p >= 1 && p <= count;
        const bool visible = IsVisible(*defect);
        if (!listed && visible) {
            const uint32_t at = FindSortedPlace(*m_shown, defect, &m_comparisons);
            model.BeginInsertRows(int(at - 1), 1);
            void* item = defect;
            m_shown->InsertItemsAt(1, at, &item, 0);
            model.EndInsertRows();
            defect->AddWindow(this);
        } else if (listed && !visible) {
            model.BeginRemoveRows(int(p - 1), 1);
            m_shown->RemoveItemsAt(1, p);
            model.EndRemoveRows();
            // Once unregistered, the defect has no row and no link to this window; both have to go
            // together.
            defect->RemoveWindow(this);
        } else if (listed) {
            // Placed as if it were not listed; the rows move only when the
            // place differs.
            const uint32_t at = FindSortedPlace(*m_shown, defect, &m_comparisons, p);
            // At the same place only the cells need repainting. The max keeps the last index at
            // column 0 when the model has no columns.
            if (at == p) {
                const QModelIndex first = model.index(int(p - 1), 0);
                const QModelIndex last = model.index(int(p - 1), std::max(0, model.columnCount() - 1));
                emit model.dataChanged(first, last);
            } else {
                // Rows move with their selection: the other rows stay selected.
                model.BeginMoveRow(int(p - 1), at > p ? int(at) : int(at - 1));
                // The place was found as if the defect were not listed, so after the removal it
                // can be used unchanged. The model counts the target with the old row still
                // present: from place 2 to 5 it is told row 1 to 5, and from 5 to 2 row 4 to 1.
                m_shown->RemoveItemsAt(1, p);
                void* item = defect;
                m_shown->InsertItemsAt(1, at, &item, 0);
                model.EndMoveRow();
            }
        }
        UpdateTitle();
    }
    view->verticalScrollBar()->setValue(y);
    view->horizontalScrollBar()->setValue(x);
    EnableButtons();
}

void CDefectListFrame::UpdateDefects(const std::vector<CDefect*>& defects)
{
    // A few are placed one by one; many cost one pass and one sort, never
    // a search or a count of the selection each.
    constexpr size_t kOneByOne = 8;
    CRecordListView* view = GetListView();
    // With no list or view this path is taken as well, and DefectChanged returns at once by
    // itself.
    if (defects.size() <= kOneByOne || !m_shown || !view) {
        for (CDefect* defect : defects)
            DefectChanged(defect);
        return;
    }
    const int x = view->horizontalScrollBar()->value();
    const int y = view->verticalScrollBar()->value();
    if (m_preparedDay != Today())
        PrepareFilters();
    // Built once, so that asking whether a defect is listed does not search the whole list for
    // each one.
    std::unordered_set<void*> listed;
    listed.reserve(m_shown->GetCount());
    for (uint32_t i = 1; i <= m_shown->GetCount(); ++i)
        listed.insert(m_shown->RecordAt(i));
    CRecordListModel& model = view->Model();
    bool resort = false;
    for (CDefect* defect : defects) {
        // A deleted defect's row went through RemoveRecordFromList.
        if (!defect || defect->IsDeleted())
            continue;
        m_shown->FieldsChanged(defect);
        const bool shown = listed.count(defect) != 0;
        const bool visible = IsVisible(*defect);
        if (!shown && visible) {
            // New rows go to the end, where the row index equals the present count, and the sort
            // below brings them to their places.
            const int row = int(m_shown->GetCount());
            model.BeginInsertRows(row, 1);
            void* item = defect;
            m_shown->InsertItemsAt(1, kLastPosition, &item, 0);
            model.EndInsertRows();
            defect->AddWindow(this);
            // The set follows the list, so a defect that occurs twice in `defects` gets one row.
            listed.insert(defect);
        } else if (shown && !visible) {
            const uint32_t p = m_shown->IndexOf(defect);
            model.BeginRemoveRows(int(p - 1), 1);
            m_shown->RemoveItemsAt(1, p);
            model.EndRemoveRows();
            defect->RemoveWindow(this);
            listed.erase(defect);
        }
        // Removing rows leaves the others in order, so a sort is needed only if a defect that is
        // visible was added or changed.
        resort = resort || visible;
    }
    // The sort keeps the selection on its records.
    if (resort)
        model.SortList();
    view->RedrawAll();
    UpdateTitle();
    view->verticalScrollBar()->setValue(y);
    view->horizontalScrollBar()->setValue(x);
    EnableButtons();
}

std::vector<CDefect*> CDefectListFrame::SelectedDefects() const
{
    std::vector<CDefect*> defects;
    // The array belongs to the caller and may be null, which the loop condition tests. The items
    // come as bare pointers and are taken as records before the cast to a defect.
    std::unique_ptr<CItemArray> selected(GetSelectedRecords());
    for (uint32_t i = 1; selected && i <= selected->GetCount(); ++i) {
        void* item = nullptr;
        selected->GetAt(i, &item);
        if (auto* defect = dynamic_cast<CDefect*>(static_cast<CDBRecord*>(item)))
            defects.push_back(defect);
    }
    return defects;
}

void CDefectListFrame::Reselect(const std::vector<CDefect*>& defects)
{
    CRecordListView* view = GetListView();
    // An empty list leaves the present selection as it is; it does not clear it.
    if (!view || defects.empty())
        return;
    CItemArray items(sizeof(void*), 0);
    for (CDefect* defect : defects) {
        void* item = defect;
        items.InsertItemsAt(1, kLastPosition, &item, 0);
    }
    // Selecting can scroll the view, so the positions are put back afterwards.
    const int x = view->horizontalScrollBar()->value();
    const int y = view->verticalScrollBar()->value();
    view->SelectRecords(items, false);
    view->verticalScrollBar()->setValue(y);
    view->horizontalScrollBar()->setValue(x);
}

void CDefectListFrame::ResetView()
{
    if (GetListView())
        GetListView()->ClearSelection();
    EnableButtons();
    UpdateDefaultButton();
    if (CUser* user = LoggedInUser()) {
        ListSettings block;
        user->GetSettings(block);
        // Returns to the filter saved in the user's settings. SelectFilter reloads only when the
        // filter differs, so the refresh after it covers the case where it is the same.
        SelectFilter(block.defectListFilter);
        Refresh(true);
    }
}

void CDefectListFrame::DeselectAll()
{
    if (GetListView())
        GetListView()->ClearSelection();
}

bool CDefectListFrame::MayReport(CDBRecord& record) const
{
    const CDefect* defect = AsDefect(&record);
    return defect && m_doc && MaySeeDefect(*m_doc, *defect);
}

std::string CDefectListFrame::LeftOutText(const std::vector<CDBRecord*>& left) const
{
    std::vector<CDefect*> defects;
    for (CDBRecord* record : left)
        if (CDefect* defect = AsDefect(record))
            defects.push_back(defect);
    return HiddenDefectsText(*m_doc, defects) + "\n\nThey are left out.";
}

bool CDefectListFrame::GetShownRecords(std::vector<CDBRecord*>& records)
{
    // On false the caller's vector is untouched. Otherwise its old contents are replaced by the
    // rows in the order shown.
    if (!m_shown)
        return false;
    records.clear();
    records.reserve(m_shown->GetCount());
    for (uint32_t i = 1; i <= m_shown->GetCount(); ++i)
        records.push_back(m_shown->RecordAt(i));
    return true;
}

// ---- opening defects

void CDefectListFrame::OnDocUpdate(int code, void* argument)
{
    switch (code) {
    // Sent by the picker when the user chooses an entry.
    case kCodeFilterChoice: ApplyFilterChoice(); return;
    case kCodeOpen:
        if (DefaultIsEdit())
            OnEdit();
        else
            OnView();
        return;
    default: CRecordListFrame::OnDocUpdate(code, argument);
    }
}

void CDefectListFrame::OnAdd()
{
    // A new defect has no record to browse, hence the empty list and index 0.
    if (m_doc && Allowed(kPermAddDefects) && EditorService().HasEditor(EditorKind::Defect))
        EditorService().OpenEditor(EditorKind::Defect, *m_doc, 0, nullptr, 0);
}

void CDefectListFrame::OpenSelection(uint16_t mode)
{
    if (!m_doc || !m_doc->GetDefectTable() || !EditorService().HasEditor(EditorKind::Defect))
        return;
    std::unique_ptr<CItemArray> selected(GetSelectedRecords());
    if (!selected)
        return;
    // A row the user's limits came to hide opens nowhere, and the user is
    // told why.
    std::vector<CDefect*> hidden;
    for (CDefect* defect : SelectedDefects())
        if (!MaySeeDefect(*m_doc, *defect))
            hidden.push_back(defect);
    // One hidden defect in the selection stops the whole command; the visible ones are not opened
    // either.
    if (!hidden.empty()) {
        UI().Warning(HiddenDefectsText(*m_doc, hidden));
        return;
    }
    // A single defect opens with a copy of the whole list, so the editor can step on to its
    // neighbours from `index`. Several open with just the selection, starting at the first.
    if (selected->GetCount() == 1) {
        void* item = nullptr;
        selected->GetAt(1, &item);
        std::unique_ptr<CDBRecordList> browse(m_shown->Copy());
        // The copy goes to the editor and ends with it, while the defects live on in the
        // document's table, so it must not own them.
        browse->SetOwnsRecords(false);
        const uint32_t index = browse->IndexOf(item);
        EditorService().OpenEditor(EditorKind::Defect, *m_doc, mode, std::move(browse), index);
        return;
    }
    EditorService().OpenEditor(EditorKind::Defect, *m_doc, mode, std::move(selected), 1);
}

void CDefectListFrame::OnView()
{
    if (Allowed(kPermViewDefects))
        OpenSelection(kEditorModeView);
}

void CDefectListFrame::OnEdit()
{
    // A list the user may no longer see opens nothing for editing.
    if (Allowed(kPermEditDefects) && Allowed(kPermViewDefects))
        OpenSelection(kEditorModeEdit);
}

// ---- drops

bool CDefectListFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The first frame is on the screen: the rows follow in the next turn.
    if (m_fillPending && watched == m_viewport && event->type() == QEvent::Paint)
        QTimer::singleShot(0, this, [this] { FillPending(); });
    // Compared by address alone: the filter also sees the viewport's last events.
    if (watched == m_viewport && event->type() >= QEvent::DragEnter && event->type() <= QEvent::Drop) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Qt derives the enter and move events from QDropEvent, so one cast serves both.
            auto* drag = static_cast<QDropEvent*>(event);
            if (drag->mimeData()->hasUrls() && Allowed(kPermAddDefects)) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            // Reporting the event as handled keeps it from the view's own drag handling, also when
            // the drop was refused.
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            QStringList paths;
            // Web links and other URLs that name no local file are passed over. If nothing else
            // was dropped, the list is empty and the drop is ignored.
            for (const QUrl& url : drop->mimeData()->urls())
                if (url.isLocalFile())
                    paths.push_back(url.toLocalFile());
            // The permission is asked again, as it may have changed since the drag entered the
            // list.
            if (!Allowed(kPermAddDefects) || paths.isEmpty()) {
                drop->ignore();
                return true;
            }
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            DropFiles(paths);
            return true;
        }
        default: break;
        }
    }
    // The first paint also ends up here, because scheduling the fill must not keep the view from
    // painting.
    return CRecordListFrame::eventFilter(watched, event);
}

/*
 * Keeps a window's list of shown records, its view and the document in step, and carries the
 * button row, printing and export that list windows share. FillList, AddRecordToList and
 * RemoveRecordFromList change the shown list between the model's begin and end calls, and register
 * the window with each record it shows, so whatever empties the list must unregister first. A
 * button click catches up with the file and asks its rule again before OnDocUpdate passes the code
 * to the On... method. Printing and export take their records through ChosenRecords and drop those
 * the user may no longer see. Closing saves the layout, unregisters the window and cuts its tie to
 * the document before the deferred destruction.
 */
#include "ui/lists/RecordListFrame.h"

#include "app/DBDoc.h"
#include "app/DocumentServices.h"
#include "foundation/AskedPermissions.h"
#include "foundation/ItemArray.h"
#include "platform/FileDialogs.h"
#include "platform/Keyboard.h"
#include "platform/LongWork.h"
#include "platform/SettingsStore.h"
#include "platform/UserInterface.h"
#include "store/DBRecord.h"
#include "store/DBRecordList.h"
#include "resources/CommandIds.h"
#include "ui/framework/SmallControls.h"
#include "ui/lists/RecordListView.h"
#include "ui/lists/TemplateReport.h"
#include "ui/reports/ListPrinting.h"

#include <QHBoxLayout>
#include <QMdiArea>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cstdio>

// ---- pane

CListPane::CListPane() = default;

void CListPane::Build(CBaseChildFrame* frame, CRecordListView* view, const std::string& noun,
                      const std::function<void(QHBoxLayout& row)>& trailing)
{
    // View, frame and row are set before the first MakeButton, which captures m_frame for the
    // click and adds the button to m_row.
    m_view = view;
    m_frame = frame;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    m_row = new QHBoxLayout;
    // Alt+A, Alt+V and Alt+E stay the menus' (Activities, View, Edit); the
    // buttons are a Tab away, and View, Edit and Delete have their keys.
    m_add = MakeButton("Add", "Add " + noun, kCodeAdd, 161);
    m_viewButton = MakeButton("View", "View " + noun, kCodeView, 162);
    m_edit = MakeButton("Edit", "Edit " + noun, kCodeEdit, 163);
    m_delete = MakeButton("&Delete", "Delete " + noun, kCodeDelete, 165);
    m_row->addStretch(1);
    // The stretch is already in the row, so what the caller adds here lands at the right edge.
    if (trailing)
        trailing(*m_row);
    column->addLayout(m_row);
    view->setParent(this);
    // The stretch factor of 1 gives the list all the spare height; the button row keeps its own.
    column->addWidget(view, 1);
    // Giving the pane the focus puts it in the list, so the keyboard works on the rows at once.
    setFocusProxy(view);
    frame->AttachCommandTarget(this);
    resize(620, 400);
}

QPushButton* CListPane::MakeButton(const char* text, const std::string& tip, int code, uint32_t icon)
{
    auto* b = new CIconButton(QString::fromUtf8(text), this);
    b->SetIcon(icon);
    b->setToolTip(QString::fromStdString(tip));
    b->setAutoDefault(false);
    // Reached with Tab but not focused by a click, so clicking a button leaves the focus in the
    // list.
    b->setFocusPolicy(Qt::TabFocus);
    // Button finds the extra buttons by this property.
    b->setProperty("code", code);
    // A local copy, so that the handler holds the pointer itself. The pane is the connection's
    // context, which ends the connection when the pane goes.
    CBaseChildFrame* frame = m_frame;
    connect(b, &QPushButton::clicked, this, [frame, b, code] {
        // A click runs a command as the menu does: its rule asked again
        // once caught up with the file; inside long work, not at all.
        if (RefusedInsideLongWork())
            return;
        // Only list frames have rules to ask again; another frame goes straight on. A false answer
        // may mean that the frame was destroyed during the catch-up, so it must not be used after
        // that.
        if (auto* list = dynamic_cast<CRecordListFrame*>(frame); list && !list->ButtonStillEnabled(*b))
            return;
        frame->OnDocUpdate(code, nullptr);
    });
    m_row->addWidget(b);
    return b;
}

// Works only after Build has made the row, and the button lands right of the stretch. The pane
// remembers it so that Button can find it by its code.
QPushButton* CListPane::AddRightButton(const char* text, const std::string& tip, int code, uint32_t icon)
{
    QPushButton* b = MakeButton(text, tip, code, icon);
    m_extra.push_back(b);
    return b;
}

QPushButton* CListPane::Button(int code) const
{
    switch (code) {
    case kCodeAdd: return m_add;
    case kCodeView: return m_viewButton;
    case kCodeEdit: return m_edit;
    case kCodeDelete: return m_delete;
    default:
        for (QPushButton* b : m_extra)
            if (b->property("code").toInt() == code)
                return b;
        // EnableButton accepts null, so a rule can be given for a code this pane has no button
        // for.
        return nullptr;
    }
}

// ---- frame

CRecordListFrame::CRecordListFrame() = default;

CRecordListFrame::~CRecordListFrame()
{
    // However the window goes (with the main window, say), the document
    // must not keep referring to it.
    // Still known to the document: its records are alive, and must not keep
    // this window in their lists either.
    if (m_doc && m_kind && m_doc->GetListWindow(m_kind) == this) {
        // A window closed through SavePlacementAndClose has no m_doc left and skips this block, so
        // it does not reach for a document that may be gone.
        m_doc->SetListWindow(m_kind, nullptr);
        UnregisterAll();
    }
}

// Takes over shownList from the first line, also when it then returns false. The document and kind
// are stored only once the frame and its view exist.
bool CRecordListFrame::Init(CDBDoc* doc, CDBRecordList* shownList)
{
    m_shown.reset(shownList);
    if (!CreateFrame() || !m_view)
        return false;
    m_doc = doc;
    // Kept in a field because the destructor cannot ask GetListKind: the derived class that
    // answers it is gone by then.
    m_kind = GetListKind();
    // The list only refers to the document's records; taking rows out must not delete them.
    if (m_shown)
        m_shown->SetOwnsRecords(false);
    m_view->SetOwnerFrame(this);
    m_view->SetRecordList(m_shown.get());
    m_view->InitDefaultColumns();
    // Must follow InitDefaultColumns, since the keys are read from the columns' sort marks.
    SortKeysFromView();
    m_print = CListPrintOptions{.gridLines = true, .selectedOnly = false, .separatePages = true, .printKind = 1};
    EnableButtons();
    UpdateTitle();
    return true;
}

// One record gives "Filters - (1 item, 0 selected)" for the base "Filters"; zero takes the plural,
// "(0 items, 0 selected)". Two ten-digit numbers make 42 characters, so the buffer is large
// enough.
std::string CRecordListFrame::TitleText(const std::string& base, uint32_t n, uint32_t m)
{
    char counts[64];
    if (n == 1)
        std::snprintf(counts, sizeof counts, " - (1 item, %u selected)", m);
    else
        std::snprintf(counts, sizeof counts, " - (%u items, %u selected)", n, m);
    return base + counts;
}

// Only sets the keys. The rows keep their order until the list is next sorted.
void CRecordListFrame::SortKeysFromView()
{
    if (!m_shown || !m_view)
        return;
    const ListSortKeys keys = m_view->Columns().KeysFromMarks();
    m_shown->SetPrimarySortField(keys.primaryField);
    m_shown->SetSecondarySortField(keys.secondaryField);
    m_shown->SetSortDirection(keys.direction);
}

void CRecordListFrame::UpdateTitle()
{
    const uint32_t n = m_shown ? m_shown->GetCount() : 0;
    SetTitle(TitleText(m_titleBase, n, uint32_t(GetSelectedCount())));
}

void CRecordListFrame::OnSelectionChanged()
{
    EnableButtons();
    UpdateTitle();
}

// Finds the records through m_shown, so it must run before the list is emptied; otherwise they
// would go on referring to this window.
void CRecordListFrame::UnregisterAll()
{
    if (!m_shown)
        return;
    for (uint32_t i = 1; i <= m_shown->GetCount(); ++i)
        if (CDBRecord* record = m_shown->RecordAt(i))
            record->RemoveWindow(this);
}

void CRecordListFrame::FillList(CDBRecordList& table)
{
    if (!m_shown || !m_view)
        return;
    CRecordListModel& model = m_view->Model();
    // The view must not read rows while the list is being rebuilt, so all changes to it lie
    // between BeginReset and EndReset.
    model.BeginReset();
    UnregisterAll();
    m_shown->RemoveItemsAt(m_shown->GetCount(), 1);
    for (uint32_t i = 1; i <= table.GetCount(); ++i) {
        CDBRecord* record = table.RecordAt(i);
        if (!record || !IsListed(record))
            continue;
        void* item = record;
        // Appended in table order, as the one sort after the loop puts them all in place.
        m_shown->InsertItemsAt(1, kLastPosition, &item, 0);
        record->AddWindow(this);
    }
    m_shown->Sort();
    model.EndReset();
    UpdateTitle();
}

// FillList asks this, but AddRecordToList below does not; CPlainListFrame asks it before calling
// the base method.
bool CRecordListFrame::IsListed(CDBRecord* record) const
{
    return record && !record->IsDeleted();
}

void CRecordListFrame::AddRecordToList(CDBRecord* record)
{
    if (!m_shown || !m_view || !record)
        return;
    // Not found is count + 1, or 0 in an empty list.
    const uint32_t present = m_shown->IndexOf(record);
    if (present >= 1 && present <= m_shown->GetCount())
        return;
    // The sorted place: after the equal records already there.
    uint32_t at = 1;
    // Adding another B to A, B, B, D passes the first three and stops at 4, before D. A record
    // greater than all the others ends at count + 1 and is appended.
    while (at <= m_shown->GetCount() && m_shown->CompareItems(m_shown->RecordAt(at), record) <= 0)
        ++at;
    CRecordListModel& model = m_view->Model();
    // List positions count from 1 and model rows from 0, so position 4 is announced as row 3,
    // before the item goes in.
    model.BeginInsertRows(int(at - 1), 1);
    void* item = record;
    m_shown->InsertItemsAt(1, at, &item, 0);
    model.EndInsertRows();
    // The test for presence above also keeps a record from being registered twice for this window.
    record->AddWindow(this);
    m_view->RedrawAll();
    UpdateTitle();
}

void CRecordListFrame::RemoveRecordFromList(CDBRecord* record)
{
    if (!m_shown || !m_view || !record)
        return;
    const uint32_t at = m_shown->IndexOf(record);
    // The same two not-found answers as in AddRecordToList; a record that is not shown is left
    // alone.
    if (at == 0 || at > m_shown->GetCount())
        return;
    record->RemoveWindow(this);
    CRecordListModel& model = m_view->Model();
    model.BeginRemoveRows(int(at - 1), 1);
    m_shown->RemoveItemsAt(1, at);
    model.EndRemoveRows();
    UpdateTitle();
}

void CRecordListFrame::Refresh(bool resort)
{
    if (!m_view)
        return;
    // The sort keeps the selection on its records and the scroll bars where
    // they were.
    const int x = m_view->horizontalScrollBar()->value();
    const int y = m_view->verticalScrollBar()->value();
    if (resort)
        m_view->Model().SortList();
    m_view->horizontalScrollBar()->setValue(x);
    m_view->verticalScrollBar()->setValue(y);
    m_view->RedrawAll();
    EnableButtons();
}

void CRecordListFrame::RedrawList()
{
    if (m_view)
        m_view->RedrawAll();
}

// The caller owns the array and must expect null, which is the answer without a view or a shown
// list.
CItemArray* CRecordListFrame::GetSelectedRecords() const
{
    return m_view && m_shown ? m_view->GetSelectedRecords() : nullptr;
}

int CRecordListFrame::GetSelectedCount() const
{
    return m_view ? m_view->GetSelectedCount() : 0;
}

void CRecordListFrame::SelectRecords(CItemArray& records, bool scroll)
{
    if (!m_view)
        return;
    m_view->SelectRecords(records, scroll);
    EnableButtons();
    UpdateTitle();
}

void CRecordListFrame::ResetView()
{
    if (m_view)
        m_view->ClearSelection();
    EnableButtons();
}

void CRecordListFrame::BringForward()
{
    show();
    // Brings a minimized window back to its normal size; show alone would leave it minimized.
    showNormal();
    if (QMdiArea* area = mdiArea())
        area->setActiveSubWindow(this);
    raise();
    setEnabled(true);
}

// Called on a click, before its command runs. The rules are run once to note the permissions they
// ask, then the file is caught up with, then they are run again. If the button is now off, the
// document is given the permissions noted in the first run, so it can tell the user what was
// refused.
bool CRecordListFrame::ButtonStillEnabled(QPushButton& button)
{
    // Without a document there is nothing to catch up with, and the button stands as it is.
    if (!m_doc)
        return true;
    EnableButtons();
    const auto found = m_buttonAsked.find(&button);
    // A copy, because the second EnableButtons overwrites the entry, and a rule that now stops at
    // an earlier test may ask fewer permissions.
    const std::vector<uint32_t> asked = found != m_buttonAsked.end() ? found->second : std::vector<uint32_t>();
    QPointer<QPushButton> still(&button);
    QPointer<CRecordListFrame> self(this);
    m_doc->CatchUpNow();
    // The catch-up can destroy the window or the button, so both pointers are tested before m_doc,
    // which is a member of this window.
    if (self.isNull() || still.isNull() || !m_doc)
        return false;
    EnableButtons();
    if (button.isEnabled())
        return true;
    (void)m_doc->TellCommandRefused(asked);  // a button that lost no permission says nothing more
    return false;
}

void CRecordListFrame::EnableButton(QPushButton* button, const std::function<bool()>& rule)
{
    // Collects the permissions asked from here until Stop, so the rule has to run between the two.
    // A rule that stops early leaves its later permissions out.
    CAskedPermissions asked;
    const bool enabled = rule();
    asked.Stop();
    if (!button)
        return;
    button->setEnabled(enabled);
    // Replaces what an earlier run noted, so the entry matches the button's present state.
    m_buttonAsked[button] = asked.Asked();
}

void CRecordListFrame::OnDocUpdate(int code, void*)
{
    switch (code) {
    case kCodeAdd: OnAdd(); break;
    case kCodeDuplicate: OnDuplicate(); break;
    case kCodeEdit: OnEdit(); break;
    case kCodeDelete: OnDelete(); break;
    case kCodeView: OnView(); break;
    // Codes without a case are ignored here, kCodeOpen among them, which CPlainListFrame handles
    // before calling this.
    default: break;
    }
}

// One value holds the placement bytes followed by the view's layout. RestorePlacement reads the
// layout from kPlacementSize on, so the two must keep the same order.
void CRecordListFrame::SavePlacement(const std::string& valueName)
{
    std::string bytes = PlacementBytes();
    if (m_view)
        bytes += m_view->WriteLayout();
    SettingsStore().SetBinary(valueName, bytes.data(), bytes.size());
}

bool CRecordListFrame::RestorePlacement(const std::string& valueName, bool keepHidden, QSize defaultSize,
                                        QSize minimumSize, QSize maximumSize)
{
    const std::optional<std::string> stored = ReadPlacementValue(valueName);
    // A value whose layout cannot be read is as good as none: the default
    // placement and the default columns.
    if (!stored || !m_view ||
        m_view->ReadLayout(stored->data() + kPlacementSize, stored->size() - kPlacementSize) != 0) {
        // Removed before the base class runs, so that it finds nothing under this name.
        SettingsStore().Remove(valueName);
        const bool shown = CBaseChildFrame::RestorePlacement(valueName, keepHidden, defaultSize, minimumSize,
                                                             maximumSize);
        return shown;
    }
    // The layout just read may carry other sort marks than the default columns Init used, so the
    // keys are taken again.
    SortKeysFromView();
    return CBaseChildFrame::RestorePlacement(valueName, keepHidden, defaultSize, minimumSize, maximumSize);
}

// The order matters: the layout is saved while the view still has it, and the records are
// unregistered while the list still names them. Only then is the list emptied and the document let
// go.
void CRecordListFrame::SavePlacementAndClose(const std::string& valueName)
{
    SavePlacement(valueName);
    UnregisterAll();
    if (m_shown && m_view) {
        m_view->Model().BeginReset();
        m_shown->RemoveItemsAt(m_shown->GetCount(), 1);
        m_view->Model().EndReset();
    }
    // The document may be gone before the deferred deletion runs.
    if (m_doc && m_kind && m_doc->GetListWindow(m_kind) == this)
        m_doc->SetListWindow(m_kind, nullptr);
    // Also makes the destructor skip its clean-up and the permission tests answer no until the
    // window is destroyed.
    m_doc = nullptr;
    DestroyFrame();
}

void CRecordListFrame::Close()
{
    // SavePlacementAndClose makes the same test with m_kind and then finds this window already
    // withdrawn.
    if (m_doc && m_doc->GetListWindow(GetListKind()) == this)
        m_doc->SetListWindow(GetListKind(), nullptr);
    SavePlacementAndClose(PlacementValueName());
}

bool CRecordListFrame::OnFrameCommand(uint32_t id)
{
    // The view has the first say, so a command it handles never reaches the cases below.
    if (m_view && m_view->OnCommand(id))
        return true;
    switch (id) {
    case ID_VIEW_ITEM: OnView(); return true;
    case ID_EDIT_ITEM: OnEdit(); return true;
    case ID_DELETE_ITEM: OnDelete(); return true;
    case ID_EDIT_SELECT_ALL:
        if (m_view)
            m_view->SelectAll();
        return true;
    case ID_FILE_PRINT:
        // The rule is asked again, as the command may come when its menu state is out of date. It
        // counts as handled even when refused, so nobody further on tries it.
        if (CanPrint())
            Print();
        return true;
    case ID_EXPORT:
        if (CanExport())
            Export();
        return true;
    default: return CBaseChildFrame::OnFrameCommand(id);
    }
}

bool CRecordListFrame::OnFrameUpdateCommand(CCmdUI& cmdUI)
{
    if (m_view && m_view->OnUpdateCommand(cmdUI))
        return true;
    switch (cmdUI.GetID()) {
    case ID_EDIT_SELECT_ALL: cmdUI.Enable(true); return true;
    case ID_FILE_PRINT: cmdUI.Enable(CanPrint()); return true;
    case ID_EXPORT: cmdUI.Enable(CanExport()); return true;
    default: return CBaseChildFrame::OnFrameUpdateCommand(cmdUI);
    }
}

bool CRecordListFrame::FrameHasCommand(uint32_t id)
{
    if (m_view && m_view->HasCommand(id))
        return true;
    return id == ID_EDIT_SELECT_ALL || id == ID_FILE_PRINT || id == ID_EXPORT || CBaseChildFrame::FrameHasCommand(id);
}

bool CRecordListFrame::MayShowRecords() const
{
    // One answer for the whole kind, from the permission that goes with its list window.
    return m_doc && m_doc->IsAllowed(ListViewPermission(GetListKind()));
}

bool CRecordListFrame::CanPrint() const
{
    // Printing needs at least one row, while CanExport also accepts an empty list but needs the
    // exchange service to be able to export.
    return m_shown && m_shown->GetCount() > 0 && MayShowRecords();
}

bool CRecordListFrame::CanExport() const
{
    return m_shown && MayShowRecords() && ExchangeService().CanExport();
}

void CRecordListFrame::Export()
{
    // The user is told what will be missing before the export starts.
    TellLeftOut(GetSelectedCount() > 0);
    // Without a selection the records are those the window shows (its
    // filter, its kind's part of the table, what this user may see).
    const std::vector<CDBRecord*> shown = GetReportRecords(false);
    const std::vector<CDBRecord*> selected =
        GetSelectedCount() > 0 ? GetReportRecords(true) : std::vector<CDBRecord*>();
    const std::vector<CDBRecord*>* given = selected.empty() ? nullptr : &selected;
    // Shift turns the export of a defect list into one of its comments; other kinds ignore the
    // key.
    if (IsShiftDown() && m_shown->GetKind() == kKindDefect)
        ExchangeService().ExportComments(*m_doc, given ? given : &shown);
    else
        ExchangeService().Export(*m_doc, given, m_shown->GetKind(), &shown);
}

uint32_t CRecordListFrame::ReportPermission() const
{
    return ListViewPermission(GetListKind());
}

std::vector<CDBRecord*> CRecordListFrame::RecordsToPrint() const
{
    return GetReportRecords(m_print.selectedOnly);
}

// The base class does not look at the record: the kind's permission decides for all of them alike.
bool CRecordListFrame::MayReport(CDBRecord&) const
{
    return MayShowRecords();
}

// One record gives "1 record is no longer yours to see", three give "3 records are".
std::string CRecordListFrame::LeftOutText(const std::vector<CDBRecord*>& left) const
{
    return std::to_string(left.size()) + (left.size() == 1 ? " record is" : " records are") +
           " no longer yours to see and will be left out.";
}

void CRecordListFrame::TellLeftOut(bool selectedOnly) const
{
    std::vector<CDBRecord*> left = ChosenRecords(selectedOnly);
    // Keeps exactly what GetReportRecords drops, apart from nulls, which both leave out. With 10
    // records chosen and 2 not allowed, the warning counts 2 and the report gets 8. The two tests
    // must stay opposites.
    std::erase_if(left, [this](CDBRecord* record) { return !record || MayReport(*record); });
    if (!left.empty())
        UI().Warning(LeftOutText(left));
}

std::vector<CDBRecord*> CRecordListFrame::GetReportRecords(bool selectedOnly) const
{
    std::vector<CDBRecord*> records = ChosenRecords(selectedOnly);
    std::erase_if(records, [this](CDBRecord* record) { return !record || !MayReport(*record); });
    return records;
}

// Applies no permission, and an entry can be null, so its callers filter the result for both.
std::vector<CDBRecord*> CRecordListFrame::ChosenRecords(bool selectedOnly) const
{
    std::vector<CDBRecord*> records;
    if (!m_shown)
        return records;
    // Only selected, with nothing selected, is every record.
    if (selectedOnly && GetSelectedCount() > 0) {
        std::unique_ptr<CItemArray> selected(GetSelectedRecords());
        // The array can be null even though the count was above zero, so it is tested with the
        // index; the result is then empty.
        for (uint32_t i = 1; selected && i <= selected->GetCount(); ++i) {
            void* item = nullptr;
            selected->GetAt(i, &item);
            records.push_back(static_cast<CDBRecord*>(item));
        }
        return records;
    }
    for (uint32_t i = 1; i <= m_shown->GetCount(); ++i)
        records.push_back(m_shown->RecordAt(i));
    return records;
}

std::vector<CReportColumn> CRecordListFrame::GetReportColumns() const
{
    std::vector<CReportColumn> columns;
    if (!m_view)
        return columns;
    // Columns go out in the order the view keeps them, with their present widths and titles.
    for (const ColumnDescriptor& c : m_view->Columns().Columns())
        columns.push_back({c.fieldId, c.width, c.title});
    return columns;
}

void CRecordListFrame::Print()
{
    TellLeftOut(m_print.selectedOnly && GetSelectedCount() > 0);
    const int result = RunListPrint(*this, m_doc, m_print, m_titleBase, this);
    if (result == 1 && m_print.printKind == 3)
        PrintReportFromTemplate();
}

// Asks for both files before anything is written, so cancelling either dialog leaves no output.
void CRecordListFrame::PrintReportFromTemplate()
{
    FileDialogRequest open;
    open.title = "Select report template";
    open.defaultExtension = "rpt";
    open.filters = {{"Report Templates (*.rpt)", "*.rpt"}, {"Text Files (*.txt)", "*.txt"}, {"All Files (*.*)", "*"}};
    const std::optional<std::string> templatePath = FileDialogs().AskOpenFileName(open);
    if (!templatePath)
        return;
    FileDialogRequest save;
    save.title = "Save Report As";
    save.defaultExtension = "txt";
    save.proposedName = "Untitled";
    save.filters = {{"Text Files (*.txt)", "*.txt"}, {"All Files (*.*)", "*"}};
    save.confirmOverwrite = true;
    const std::optional<std::string> outputPath = FileDialogs().AskSaveFileName(save);
    if (!outputPath)
        return;
    // The records are gathered after the dialogs, so the selection and permissions count as they
    // stand now, not as they were when printing began.
    WriteTemplateReport(RecordsToPrint(), *templatePath, *outputPath);
}

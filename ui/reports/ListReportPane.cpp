/*
 * Lets the user choose which columns a list report shows, and in what order, by moving row items
 * between two list boxes. The available list starts with one item per column of the current kind,
 * and an item leaves one list as it enters the other, so a field is never offered twice. Setting
 * the kind rebuilds both lists, which is why loading a report sets the kind before it moves the
 * report's fields across. The buttons are worked out anew from the selections and the mode after
 * such changes. Storing reads the choices straight back from the controls.
 */
#include "ui/reports/ListReportPane.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QItemSelectionModel>

#include "platform/StringTable.h"
#include "platform/UserInterface.h"
#include "reports/ListReportDefinition.h"
#include "reports/ReportColumns.h"
#include "resources/DialogIds.h"
#include "ui/framework/ListBoxes.h"
#include "ui/framework/RecordCombo.h"

namespace {

constexpr uint32_t kHelpListPane = 235;
constexpr uint32_t kStringNoFields = 23620;

}  // namespace

// Construction and building the controls are separate steps because Create can fail; the pane is
// then deleted here and the caller gets null.
CReportPane* CListReportPane::Make(QWidget* parent)
{
    auto* pane = new CListReportPane;
    if (!pane->Create(IDD_LIST_REPORT_PANE, parent)) {
        delete pane;
        return nullptr;
    }
    return pane;
}

bool CListReportPane::Create(int templateId, QWidget* parent)
{
    if (!CReportPane::Create(templateId, parent))
        return false;
    // The combo and both lists are made in code and put in place of the template's controls with
    // these ids. RebuildFields and the other methods use the three pointers without a null check,
    // so they must be set first.
    CControlSet& controls = EditableControls();
    m_filter = NewFilterCombo();
    ReplaceControl(controls, IDC_LRP_FILTER, m_filter);
    m_available = new CItemToTrackListbox;
    ReplaceControl(controls, IDC_LRP_AVAILABLE, m_available);
    m_fields = new CItemToTrackListbox;
    ReplaceControl(controls, IDC_LRP_FIELDS, m_fields);
    m_kind = qobject_cast<QComboBox*>(GetDlgItem(IDC_LRP_KIND));
    // A selection change in either list is passed on as if it were a control notification, so the
    // buttons are updated in one place, OnControl.
    for (CItemToTrackListbox* list : {m_available, m_fields})
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this, list] { OnControl(list == m_available ? IDC_LRP_AVAILABLE : IDC_LRP_FIELDS, kNotifySelChange); });
    RebuildFields();
    return true;
}

std::vector<uint32_t> CListReportPane::FieldsOf(const CItemToTrackListbox& list)
{
    std::vector<uint32_t> ids;
    // List positions count from 1, here and in the rest of the pane.
    for (int i = 1; i <= list.GetCount(); ++i)
        ids.push_back(list.GetItemId(i));
    return ids;
}

uint16_t CListReportPane::Kind() const
{
    // The combo's index is the kind number. No combo, or no row chosen (index -1), counts as kind
    // 0.
    const int index = m_kind ? m_kind->currentIndex() : 0;
    return uint16_t(index < 0 ? 0 : index);
}

void CListReportPane::SetKind(uint16_t kind)
{
    if (m_kind) {
        // Signals are held back so that setting the index from code does not pass for a choice by
        // the user. The former state is put back in case the caller had blocked them too.
        const bool was = m_kind->blockSignals(true);
        m_kind->setCurrentIndex(kind);
        m_kind->blockSignals(was);
    }
    const bool defects = kind == kReportOnDefects;
    m_filter->setVisible(defects);
    if (QWidget* label = GetDlgItem(IDC_LRP_FILTER_LABEL))
        label->setVisible(defects);
    // The columns belong to the kind, so fields already chosen are dropped, even when the same
    // kind is set again.
    RebuildFields();
}

void CListReportPane::RebuildFields()
{
    m_available->DeleteAllItems();
    m_fields->DeleteAllItems();
    const std::vector<ReportColumnEntry>& columns = ReportColumnsOf(Kind());
    // An item's id is its column's place in the table plus one: three columns get 1, 2 and 3.
    // These ids are the field numbers a report stores, and RemoveSelected sorts by them.
    for (size_t i = 0; i < columns.size(); ++i)
        m_available->CAdvListbox::AddItem(std::make_unique<CRowItem>(CRowItem{0, columns[i].name, nullptr, uint32_t(i + 1)}));
    UpdateButtons();
}

void CListReportPane::UpdateButtons()
{
    // In mode 2 the four buttons stay disabled whatever is selected.
    const bool edit = m_mode != 2;
    const bool inReport = m_fields->HasSelection();
    const bool available = m_available->HasSelection();
    auto enable = [this](int id, bool on) {
        if (QWidget* w = GetDlgItem(id))
            w->setEnabled(on);
    };
    enable(IDC_LRP_ADD, edit && available);
    enable(IDC_LRP_REMOVE, edit && inReport);
    enable(IDC_LRP_UP, edit && inReport);
    enable(IDC_LRP_DOWN, edit && inReport);
}

void CListReportPane::AddSelected()
{
    // The index advances only past a row that stays, because taking row i brings the next one to
    // i. With rows 1 and 2 of three selected, both are taken at i = 1. They join the end of the
    // report's list in their old order.
    for (int i = 1; i <= m_available->GetCount();) {
        if (m_available->IsSelected(i))
            m_fields->CAdvListbox::AddItem(m_available->TakeItem(i));
        else
            ++i;
    }
    m_available->clearSelection();
    UpdateButtons();
}

void CListReportPane::RemoveSelected()
{
    for (int i = 1; i <= m_fields->GetCount();) {
        if (!m_fields->IsSelected(i)) {
            ++i;
            continue;
        }
        std::unique_ptr<CRowItem> item = m_fields->TakeItem(i);
        int position = 1;
        // Finds the place that keeps Available in number order: field 4 put back into 1, 3, 5
        // stops at position 3 and gives 1, 3, 4, 5. If no number is larger, it goes to the end.
        while (position <= m_available->GetCount() && m_available->GetItemId(position) < item->id)
            ++position;
        m_available->InsertItem(position, std::move(item));
    }
    m_available->clearSelection();
    m_fields->clearSelection();
    UpdateButtons();
}

void CListReportPane::MoveSelected(int step)
{
    const int count = m_fields->GetCount();
    // The selection is copied before rows are taken out and put back. Index 0 is unused, as
    // positions count from 1.
    std::vector<bool> selected(size_t(count) + 2, false);
    for (int i = 1; i <= count; ++i)
        selected[size_t(i)] = m_fields->IsSelected(i);
    // Up from the second on, Down from the last but one backwards, so a
    // block of selected rows moves together.
    auto move = [&](int i) {
        const int to = i + step;
        // A row at the edge stays, and so does one behind a selected row that could not move, so a
        // block at the top keeps its order. With rows 3 and 4 selected, Up moves 3 to 2, which
        // frees 3 for row 4.
        if (to < 1 || to > count || selected[size_t(to)])
            return;
        std::unique_ptr<CRowItem> item = m_fields->TakeItem(i);
        m_fields->InsertItem(to, std::move(item));
        selected[size_t(to)] = true;
        selected[size_t(i)] = false;
    };
    if (step < 0)
        for (int i = 2; i <= count; ++i) {
            if (selected[size_t(i)])
                move(i);
        }
    else
        for (int i = count - 1; i >= 1; --i) {
            if (selected[size_t(i)])
                move(i);
        }
    // The flags have followed the moved rows, so the marks are set again from them and a further
    // Up or Down takes the same rows.
    m_fields->clearSelection();
    for (int i = 1; i <= count; ++i)
        if (selected[size_t(i)])
            m_fields->SetItemMark(i, 1);
    UpdateButtons();
}

void CListReportPane::OnControl(int id, int code)
{
    switch (id) {
    case IDC_LRP_KIND:
        if (code == kNotifySelChange)
            SetKind(Kind());
        break;
    case IDC_LRP_ADD: AddSelected(); break;
    case IDC_LRP_REMOVE: RemoveSelected(); break;
    case IDC_LRP_UP: MoveSelected(-1); break;
    case IDC_LRP_DOWN: MoveSelected(1); break;
    case IDC_LRP_AVAILABLE:
    case IDC_LRP_FIELDS: UpdateButtons(); break;
    default: break;
    }
}

void CListReportPane::SetSettings(CDBDoc* doc, uint16_t mode)
{
    CReportPane::SetSettings(doc, mode);
    SetFrameHelpContext(kHelpListPane);
    // The filter combo must have its rows before Clear, further down, chooses the first.
    FillFilterCombo(*m_filter, doc);
    if (mode == 2)
        for (int id : {IDC_LRP_KIND, IDC_LRP_FILTER, IDC_LRP_AVAILABLE, IDC_LRP_FIELDS, IDC_LRP_GRID})
            if (QWidget* w = GetDlgItem(id))
                w->setEnabled(false);
    UpdateButtons();
    Clear();
}

void CListReportPane::Clear()
{
    if (auto* grid = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_LRP_GRID)))
        grid->setChecked(false);
    m_filter->setCurrentIndex(0);
    SetKind(kReportOnDefects);
}

void CListReportPane::LoadSettings(const CReport& report)
{
    const auto* list = dynamic_cast<const CListReport*>(&report);
    if (!list)
        return;
    if (auto* grid = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_LRP_GRID)))
        grid->setChecked(list->GetGridLines());
    // Must come before the fields are moved: it refills Available with this kind's columns and
    // empties the report's list.
    SetKind(list->GetReportOn());
    if (list->GetReportOn() == kReportOnDefects)
        m_filter->SelectById(list->GetFilterId());
    // Follows the report's order, not the column order: fields 3, 1 appear as 3, 1. A number not
    // in Available is skipped, which includes a repeated one, since its item has already moved.
    for (uint32_t field : list->GetFieldIds())
        for (int i = 1; i <= m_available->GetCount(); ++i)
            if (m_available->GetItemId(i) == field) {
                m_fields->CAdvListbox::AddItem(m_available->TakeItem(i));
                break;
            }
    UpdateButtons();
}

void CListReportPane::StoreSettings(CReport& report)
{
    auto* list = dynamic_cast<CListReport*>(&report);
    if (!list)
        return;
    list->SetReportOn(Kind());
    if (auto* grid = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_LRP_GRID)))
        list->SetGridLines(grid->isChecked());
    // For other kinds the report keeps the filter id it had.
    if (Kind() == kReportOnDefects)
        list->SetFilterId(m_filter->GetSelectedId());
    list->SetFieldIds(FieldsOf(*m_fields));
}

bool CListReportPane::Validate()
{
    // A list report needs at least one field; otherwise the user is told and the answer is false.
    if (m_fields->GetCount() > 0)
        return true;
    UI().MessageBox(TableText(kStringNoFields), MsgIcon::exclamation, MsgButtons::ok);
    return false;
}

/*
 * Lets the user choose what a detail report covers: a filter for defects, or all or checked
 * records for another kind. Changes of kind go through SetKind, where UpdateKindControls shows the
 * controls that fit and Refill lists the records. Create must have succeeded before the other
 * methods run, since they use m_filter and m_list directly. SetSettings then fills the filters and
 * resets the pane, so LoadSettings has to follow it.
 */
#include "ui/reports/DetailReportPane.h"

#include <QAbstractButton>
#include <QComboBox>

#include "app/DBDoc.h"
#include "model/DocBase.h"
#include "model/User.h"
#include "platform/StringTable.h"
#include "reports/DetailReport.h"
#include "reports/ReportSelection.h"
#include "resources/DialogIds.h"
#include "store/DBRecordList.h"
#include "ui/framework/ListBoxes.h"
#include "ui/framework/RecordCombo.h"

namespace {

constexpr uint32_t kHelpDetailPane = 231;
// "All Users" / "Selected Users" ... "All Customers" / "Selected Customers".
constexpr uint32_t kStringAllBase = 22800;

const int kAllControls[] = {IDC_DRP_KIND,  IDC_DRP_FILTER, IDC_DRP_ALL_ITEMS, IDC_DRP_SELECTED_ITEMS,
                            IDC_DRP_LIST,  IDC_DRP_ALL,    IDC_DRP_NONE,      IDC_DRP_PAGE_BREAK};

}  // namespace

CReportPane* CDetailReportPane::Make(QWidget* parent)
{
    auto* pane = new CDetailReportPane;
    if (!pane->Create(IDD_DETAIL_REPORT_PANE, parent)) {
        delete pane;
        return nullptr;
    }
    return pane;
}

bool CDetailReportPane::Create(int templateId, QWidget* parent)
{
    if (!CReportPane::Create(templateId, parent))
        return false;
    CControlSet& controls = EditableControls();
    m_filter = NewFilterCombo();
    ReplaceControl(controls, IDC_DRP_FILTER, m_filter);
    m_list = new CCheckableItemList;
    ReplaceControl(controls, IDC_DRP_LIST, m_list);
    m_kind = qobject_cast<QComboBox*>(GetDlgItem(IDC_DRP_KIND));
    return true;
}

uint16_t CDetailReportPane::Kind() const
{
    const int index = m_kind ? m_kind->currentIndex() : 0;
    // A combo without a selection gives -1, which the cast alone would turn into 65535; it counts
    // as 0 instead.
    return uint16_t(index < 0 ? 0 : index);
}

bool CDetailReportPane::AllChecked() const
{
    auto* all = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_DRP_ALL_ITEMS));
    return all && all->isChecked();
}

void CDetailReportPane::SetAll(bool all)
{
    if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(all ? IDC_DRP_ALL_ITEMS : IDC_DRP_SELECTED_ITEMS)))
        button->setChecked(true);
    UpdateKindControls();
}

void CDetailReportPane::SetKind(uint16_t kind)
{
    if (m_kind) {
        // Blocked so that setting the index does not come back as a change made by the user. The
        // two calls below do that work once, even if the index stays the same.
        const bool was = m_kind->blockSignals(true);
        m_kind->setCurrentIndex(kind);
        m_kind->blockSignals(was);
    }
    UpdateKindControls();
    Refill();
}

void CDetailReportPane::UpdateKindControls()
{
    const uint16_t kind = Kind();
    const bool defects = kind == kReportOnDefects;
    auto show = [this](int id, bool on) {
        if (QWidget* w = GetDlgItem(id))
            w->setVisible(on);
    };
    show(IDC_DRP_FILTER, defects);
    show(IDC_DRP_FILTER_LABEL, defects);
    show(IDC_DRP_ALL_ITEMS, !defects);
    show(IDC_DRP_SELECTED_ITEMS, !defects);
    const bool listed = !defects && !AllChecked();
    for (int id : {IDC_DRP_LIST, IDC_DRP_ALL, IDC_DRP_NONE})
        show(id, listed);
    if (!defects) {
        // The labels lie in pairs, counted from kind 1: kind 1 takes strings 22800 and 22801, kind
        // 3 takes 22804 and 22805.
        const uint32_t base = kStringAllBase + 2u * (kind - 1u);
        if (auto* all = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_DRP_ALL_ITEMS)))
            all->setText(QString::fromStdString(TableText(base)));
        if (auto* some = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_DRP_SELECTED_ITEMS)))
            some->setText(QString::fromStdString(TableText(base + 1)));
    }
}

void CDetailReportPane::Refill()
{
    const uint16_t kind = Kind();
    // Filling the list again would lose the user's check marks, since items are added unchecked.
    // The starting value -1 equals no uint16_t kind, so the first call always fills.
    if (kind == m_filled)
        return;
    m_list->DeleteAll();
    m_filled = kind;
    // By now the list is empty and the kind is noted, so without a document or for a kind outside
    // this range it simply stays empty.
    if (!m_doc || kind < kReportOnUsers || kind > kReportOnCustomers)
        return;
    for (CDBRecord* record : AllRecordsOf(m_doc, kind)) {
        std::string name;
        record->GetName(name);
        m_list->AddItem(name, false, record->GetId());
    }
}

void CDetailReportPane::OnControl(int id, int code)
{
    switch (id) {
    case IDC_DRP_KIND:
        if (code == kNotifySelChange)
            SetKind(Kind());
        break;
    case IDC_DRP_ALL_ITEMS:
    case IDC_DRP_SELECTED_ITEMS: UpdateKindControls(); break;
    case IDC_DRP_ALL: m_list->CheckAll(); break;
    case IDC_DRP_NONE: m_list->UncheckAll(); break;
    default: break;
    }
}

void CDetailReportPane::SetSettings(CDBDoc* doc, uint16_t mode)
{
    CReportPane::SetSettings(doc, mode);
    SetFrameHelpContext(kHelpDetailPane);
    FillFilterCombo(*m_filter, doc);
    // Makes the next Refill read the records anew, even for the kind listed last, because the
    // document may be another one.
    m_filled = -1;
    if (mode == 2)
        for (int id : kAllControls)
            if (QWidget* w = GetDlgItem(id))
                w->setEnabled(false);
    Clear();
}

void CDetailReportPane::Clear()
{
    m_filter->setCurrentIndex(0);
    if (auto* pageBreak = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_DRP_PAGE_BREAK)))
        pageBreak->setChecked(true);
    if (auto* all = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_DRP_ALL_ITEMS)))
        all->setChecked(true);
    SetKind(kReportOnDefects);
}

void CDetailReportPane::LoadSettings(const CReport& report)
{
    const auto* detail = dynamic_cast<const CDetailReport*>(&report);
    if (!detail)
        return;
    const uint16_t kind = detail->GetReportOn();
    // Set before SetKind, because UpdateKindControls reads this button to decide whether the list
    // is shown.
    if (auto* button = qobject_cast<QAbstractButton*>(
            GetDlgItem(kind != kReportOnDefects && detail->GetAllItems() ? IDC_DRP_ALL_ITEMS : IDC_DRP_SELECTED_ITEMS)))
        button->setChecked(true);
    SetKind(kind);
    if (auto* pageBreak = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_DRP_PAGE_BREAK)))
        pageBreak->setChecked(detail->GetSeparatePages());
    if (kind == kReportOnDefects) {
        m_filter->SelectById(detail->GetFilterId());
    } else if (!detail->GetAllItems()) {
        // Refill leaves the list alone when the kind has not changed, so marks from a report
        // loaded earlier must go before this one's ids are checked.
        m_list->UncheckAll();
        m_list->CheckIds(detail->GetChosenIds());
    }
}

void CDetailReportPane::StoreSettings(CReport& report)
{
    auto* detail = dynamic_cast<CDetailReport*>(&report);
    if (!detail)
        return;
    const uint16_t kind = Kind();
    detail->SetReportOn(kind);
    if (auto* pageBreak = qobject_cast<QAbstractButton*>(GetDlgItem(IDC_DRP_PAGE_BREAK)))
        detail->SetSeparatePages(pageBreak->isChecked());
    if (kind == kReportOnDefects) {
        detail->SetFilterId(m_filter->GetSelectedId());
        return;
    }
    // When all records are wanted the checked ids are not passed on, so marks left in the hidden
    // list do not reach the report.
    detail->SetAllItems(AllChecked());
    if (!AllChecked())
        detail->SetChosenItems(m_list->GetCheckedIds());
}

/*
 * Lets the user add, rename, reorder and delete the values of one list field. The buttons arrive
 * in OnControl, which reads the selected row, has CListSetup make the change, refills the list
 * widget and selects a fitting row again. Questions to the user go through two callbacks,
 * m_askName and m_choose, which open the real boxes unless a caller replaces them. Rows count from
 * 1 here and in CListSetup, while the widget counts from 0; SelectedRow and SelectRow convert
 * between the two.
 */
#include "ui/editors/ListSetupDialog.h"

#include "app/DBDoc.h"
#include "app/DocumentServices.h"
#include "model/FieldValue.h"
#include "platform/UserInterface.h"
#include "resources/DialogIds.h"
#include "ui/editors/ListItemDialog.h"
#include "ui/framework/RecordCombo.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

namespace {

constexpr char kReassignText[] =
    "One or more defects use this field name. Orvantile will change these defects to use the field name you choose "
    "from the popup menu.";

// Offers the candidates by name and leaves the id of the picked one in m_chosen when OK is
// pressed. The vector is copied but its records are not, so they must outlive the box.
class CReassignNameDlg : public CTemplateDialog {
public:
    CReassignNameDlg(const std::vector<CFieldValue*>& candidates, QWidget* parent)
        : CTemplateDialog(IDD_REASSIGN_NAME, parent), m_candidates(candidates)
    {
    }
    bool OnInitDialog() override
    {
        const bool ok = CTemplateDialog::OnInitDialog();
        if (auto* text = qobject_cast<QLabel*>(GetDlgItem(IDC_REASSIGN_TEXT)))
            text->setText(QString::fromUtf8(kReassignText));
        if (auto* label = qobject_cast<QLabel*>(GetDlgItem(IDC_REASSIGN_LABEL)))
            label->setText(QStringLiteral("New name:"));
        if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_REASSIGN_PICKER))) {
            for (CFieldValue* value : m_candidates) {
                std::string name;
                value->GetName(name);
                // The id travels with the entry as item data, so OnOK does not have to find the
                // record again by its name.
                combo->addItem(QString::fromStdString(name), value->GetId());
            }
            combo->setCurrentIndex(m_candidates.empty() ? -1 : 0);
            combo->setFocus();
        }
        return ok;
    }
    void OnOK() override
    {
        if (auto* combo = qobject_cast<QComboBox*>(GetDlgItem(IDC_REASSIGN_PICKER)))
            m_chosen = combo->currentIndex() >= 0 ? combo->currentData().toUInt() : 0;
        CTemplateDialog::OnOK();
    }
    std::vector<CFieldValue*> m_candidates;
    uint32_t m_chosen = 0;
};

}  // namespace

CListSetupDlg::CListSetupDlg(CDBDoc& doc, const ListFieldSpec& spec, QWidget* parent)
    : CTemplateDialog(IDD_LIST_SETUP, parent), m_setup(doc, spec)
{
    // The name is handed back only on OK, so a cancelled box leaves the caller's string as it was.
    // The box is a child of this dialog, and the captured pointer is valid as long as the dialog
    // itself.
    m_askName = [this](const std::string& title, std::string& name) {
        CListItemDlg box(title, name, this);
        if (box.DoModal() != IDOK)
            return false;
        name = box.m_name;
        return true;
    };
    m_choose = [this](const std::vector<CFieldValue*>& candidates, uint32_t& chosen) {
        CReassignNameDlg box(candidates, this);
        if (box.DoModal() != IDOK)
            return false;
        chosen = box.m_chosen;
        return true;
    };
}

bool CListSetupDlg::OnInitDialog()
{
    const bool ok = CTemplateDialog::OnInitDialog();
    setWindowTitle(QString::fromStdString(m_setup.Title()));
    if (auto* text = qobject_cast<QLabel*>(GetDlgItem(IDC_LIST_INSTRUCTION)))
        text->setText(QString::fromStdString(m_setup.Instruction()));
    FillList();
    if (QWidget* list = GetDlgItem(IDC_LIST_VALUES))
        list->setFocus();
    return ok;
}

void CListSetupDlg::FillList()
{
    auto* list = qobject_cast<QListWidget*>(GetDlgItem(IDC_LIST_VALUES));
    if (!list)
        return;
    list->clear();
    for (int i = 1; i <= m_setup.Count(); ++i)
        list->addItem(QString::fromStdString(m_setup.NameAt(i)));
}

int CListSetupDlg::SelectedRow() const
{
    auto* list = qobject_cast<QListWidget*>(GetDlgItem(IDC_LIST_VALUES));
    // A list can have a current item that is not selected, for example just after it takes the
    // focus, so both are checked. The third item, selected, gives 2 + 1 = 3.
    return list && list->currentItem() && list->currentItem()->isSelected() ? list->currentRow() + 1 : 0;
}

void CListSetupDlg::SelectRow(int row)
{
    if (auto* list = qobject_cast<QListWidget*>(GetDlgItem(IDC_LIST_VALUES))) {
        // Row 0 becomes -1, which clears the current row, and item(-1) is null, so nothing gets
        // selected.
        list->setCurrentRow(row - 1);
        if (QListWidgetItem* item = list->item(row - 1))
            item->setSelected(true);
    }
}

void CListSetupDlg::OnControl(int id, int code)
{
    if (code != 0)
        return;
    // Read before any change, because FillList clears the widget and the selection goes with it.
    const int row = SelectedRow();
    switch (id) {
    case IDC_LIST_ADD: {
        std::string name;
        if (m_askName(m_setup.ItemTitle(true), name)) {
            // A refused one caught up with the file all the same.
            const bool added = m_setup.Add(name);
            FillList();
            // After a successful add the last row is selected; after a refusal it is the row that
            // was selected before.
            SelectRow(added ? m_setup.Count() : row);
        }
        break;
    }
    case IDC_LIST_EDIT: {
        if (!row)
            return;
        std::string name = m_setup.NameAt(row);
        if (m_askName(m_setup.ItemTitle(false), name)) {
            (void)m_setup.Rename(row, name);  // a refusal was told
            FillList();
            // The list may have become shorter, so the row is capped: row 5 of a list that now has
            // 4 selects row 4, and an empty list gives 0, no selection.
            SelectRow(std::min(row, m_setup.Count()));
        }
        break;
    }
    case IDC_LIST_UP:
    case IDC_LIST_DOWN:
        if (row) {
            // The step is -1 for up and 1 for down. A nonzero result is the row to select; on 0
            // the old row is kept, capped to the count.
            const int to = m_setup.Move(row, id == IDC_LIST_UP ? -1 : 1);
            FillList();
            SelectRow(to ? to : std::min(row, m_setup.Count()));
        }
        break;
    case IDC_LIST_DELETE:
        if (row) {
            (void)m_setup.Delete(row, m_choose);  // a refusal was told
            FillList();
            // After row 3 of 5 is deleted, row 3 is selected again and shows the value that
            // followed; after row 5 the selection falls back to row 4.
            SelectRow(std::min(row, m_setup.Count()));
        }
        break;
    default: break;
    }
}

void ConfigureListValues(CDBDoc& doc, const ListFieldSpec& spec)
{
    if (!MayConfigureListValues(doc))
        return;
    CListSetupDlg dialog(doc, spec);
    // Only OK leads to a redraw, and only when the document has a defect list window.
    if (dialog.DoModal() == IDOK)
        if (IListWindow* list = doc.GetListWindow(kListDefects))
            list->RedrawList();
}

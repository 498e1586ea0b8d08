/*
 * Asks for one name: the box opens with the caller's text selected, and only OK writes the typed
 * text to m_name, where the caller reads it after DoModal.
 */
#include "ui/editors/ListItemDialog.h"

#include "resources/DialogIds.h"

#include <QLabel>
#include <QLineEdit>

CListItemDlg::CListItemDlg(const std::string& title, const std::string& name, QWidget* parent)
    : CTemplateDialog(IDD_LIST_ITEM, parent), m_title(title), m_name(name)
{
}

bool CListItemDlg::OnInitDialog()
{
    const bool ok = CTemplateDialog::OnInitDialog();
    setWindowTitle(QString::fromStdString(m_title));
    if (auto* prompt = qobject_cast<QLabel*>(GetDlgItem(IDC_LIST_ITEM_PROMPT)))
        prompt->setText(QStringLiteral("Enter a unique name for this item."));
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_LIST_ITEM_NAME))) {
        // The limit is set before the text, so a longer starting name is cut too: with 5,
        // "Severity" shows as "Sever".
        if (m_maxLength > 0)
            edit->setMaxLength(m_maxLength);
        edit->setText(QString::fromStdString(m_name));
        edit->selectAll();
        edit->setFocus();
    }
    return ok;
}

void CListItemDlg::OnOK()
{
    if (auto* edit = qobject_cast<QLineEdit*>(GetDlgItem(IDC_LIST_ITEM_NAME)))
        m_name = edit->text().toStdString();
    CTemplateDialog::OnOK();
}

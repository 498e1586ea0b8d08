/*
 * Runs the logon, password, active-user and project information dialogs as modal windows over
 * logic objects that take the decisions. Each service method at the end builds its dialog on the
 * stack and hands it to Run, which fills it through OnInitDialog and then enters exec. The OK
 * handlers pass the typed text to the logic and, by its answer, close the dialog or clear the
 * edits for another entry. The project information dialog works on copies instead, which
 * RunProjectInfo writes back to its caller after OK.
 */
#include "ui/shell/DocumentDialogs.h"

#include "app/OrvantileApp.h"
#include "app/ProjectInfo.h"
#include "foundation/Strings.h"
#include "resources/CommandIds.h"
#include "resources/DialogIds.h"
#include "ui/framework/BaseChildFrame.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <algorithm>

namespace {

// A null lookup and a control that is no QLabel both fail the cast and are skipped. The text is
// read as UTF-8.
void SetLabel(CTemplateDialog& dlg, int id, const std::string& text)
{
    if (auto* label = qobject_cast<QLabel*>(dlg.GetDlgItem(id)))
        label->setText(QString::fromUtf8(text.c_str()));
}

QLineEdit* Edit(CTemplateDialog& dlg, int id)
{
    return dlg.Controls().Get<QLineEdit>(id);
}

// A missing edit reads as an empty string, so the logic sees the same as when nothing was typed.
std::string EditText(CTemplateDialog& dlg, int id)
{
    QLineEdit* edit = Edit(dlg, id);
    return edit ? edit->text().toStdString() : std::string();
}

void ClearEdit(CTemplateDialog& dlg, int id, bool focus)
{
    if (QLineEdit* edit = Edit(dlg, id)) {
        edit->clear();
        if (focus)
            edit->setFocus();
    }
}

// The size is relative to the dialog's own font: a 9 point dialog gets an 11 point bold heading.
void HeadingFont(CTemplateDialog& dlg, int id)
{
    if (QWidget* heading = dlg.GetDlgItem(id)) {
        QFont f = dlg.font();
        f.setPointSize(f.pointSize() + 2);
        f.setBold(true);
        heading->setFont(f);
    }
}

// The box layout under root that holds w.
QBoxLayout* BoxOf(QLayout* root, QWidget* w)
{
    if (!root)
        return nullptr;
    if (auto* box = qobject_cast<QBoxLayout*>(root))
        if (box->indexOf(w) >= 0)
            return box;
    // indexOf above looks at a layout's direct items, so nested layouts have to be searched one by
    // one, depth first.
    for (int i = 0; i < root->count(); ++i)
        if (QLayout* sub = root->itemAt(i)->layout())
            if (QBoxLayout* found = BoxOf(sub, w))
                return found;
    return nullptr;
}

// Gives -1 for a dialog that was not built and IDC_CANCEL when OnInitDialog refuses. Callers
// compare with IDC_OK, so both count as not confirmed.
int Run(CTemplateDialog& dlg)
{
    if (!dlg.IsBuilt())
        return -1;
    if (!dlg.OnInitDialog())
        return IDC_CANCEL;
    // Sized after OnInitDialog, because the label texts set there decide how much room is needed,
    // and before centring, which depends on the final size.
    dlg.adjustSize();
    CenterWindowInMDIClient(&dlg);
    return dlg.exec();
}

}  // namespace

// ---- Logon

CLogonDlg::CLogonDlg(CLogonLogic& logic, QWidget* parent) : CTemplateDialog(IDD_LOGON, parent), m_logic(logic)
{
    setMinimumWidth(360);
}

bool CLogonDlg::OnInitDialog()
{
    CTemplateDialog::OnInitDialog();
    HeadingFont(*this, IDC_WELCOME_HEADING);
    SetLabel(*this, IDC_WELCOME_HEADING, m_logic.WelcomeText());
    SetLabel(*this, IDC_WELCOME_PROMPT, m_logic.PromptText());
    if (QLineEdit* user = Edit(*this, IDC_LOGON_USER))
        user->setFocus();
    return true;
}

// An attempt ends in one of three ways: accepted, given up, or cleared for another try. GivenUp is
// asked after a refused attempt, so a correct last try still gets in.
void CLogonDlg::OnOK()
{
    const std::string password = EditText(*this, IDC_LOGON_PASSWORD);
    if (m_logic.OnOK(EditText(*this, IDC_LOGON_USER), password)) {
        NoteTypedLogonPassword(password);
        EndDialog(IDC_OK);
        return;
    }
    if (m_logic.GivenUp()) {
        EndDialog(IDC_CANCEL);
        return;
    }
    // The password goes first without focus and the user name last with it, so the next try starts
    // again at the user name.
    ClearEdit(*this, IDC_LOGON_PASSWORD, false);
    ClearEdit(*this, IDC_LOGON_USER, true);
}

// ---- Enter Password

CFilePasswordDlg::CFilePasswordDlg(CFilePasswordLogic& logic, QWidget* parent)
    : CTemplateDialog(IDD_ENTER_PASSWORD, parent), m_logic(logic)
{
    setMinimumWidth(360);
}

bool CFilePasswordDlg::OnInitDialog()
{
    CTemplateDialog::OnInitDialog();
    SetLabel(*this, IDC_ENTER_PASSWORD_PROMPT, m_logic.PromptText());
    if (QLineEdit* edit = Edit(*this, IDC_ENTER_PASSWORD))
        edit->setFocus();
    return true;
}

// A refused password empties the edit and leaves the dialog open. There is no give-up test as in
// the logon, so this handler closes the dialog on acceptance alone.
void CFilePasswordDlg::OnOK()
{
    if (m_logic.OnOK(EditText(*this, IDC_ENTER_PASSWORD)))
        EndDialog(IDC_OK);
    else
        ClearEdit(*this, IDC_ENTER_PASSWORD, true);
}

// ---- Set Password

CSetPasswordDlg::CSetPasswordDlg(CSetPasswordSteps& steps, QWidget* parent)
    : CTemplateDialog(IDD_SET_PASSWORD, parent), m_steps(steps)
{
    setMinimumWidth(320);
}

// One edit serves all the steps, so it is emptied with each new prompt; otherwise the previous
// entry would be taken as the answer to the next one.
void CSetPasswordDlg::ShowStep()
{
    SetLabel(*this, IDC_SET_PASSWORD_PROMPT, m_steps.PromptText());
    ClearEdit(*this, IDC_SET_PASSWORD, true);
}

bool CSetPasswordDlg::OnInitDialog()
{
    CTemplateDialog::OnInitDialog();
    ShowStep();
    return true;
}

// False means that another entry is wanted. The steps object has to handle the text before
// ShowStep asks it for the prompt.
void CSetPasswordDlg::OnOK()
{
    if (m_steps.OnOK(EditText(*this, IDC_SET_PASSWORD)))
        EndDialog(IDC_OK);
    else
        ShowStep();
}

// ---- Active Users

CActiveUsersDlg::CActiveUsersDlg(CDBDoc& doc, QWidget* parent) : CTemplateDialog(IDD_ACTIVE_USERS, parent), m_doc(doc)
{
    // The caption stands above its list rather than beside it.
    if (auto* list = GetDlgItem(IDC_ACTIVE_USERS_LIST)) {
        // Takes the first label found in the dialog as the caption, so a label added ahead of it
        // in the template would be moved instead.
        auto* caption = findChild<QLabel*>();
        auto* outer = qobject_cast<QVBoxLayout*>(layout());
        if (caption && outer) {
            // Taken out of the grid first, so that a single layout places the caption.
            if (QLayout* grid = outer->itemAt(0)->layout())
                grid->removeWidget(caption);
            outer->insertWidget(0, caption);
        }
        list->setMinimumSize(260, 140);
    }
}

bool CActiveUsersDlg::OnInitDialog()
{
    CTemplateDialog::OnInitDialog();
    // The list is a snapshot taken when the dialog opens. Clearing it first keeps a second call
    // from doubling the lines.
    if (auto* list = Controls().Get<QListWidget>(IDC_ACTIVE_USERS_LIST)) {
        list->clear();
        for (const std::string& line : ActiveUserLines(m_doc))
            list->addItem(QString::fromUtf8(line.c_str()));
    }
    return true;
}

// ---- Project Information

CProjectInfoDlg::CProjectInfoDlg(QWidget* parent) : CTemplateDialog(IDD_PROJECT_INFO, parent)
{
    setMinimumWidth(440);
    // The facts' captions line up with the edits' captions, values beside.
    std::vector<QLabel*> captions;
    // A label without an object name counts as a caption; named ones, such as the values, are left
    // alone.
    for (QLabel* label : findChildren<QLabel*>())
        if (label->objectName().isEmpty())
            captions.push_back(label);
    // The widest caption sets the width for all: hints of 60, 95 and 80 give each caption at least
    // 95.
    int width = 0;
    for (QLabel* c : captions)
        width = std::max(width, c->sizeHint().width());
    for (QLabel* c : captions)
        c->setMinimumWidth(width);
    // Walks the ids as a range, so those from IDC_PROJECT_LOCATION to IDC_PROJECT_SECURITY must
    // stay consecutive.
    for (int id = IDC_PROJECT_LOCATION; id <= IDC_PROJECT_SECURITY; ++id) {
        QWidget* value = GetDlgItem(id);
        if (!value)
            continue;
        value->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        if (auto* label = qobject_cast<QLabel*>(value))
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (QBoxLayout* row = BoxOf(layout(), value)) {
            // Stretch 1 for the value and 0 for its neighbours gives the value the spare width of
            // the row.
            for (int i = 0; i < row->count(); ++i)
                if (QWidget* w = row->itemAt(i)->widget())
                    row->setStretchFactor(w, w == value ? 1 : 0);
        }
    }
    if (auto* description = Controls().Get<QPlainTextEdit>(IDC_PROJECT_DESCRIPTION))
        description->setMinimumHeight(70);
}

void CProjectInfoDlg::SetDescription(const std::string& text)
{
    m_description = StoredToEditText(text);
}

// Undoes the conversion made by SetDescription, so the caller gets the stored form and not the
// text as shown.
std::string CProjectInfoDlg::GetDescription() const
{
    return EditToStoredText(m_description);
}

void CProjectInfoDlg::DoDataExchange(CDataExchange& dx)
{
    dx.Text(IDC_PROJECT_NAME, m_name, 63);
    dx.Text(IDC_PROJECT_DESCRIPTION, m_description, 255);
}

bool CProjectInfoDlg::OnInitDialog()
{
    CTemplateDialog::OnInitDialog();
    CProjectFileFacts facts;
    // Without a document the labels show the default values of a new CProjectFileFacts.
    if (m_doc)
        GetProjectFileFacts(*m_doc, facts);
    SetLabel(*this, IDC_PROJECT_LOCATION, facts.location);
    SetLabel(*this, IDC_PROJECT_CREATED, facts.created);
    SetLabel(*this, IDC_PROJECT_MODIFIED, facts.modified);
    SetLabel(*this, IDC_PROJECT_SIZE, facts.size);
    SetLabel(*this, IDC_PROJECT_EFFICIENCY, facts.efficiency);
    SetLabel(*this, IDC_PROJECT_SECURITY, facts.security);
    if (QLineEdit* name = Edit(*this, IDC_PROJECT_NAME)) {
        name->setFocus();
        name->selectAll();
    }
    return true;
}

// ---- the service

bool CQtDocumentDialogs::RunLogon(CDBDoc&, CLogonLogic& logic)
{
    CLogonDlg dlg(logic);
    return Run(dlg) == IDC_OK;
}

bool CQtDocumentDialogs::RunEnterPassword(CDBDoc&, CFilePasswordLogic& logic)
{
    CFilePasswordDlg dlg(logic);
    return Run(dlg) == IDC_OK;
}

bool CQtDocumentDialogs::RunSetPassword(CSetPasswordSteps& steps)
{
    CSetPasswordDlg dlg(steps);
    return Run(dlg) == IDC_OK;
}

bool CQtDocumentDialogs::RunProjectInfo(CDBDoc& doc, std::string& name, std::string& description)
{
    // The setters have to come before Run, because OnInitDialog reads the document and the
    // exchange works on the members. After a cancel the caller's strings are untouched.
    CProjectInfoDlg dlg;
    dlg.SetName(name);
    dlg.SetDescription(description);
    dlg.SetDocument(&doc);
    if (Run(dlg) != IDC_OK)
        return false;
    name = dlg.GetName();
    description = dlg.GetDescription();
    return true;
}

void CQtDocumentDialogs::RunActiveUsers(CDBDoc& doc)
{
    CActiveUsersDlg dlg(doc);
    // The result is dropped, since the list is there to be read and has nothing to confirm.
    Run(dlg);
}

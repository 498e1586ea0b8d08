/*
 * Shows the program's options as a sheet of tabs built from dialog templates, and runs the
 * attachment settings and several command dialogs. The sheet's constructor chooses the pages,
 * builds them and fills them from a COptionValues that the caller owns. OK goes through Take,
 * which first checks the SMTP host and then saves page by page. Exchange handles both directions,
 * its save flag telling whether controls are filled or read, while OnControl reacts to clicks in
 * between. The service functions at the end pass their values or logic to a dialog, run it modally
 * and report whether it was confirmed where the caller needs to know.
 */
#include "ui/shell/OptionsSheet.h"

#include "app/DBDoc.h"
#include "filters/SharedRecord.h"
#include "foundation/WarningBox.h"
#include "mail/MapiSession.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/StringTable.h"
#include "platform/qt/QtDrawContext.h"
#include "store/DBRecordList.h"
#include "ui/framework/BaseChildFrame.h"
#include "resources/CommandIds.h"
#include "resources/DialogIds.h"
#include "ui/shell/ShellDialogs.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Shown in a password box while a password is stored: the box itself stays
// empty, and only what is typed replaces the stored one.
const char* const kUnchangedPassword = "(unchanged)";

// Ids that the page does not contain are skipped.
void Enable(const CControlSet& controls, std::initializer_list<int> ids, bool on)
{
    for (int id : ids)
        if (QWidget* w = controls.Find(id))
            w->setEnabled(on);
}

// A combo of records: the id of each entry as its data.
void SelectById(QComboBox* combo, uint32_t id)
{
    // findData gives -1 for an id that is not listed, which leaves nothing selected; SelectedId
    // then reads that back as 0.
    if (combo)
        combo->setCurrentIndex(combo->findData(QVariant::fromValue<uint32_t>(id)));
}

// 0 stands for no selection as well as for a missing combo.
uint32_t SelectedId(QComboBox* combo)
{
    return combo && combo->currentIndex() >= 0 ? combo->currentData().value<uint32_t>() : 0;
}

// The combo shows the family that prints for the face (a face not stored
// prints in the default font, a missing one in what the font database puts
// in its place); it remembers both, so that an unchanged choice stores the
// face as it was.
void SelectFace(QComboBox* combo, const std::string& storedFace)
{
    if (!combo)
        return;
    const QString printed = QString::fromStdString(PrintedFontFamily(ReportFontFace(storedFace)));
    int index = combo->findText(printed, Qt::MatchFixedString);
    // A family that the list lacks is put at the top, so the font that really prints can still be
    // shown as the current one.
    if (index < 0) {
        combo->insertItem(0, printed);
        index = 0;
    }
    combo->setCurrentIndex(index);
    combo->setProperty("printedFace", printed);
    combo->setProperty("storedFace", QString::fromStdString(storedFace));
}

// If a stored face "A" prints as "B", leaving "B" selected returns "A", while choosing "C" returns
// "C". Going to "C" and back to "B" also returns "A", since the comparison is with the text and
// not with a change flag.
std::string ChosenFace(const QComboBox* combo)
{
    if (!combo || combo->currentIndex() < 0)
        return {};
    const QString chosen = combo->currentText();
    if (chosen == combo->property("printedFace").toString())
        return combo->property("storedFace").toString().toStdString();
    return chosen.toStdString();
}

// The MAPI provider's profiles in the profile box: its names when the box
// lists none yet, and the first that begins with the box's text (case
// ignored), or its default when the box is empty; a name it does not list
// stays as typed. The note says why none are offered.
void OfferMapiProfiles(const CControlSet& controls, const std::string& provider)
{
    auto* profiles = controls.Get<QComboBox>(IDC_OPT_MAPI_PROFILE);
    if (!profiles)
        return;
    CMapiSession session(provider);
    std::string note;
    // A failed load leaves the box and its text alone and just explains itself in the note.
    if (!session.Load()) {
        note = provider.empty() ? CMapiSession::kNoProviderText
                                : "MAPI is not available: the MAPI provider library " + provider +
                                      " could not be loaded.";
    } else {
        // Read before the names are added: a QComboBox makes the first item added to an empty list
        // current, which would replace the text typed or stored.
        std::string text = profiles->currentText().toStdString();
        std::vector<std::string> names;
        if (profiles->count() == 0 && session.GetProfileNames(names))
            for (const std::string& name : names)
                profiles->addItem(QString::fromStdString(name));
        if (text.empty())
            (void)session.GetDefaultProfile(text);  // without one the box stays empty
        // An empty text would match every name as a prefix, so it is turned into -1 here. A text
        // of "Wor" selects "Work" if that is the first name to begin so.
        const int at = text.empty() ? -1 : profiles->findText(QString::fromStdString(text), Qt::MatchStartsWith);
        // The index is set before the text, because moving to -1 can empty the edit and the
        // unlisted name has to survive it.
        profiles->setCurrentIndex(at);
        if (at < 0)
            profiles->setEditText(QString::fromStdString(text));
    }
    // The note is empty after a successful load, which hides the label again if an earlier attempt
    // had shown it.
    if (auto* label = controls.Get<QLabel>(IDC_OPT_MAPI_NOTE)) {
        label->setText(QString::fromStdString(note));
        label->setHidden(note.empty());
    }
}

}  // namespace

// What the sheet keeps for one tab. The widget belongs to the tab widget through its Qt parent,
// while the state itself belongs to m_pages.
struct COptionsSheet::PageState {
    int templateId = 0;
    QWidget* widget = nullptr;
    CControlSet controls;
    bool filled = false;
};

COptionsSheet::COptionsSheet(COptionValues& values, CDBDoc* doc, QWidget* parent)
    : QDialog(parent ? parent : MainWindow()), m_values(values), m_doc(doc), m_tabs(new QTabWidget(this))
{
    setWindowTitle(QString::fromStdString(TableText(1002)));
    m_tabs->setUsesScrollButtons(false);
    // General, mail and Pellmar are offered without a project too; the other pages need an open
    // one. A multi-user project with no user page but with the assign page gives General, Mail,
    // Reports, Import Mail, Assign and Pellmar, in that order.
    std::vector<int> pages = {IDD_OPTIONS_GENERAL, IDD_OPTIONS_MAIL};
    if (values.projectOpen) {
        pages.push_back(IDD_OPTIONS_REPORTS);
        pages.push_back(IDD_OPTIONS_IMPORT_MAIL);
        // At most one of the user and project pages is offered. Both edit the same double-click
        // and name-order values, so having both would let the later one overwrite the earlier.
        pages.push_back(values.multiUser ? IDD_OPTIONS_USER : IDD_OPTIONS_PROJECT);
        if (values.multiUser && !values.userPage)
            pages.pop_back();  // filled and stored only while a user is logged in
        if (values.assignPage)
            pages.push_back(IDD_OPTIONS_ASSIGN);
    }
    pages.push_back(IDD_OPTIONS_PELLMAR);
    for (int id : pages) {
        // A page whose template is not found gets no tab and no state, so its values are neither
        // shown nor changed.
        const DlgTemplate* tmpl = FindDialogTemplate(id);
        if (!tmpl)
            continue;
        auto page = std::make_unique<PageState>();
        page->templateId = id;
        page->widget = new QWidget(m_tabs);
        // The callback keeps this raw pointer. It stays valid when m_pages grows, because the
        // vector moves the unique_ptr and not the state it points to.
        PageState* state = page.get();
        CTemplateBuilder::Build(*tmpl, page->widget, page->controls,
                                [this, state](int control, int) { OnControl(*state, control); }, nullptr);
        m_tabs->addTab(page->widget, QString::fromUtf8(tmpl->title));
        m_pages.push_back(std::move(page));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &COptionsSheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &COptionsSheet::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);
    Fill();
}

// Defined here because deleting the pages needs the complete PageState, which the header does not
// have.
COptionsSheet::~COptionsSheet() = default;

// Null when the page is not offered, for example the reports page without an open project, so
// callers have to test the result.
QWidget* COptionsSheet::Page(int templateId) const
{
    for (const auto& page : m_pages)
        if (page->templateId == templateId)
            return page->widget;
    return nullptr;
}

// Null both for a page that is not offered and for an id that the page does not contain.
QWidget* COptionsSheet::Control(int templateId, int id) const
{
    for (const auto& page : m_pages)
        if (page->templateId == templateId)
            return page->controls.Find(id);
    return nullptr;
}

// The exchange has to run first, since UpdateEnabling reads the check boxes that it has just set.
void COptionsSheet::Fill()
{
    for (auto& page : m_pages) {
        Exchange(*page, false);
        UpdateEnabling(*page);
    }
}

// Works in two passes, so that a refused host leaves m_values as it was. Returns false with the
// page at fault in front.
bool COptionsSheet::Take()
{
    // An SMTP host that cannot be used is refused before anything is taken.
    for (auto& page : m_pages)
        if (auto* host = page->templateId == IDD_OPTIONS_MAIL ? page->controls.Get<QLineEdit>(IDC_OPT_SMTP_HOST) : nullptr)
            if (const std::string problem = SmtpHostProblem(host->text().toStdString()); !problem.empty()) {
                WarningBox(problem);
                // The tab is brought forward before the focus is set, so that the edit is visible
                // when it receives it.
                m_tabs->setCurrentWidget(page->widget);
                host->setFocus();
                host->selectAll();
                return false;
            }
    // Saves in tab order and stops at the first page whose exchange fails.
    for (auto& page : m_pages)
        if (!Exchange(*page, true)) {
            m_tabs->setCurrentWidget(page->widget);
            return false;
        }
    return true;
}

// When Take refuses, the base accept is not called and the sheet stays open for a correction.
void COptionsSheet::accept()
{
    if (Take())
        QDialog::accept();
}

// One switch case per page holds both directions, so a control added here is filled and saved by
// the same line. Code that prepares lists or texts has to be kept to the filling direction with a
// test of save.
bool COptionsSheet::Exchange(PageState& page, bool save)
{
    COptionValues& v = m_values;
    CDataExchange dx(page.controls, save);
    const CControlSet& c = page.controls;
    switch (page.templateId) {
    case IDD_OPTIONS_GENERAL:
        // The ninth entry is added here and gets index 8. The test for exactly 8 entries keeps a
        // later call, which finds 9, from adding it again, and it must run before dx.Index can
        // select that entry.
        if (auto* list = c.Get<QComboBox>(IDC_OPT_CHECK_INTERVAL); list && list->count() == 8)
            list->addItem(QStringLiteral("Never"));
        dx.Radio(IDC_OPT_OPEN_LAST, v.openLastIndex);
        dx.Check(IDC_OPT_AUTO_LOGIN, v.autoLogin);
        dx.Check(IDC_OPT_GRAY_CLOSED, v.strikeClosed);
        dx.Index(IDC_OPT_CHECK_INTERVAL, v.dbCheckIndex);
        dx.Check(IDC_OPT_FULL_PATH, v.fullPathInTitle);
        break;
    case IDD_OPTIONS_MAIL:
        dx.Check(IDC_OPT_MAPI_ENABLE, v.enableMAPI);
        dx.Text(IDC_OPT_MAPI_PROFILE, v.mapiProfile, 63);
        dx.Check(IDC_OPT_SMTP_ENABLE, v.enableSMTP);
        dx.Text(IDC_OPT_SMTP_HOST, v.smtpHost, 63);
        dx.Check(IDC_OPT_MAIL_BACKGROUND, v.backgroundMail);
        dx.Check(IDC_OPT_MAIL_PROMPT_QUEUES, v.promptToBackupQueues);
        dx.Text(IDC_OPT_MAIL_RETURN_ADDRESS, v.returnAddress, 63);
        // The stored password is not shown; the placeholder merely tells that there is one. What
        // is typed goes into a field of its own, which is empty when nothing was entered.
        if (auto* edit = c.Get<QLineEdit>(IDC_OPT_MAPI_PASSWORD)) {
            if (save) {
                v.mapiPasswordTyped = edit->text().toStdString();
            } else {
                edit->clear();
                edit->setPlaceholderText(v.mapiPasswordStored ? QString::fromUtf8(kUnchangedPassword) : QString());
            }
        }
        if (!save) {
            const QString how = QStringLiteral("The SMTP server's host name, or the host name, a colon and a port "
                                               "(mail.example.com:587). Without a port, port 25 is used.");
            for (int id : {IDC_OPT_SMTP_HOST, IDC_OPT_SMTP_HOST_CAPTION})
                if (QWidget* w = c.Find(id))
                    w->setToolTip(how);
            if (auto* host = c.Get<QLineEdit>(IDC_OPT_SMTP_HOST))
                host->setPlaceholderText(QStringLiteral("host or host:port"));
            // Comes after the exchange of the profile text, because OfferMapiProfiles starts from
            // what the box holds. With MAPI off the provider is not loaded.
            if (v.enableMAPI)
                OfferMapiProfiles(c, v.mapiProvider);
            else if (QWidget* note = c.Find(IDC_OPT_MAPI_NOTE))
                note->hide();
        }
        break;
    case IDD_OPTIONS_REPORTS:
        // The font and size ids are reached by adding i, so each group of three must stay
        // consecutive and in the order of fontFace and fontSizeIndex.
        for (int i = 0; i < 3; ++i) {
            auto* faces = c.Get<QComboBox>(IDC_OPT_LIST_FONT + i);
            if (!save) {
                // The families are listed once per page object.
                if (faces && faces->count() == 0) {
                    QStringList families = QFontDatabase::families();
                    families.sort(Qt::CaseInsensitive);
                    for (const QString& family : families)
                        if (!family.isEmpty())
                            faces->addItem(family);
                }
                // Needs the families listed above, as SelectFace looks for the printing font among
                // them.
                SelectFace(faces, v.fontFace[i]);
            } else {
                v.fontFace[i] = ChosenFace(faces);
            }
            dx.Index(IDC_OPT_LIST_FONT_SIZE + i, v.fontSizeIndex[i]);
        }
        break;
    case IDD_OPTIONS_IMPORT_MAIL:
        dx.Check(IDC_OPT_POP3_ENABLE, v.importOn);
        dx.Text(IDC_OPT_POP3_HOST, v.pop3Host, 63);
        dx.Text(IDC_OPT_POP3_ACCOUNT, v.pop3Account, 63);
        dx.Index(IDC_OPT_POP3_INTERVAL, v.mailCheckIndex);
        dx.Check(IDC_OPT_POP3_ACKNOWLEDGE, v.acknowledgeMail);
        dx.Check(IDC_OPT_POP3_SEQUENCE, v.mailSequenceIntoReference);
        // Handled like the MAPI password: a placeholder when filling, the typed text when saving.
        if (auto* edit = c.Get<QLineEdit>(IDC_OPT_POP3_PASSWORD)) {
            if (save) {
                v.pop3PasswordTyped = edit->text().toStdString();
            } else {
                edit->clear();
                edit->setPlaceholderText(v.pop3PasswordStored ? QString::fromUtf8(kUnchangedPassword) : QString());
            }
        }
        break;
    case IDD_OPTIONS_USER:
        dx.Check(IDC_OPT_USER_SOUND, v.playSound);
        dx.Check(IDC_OPT_USER_DIALOG, v.showDialog);
        dx.Radio(IDC_OPT_USER_OPENS_EDIT, v.doubleClickIndex);
        dx.Radio(IDC_OPT_USER_FIRST_LAST, v.nameOrderIndex);
        dx.Check(IDC_OPT_NOTIFY_ASSIGNED, v.notifyAssigned);
        dx.Check(IDC_OPT_NOTIFY_ANY_CHANGE, v.notifyAnyChange);
        dx.Check(IDC_OPT_NOTIFY_NEW, v.notifyNew);
        dx.Check(IDC_OPT_NOTIFY_NOT_OWN, v.notifyNotOwn);
        dx.Check(IDC_OPT_NOTIFY_ONLY_ASSIGNED, v.notifyOnlyAssigned);
        if (auto* filters = c.Get<QComboBox>(IDC_OPT_USER_FILTER)) {
            if (!save) {
                // Emptied on each filling, so that deleted filters disappear and none is listed
                // twice.
                filters->clear();
                filters->addItem(QStringLiteral("Not Filtered"), QVariant::fromValue<uint32_t>(0));
                CUser* user = m_doc ? m_doc->GetCurrentUser() : nullptr;
                CDBRecordList* table = m_doc ? m_doc->GetFilterTable() : nullptr;
                // Records count from 1, so the loop includes GetCount: a table of 3 is read at 1,
                // 2 and 3. A null table ends it at once and leaves just "Not Filtered".
                for (uint32_t i = 1; table && i <= table->GetCount(); ++i) {
                    auto* filter = dynamic_cast<CSharedRecord*>(table->RecordAt(i));
                    if (!filter || filter->IsDeleted())
                        continue;
                    // Ownership is checked against the current user; with nobody logged in, no
                    // private filter gets through.
                    std::string share;
                    filter->GetShareText(share);
                    // Another user's private filter is not offered.
                    if (share == "Private" && (!user || filter->GetOwnerId() != user->GetId()))
                        continue;
                    filters->addItem(QString::fromStdString(filter->GetName()),
                                     QVariant::fromValue<uint32_t>(filter->GetId()));
                }
                // A stored filter that is no longer offered selects nothing and is saved as 0, the
                // same id as "Not Filtered".
                SelectById(filters, v.mailFilterId);
            } else {
                v.mailFilterId = SelectedId(filters);
            }
        }
        break;
    case IDD_OPTIONS_PROJECT:
        dx.Radio(IDC_OPT_PROJECT_OPENS_EDIT, v.doubleClickIndex);
        dx.Radio(IDC_OPT_PROJECT_FIRST_LAST, v.nameOrderIndex);
        break;
    case IDD_OPTIONS_ASSIGN: {
        // The radios work on local copies so that an unknown rule can be shown as no choice: a
        // rule of 2 gives the third button, while 5 gives -1.
        int first = v.newDefectRule == 0 ? 0 : v.newDefectRule == 1 ? 1 : v.newDefectRule == 2 ? 2 : -1;
        // The after-event buttons in template order (unassigned, keep,
        // to enterer, to user) stand for rules 0, 1, 2, 3.
        int second = v.afterEventRule >= 0 && v.afterEventRule <= 3 ? v.afterEventRule : -1;
        dx.Radio(IDC_OPT_NEW_UNASSIGNED, first);
        dx.Radio(IDC_OPT_AFTER_UNASSIGNED, second);
        // The rules are stored after dx.Radio has put the chosen buttons into the two locals. The
        // assignees are saved whichever rule is chosen, so a user picked in a disabled combo is
        // kept.
        if (save) {
            v.newDefectRule = first;
            v.afterEventRule = second;
            v.newDefectAssignee = SelectedId(c.Get<QComboBox>(IDC_OPT_NEW_USER));
            v.afterEventAssignee = SelectedId(c.Get<QComboBox>(IDC_OPT_AFTER_USER));
        } else {
            // Both combos offer the same people, and just the selected entry differs between them.
            for (int id : {IDC_OPT_NEW_USER, IDC_OPT_AFTER_USER}) {
                auto* users = c.Get<QComboBox>(id);
                if (!users)
                    continue;
                users->clear();
                CUserTable* persons = m_doc ? m_doc->GetUserTable() : nullptr;
                // Also counted from 1; a null table leaves the combo empty.
                for (uint32_t i = 1; persons && i <= persons->GetCount(); ++i) {
                    auto* person = dynamic_cast<CUser*>(persons->RecordAt(i));
                    // Deleted users and customers are not offered as assignees.
                    if (!person || person->IsDeleted() || person->IsCustomer())
                        continue;
                    std::string name;
                    person->GetName(name);
                    users->addItem(QString::fromStdString(name), QVariant::fromValue<uint32_t>(person->GetId()));
                }
                SelectById(users, id == IDC_OPT_NEW_USER ? v.newDefectAssignee : v.afterEventAssignee);
            }
        }
        break;
    }
    case IDD_OPTIONS_PELLMAR:
        dx.Index(IDC_OPT_PELLMAR_INTERVAL, v.pellmarCheckIndex);
        // The folder controls are labels that OnControl writes to, so a newly chosen folder enters
        // the values here, when the page is saved.
        dx.Text(IDC_OPT_PELLMAR_SOURCE, v.pellmarSource);
        dx.Index(IDC_OPT_PELLMAR_AFTER, v.afterImportIndex);
        dx.Text(IDC_OPT_PELLMAR_DESTINATION, v.pellmarDestination);
        dx.Check(IDC_OPT_PELLMAR_ACKNOWLEDGE, v.ackPellmar);
        dx.Check(IDC_OPT_PELLMAR_SEQUENCE, v.pellmarSequenceIntoReference);
        break;
    default: break;
    }
    // Take uses this to stop on a bad entry; Fill ignores it.
    return !dx.Failed();
}

// Works from the state of the buttons and not from m_values, so it follows clicks that have not
// been saved yet.
void COptionsSheet::UpdateEnabling(PageState& page)
{
    const CControlSet& c = page.controls;
    // A missing button counts as unchecked, which disables whatever depends on it.
    auto checked = [&c](int id) {
        auto* box = c.Get<QAbstractButton>(id);
        return box && box->isChecked();
    };
    switch (page.templateId) {
    case IDD_OPTIONS_MAIL:
        Enable(c, {IDC_OPT_MAPI_PROFILE, IDC_OPT_MAPI_PASSWORD, IDC_OPT_MAPI_PROFILE_CAPTION, IDC_OPT_MAPI_PASSWORD_CAPTION}, checked(IDC_OPT_MAPI_ENABLE));
        Enable(c, {IDC_OPT_SMTP_HOST, IDC_OPT_SMTP_HOST_CAPTION}, checked(IDC_OPT_SMTP_ENABLE));
        break;
    case IDD_OPTIONS_IMPORT_MAIL: Enable(c, {IDC_OPT_POP3_HOST, IDC_OPT_POP3_ACCOUNT, IDC_OPT_POP3_PASSWORD, IDC_OPT_POP3_HOST_CAPTION, IDC_OPT_POP3_ACCOUNT_CAPTION, IDC_OPT_POP3_PASSWORD_CAPTION}, checked(IDC_OPT_POP3_ENABLE)); break;
    case IDD_OPTIONS_ASSIGN:
        // Each user combo is usable just while its own "to user" button is chosen.
        Enable(c, {IDC_OPT_NEW_USER}, checked(IDC_OPT_NEW_TO_USER));
        Enable(c, {IDC_OPT_AFTER_USER}, checked(IDC_OPT_AFTER_TO_USER));
        break;
    default: break;
    }
}

// Receives the notifications of the controls on all pages. The folder buttons are handled first
// and return early, since they change no enabling.
void COptionsSheet::OnControl(PageState& page, int id)
{
    if (page.templateId == IDD_OPTIONS_PELLMAR && (id == IDC_OPT_PELLMAR_SET_SOURCE || id == IDC_OPT_PELLMAR_SET_DESTINATION)) {
        auto* label = page.controls.Get<QLabel>(id == IDC_OPT_PELLMAR_SET_SOURCE ? IDC_OPT_PELLMAR_SOURCE : IDC_OPT_PELLMAR_DESTINATION);
        const QString start = label ? label->text() : QString();
        const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Choose Directory"), start);
        // The path is empty when the user cancels, and the label then keeps its folder.
        if (!chosen.isEmpty() && label) {
            // The root folder is "/"; others lose a trailing separator.
            QString folder = chosen;
            // "/data/in/" becomes "/data/in", while "/" stays, because the size test stops at one
            // character.
            while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
                folder.chop(1);
            label->setText(folder);
        }
        return;
    }
    // Runs for any other control, which is cheap enough to need no list of the buttons that
    // matter.
    UpdateEnabling(page);
    // Ticking the box offers the profiles at once, without waiting for the sheet to be reopened;
    // unticking it hides a note left by a failed load.
    if (page.templateId == IDD_OPTIONS_MAIL && id == IDC_OPT_MAPI_ENABLE) {
        auto* mapi = page.controls.Get<QAbstractButton>(IDC_OPT_MAPI_ENABLE);
        if (mapi && mapi->isChecked())
            OfferMapiProfiles(page.controls, m_values.mapiProvider);
        else if (auto* note = page.controls.Get<QLabel>(IDC_OPT_MAPI_NOTE))
            note->hide();
    }
}

// ---- Attachment Settings

CAttachmentPrefsDlg::CAttachmentPrefsDlg(CAttachmentSettingsLogic& logic, QWidget* parent)
    : CTemplateDialog(IDD_ATTACHMENT_SETTINGS, parent), m_logic(logic)
{
}

bool CAttachmentPrefsDlg::OnInitDialog()
{
    CTemplateDialog::OnInitDialog();
    // Choice 1 keeps the attachments in a folder, and 0 keeps them in the project.
    const bool folder = m_logic.m_choice == 1;
    for (int id : {IDC_ATTACH_FOLDER, IDC_ATTACH_FOLDER_CAPTION, IDC_ATTACH_FOLDER_NOTE})
        if (QWidget* w = GetDlgItem(id))
            w->setEnabled(folder);
    // The opening note is the same for both choices; OnStorageChoice replaces it with the text for
    // the chosen button.
    if (auto* note = Controls().Get<QLabel>(IDC_ATTACH_NOTE))
        note->setText(QString::fromStdString(TableText(1005)));
    return true;
}

void CAttachmentPrefsDlg::DoDataExchange(CDataExchange& dx)
{
    // Must come first: when saving, it sets the m_choice that the condition below tests.
    dx.Radio(IDC_ATTACH_IN_PROJECT, m_logic.m_choice);
    // The disabled box of the project-file choice keeps the folder that
    // the folder files are in.
    if (!dx.IsSaving() || m_logic.m_choice == 1)
        dx.Text(IDC_ATTACH_FOLDER, m_logic.m_folder);
}

// The two storage buttons matter here on a click alone; other notifications from them are ignored.
void CAttachmentPrefsDlg::OnControl(int id, int code)
{
    if ((id == IDC_ATTACH_IN_PROJECT || id == IDC_ATTACH_IN_FOLDER) && code == kNotifyClicked)
        OnStorageChoice();
}

// Reads the button and not m_choice, which still holds the old choice until the next saving
// exchange. The logic is asked for a note but its members stay as they are.
void CAttachmentPrefsDlg::OnStorageChoice()
{
    auto* project = Controls().Get<QAbstractButton>(IDC_ATTACH_IN_PROJECT);
    const int choice = project && project->isChecked() ? 0 : 1;
    for (int id : {IDC_ATTACH_FOLDER, IDC_ATTACH_FOLDER_CAPTION, IDC_ATTACH_FOLDER_NOTE})
        if (QWidget* w = GetDlgItem(id))
            w->setEnabled(choice == 1);
    if (auto* note = Controls().Get<QLabel>(IDC_ATTACH_NOTE))
        note->setText(QString::fromStdString(TableText(m_logic.NoteFor(choice))));
}

// Checks the choice and folder as they stand in the controls, before the base class goes on with
// OK. When CheckFolder refuses, the base is not called, so the dialog stays open with the folder
// selected for retyping.
void CAttachmentPrefsDlg::OnOK()
{
    auto* project = Controls().Get<QAbstractButton>(IDC_ATTACH_IN_PROJECT);
    const int choice = project && project->isChecked() ? 0 : 1;
    auto* edit = Controls().Get<QLineEdit>(IDC_ATTACH_FOLDER);
    const std::string folder = edit ? edit->text().toStdString() : std::string();
    if (!m_logic.CheckFolder(choice, folder)) {
        if (edit) {
            edit->setFocus();
            edit->selectAll();
        }
        return;
    }
    CTemplateDialog::OnOK();
}

// ---- the service

namespace {
// A dialog that was not built gives -1 and a refused OnInitDialog gives IDC_CANCEL; callers that
// test for IDC_OK treat both as a cancel.
int RunDialog(CTemplateDialog& dlg)
{
    if (!dlg.IsBuilt())
        return -1;
    if (!dlg.OnInitDialog())
        return IDC_CANCEL;
    dlg.adjustSize();
    CenterWindowInMDIClient(&dlg);
    return dlg.exec();
}
}  // namespace

// The array must hold three flags. They and the next number are changed after OK alone.
bool CQtDocumentCommandDialogs::RunDefectNumbering(int flags[3], uint32_t& next)
{
    CDefectNumberingDlg dlg;
    dlg.m_flag1 = flags[0];
    dlg.m_flag2 = flags[1];
    dlg.m_flag3 = flags[2];
    dlg.m_nextNumber = next;
    if (RunDialog(dlg) != IDC_OK)
        return false;
    flags[0] = dlg.m_flag1;
    flags[1] = dlg.m_flag2;
    flags[2] = dlg.m_flag3;
    next = dlg.m_nextNumber;
    return true;
}

// The number goes in as the dialog's starting value and is replaced after OK.
bool CQtDocumentCommandDialogs::RunGoToDefect(int& number)
{
    CGoToDefectDlg dlg;
    dlg.m_defectNumber = number;
    if (RunDialog(dlg) != IDC_OK)
        return false;
    number = dlg.m_defectNumber;
    return true;
}

bool CQtDocumentCommandDialogs::RunFindDefects(FindRequest& request)
{
    CFindDefectsDlg dlg;
    dlg.m_searchText = request.text;
    // The request counts field and action from 1 and the dialog from 0, so field 3 is shown as
    // index 2 and comes back as 3. If nothing is selected, the negative index comes back as 1, the
    // first entry.
    dlg.m_field = request.field - 1;
    dlg.m_action = request.action - 1;
    if (RunDialog(dlg) != IDC_OK)
        return false;
    request.text = dlg.m_searchText;
    request.field = dlg.m_field < 0 ? 1 : dlg.m_field + 1;
    request.action = dlg.m_action < 0 ? 1 : dlg.m_action + 1;
    return true;
}

// Nothing is copied back here, because the dialog's exchange writes straight into the logic
// object.
bool CQtDocumentCommandDialogs::RunAttachmentSettings(CAttachmentSettingsLogic& logic)
{
    CAttachmentPrefsDlg dlg(logic);
    return RunDialog(dlg) == IDC_OK;
}

void CQtDocumentCommandDialogs::RunMergeRecords(CDBDoc& doc)
{
    CMergeRecordsDlg dlg;
    // The dialog needs the document's engine before it runs. Its result is dropped, as there is
    // nothing to hand back to the caller.
    dlg.m_target = doc.GetEngine();
    RunDialog(dlg);
}

/*
 * Asks for the range, filter, product and format of release notes, then shows the text in a window
 * or saves it to a file. CreateReleaseNotes runs the whole course: it fetches the settings shared
 * by the run, lets the dialog edit them, and acts on the dialog's result. The dialog writes to
 * those settings only when it is left by OK or Preview, so cancelling leaves them as they were.
 * The text is generated in memory in both cases, and the file is asked for only after the dialog
 * has closed.
 */
#include "ui/reports/ReleaseNotesDlg.h"

#include <QAbstractButton>
#include <QLineEdit>

#include "app/DBDoc.h"
#include "foundation/Utf8.h"
#include "model/DocBase.h"
#include "model/User.h"
#include "platform/File.h"
#include "store/DBRecordList.h"
#include "platform/FileDialogs.h"
#include "platform/UserInterface.h"
#include "resources/DialogIds.h"
#include "ui/framework/RecordCombo.h"
#include "ui/reports/ReportPane.h"
#include "ui/reports/TextViewFrame.h"

namespace {

// Does nothing when the widget is missing or is not a line edit; the three helpers below tolerate
// that too.
void SetEditText(QWidget* widget, const std::string& text)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(QString::fromStdString(text));
}

std::string EditText(QWidget* widget)
{
    auto* edit = qobject_cast<QLineEdit*>(widget);
    // Text is cut to kTextMax on its way into the settings, and a missing field reads as empty.
    return edit ? Utf8Cut(edit->text().toStdString(), ReleaseNotesSettings::kTextMax) : std::string();
}

void SetChecked(QWidget* widget, bool on)
{
    if (auto* box = qobject_cast<QAbstractButton*>(widget))
        box->setChecked(on);
}

bool IsChecked(QWidget* widget)
{
    auto* box = qobject_cast<QAbstractButton*>(widget);
    return box && box->isChecked();
}

}  // namespace

CReleaseNotesDlg::CReleaseNotesDlg(QWidget* parent) : CTemplateDialog(IDD_RELEASE_NOTES, parent)
{
    // Without a built template both combos stay null, which is why later code checks them.
    if (!IsBuilt())
        return;
    m_filter = NewFilterCombo();
    ReplaceControl(EditableControls(), IDC_RN_FILTER, m_filter);
    m_product = new CRecordCombo;
    ReplaceControl(EditableControls(), IDC_RN_PRODUCT, m_product);
}

// Must be called before the dialog runs, or OnInitDialog fails. Only pointers are kept, so both
// objects have to outlive the dialog.
void CReleaseNotesDlg::SetSettings(CDBDoc& doc, ReleaseNotesSettings& settings, bool canSelect)
{
    m_doc = &doc;
    m_settings = &settings;
    m_canSelect = canSelect;
}

bool CReleaseNotesDlg::OnInitDialog()
{
    if (!m_doc || !m_settings)
        return false;
    const ReleaseNotesSettings& s = *m_settings;
    SetEditText(GetDlgItem(IDC_RN_FROM), s.fromVersion);
    SetEditText(GetDlgItem(IDC_RN_THROUGH), s.throughVersion);
    SetEditText(GetDlgItem(IDC_RN_PREFIX), s.prefix);
    if (m_filter) {
        FillFilterCombo(*m_filter, m_doc);
        m_filter->SelectById(s.filterId);
    }
    if (m_product) {
        if (CDBRecordList* products = m_doc->GetTable(kKindProduct))
            m_product->Fill(products, true, "All Products");
        m_product->setCurrentIndex(0);
        m_product->SelectById(s.productId);
    }
    QWidget* only = GetDlgItem(IDC_RN_ONLY_SELECTED);
    if (only)
        only->setEnabled(m_canSelect);
    // Without a selection the box is shown unticked even if the setting was on, and leaving by OK
    // or Preview then stores it as off.
    SetChecked(only, m_canSelect && s.onlySelected);
    SetChecked(GetDlgItem(IDC_RN_NEWEST_FIRST), s.newestFirst);
    SetChecked(GetDlgItem(IDC_RN_BLANK_LINE), s.blankLine);
    return true;
}

void CReleaseNotesDlg::StoreControls()
{
    if (!m_settings)
        return;
    ReleaseNotesSettings& s = *m_settings;
    s.fromVersion = EditText(GetDlgItem(IDC_RN_FROM));
    s.throughVersion = EditText(GetDlgItem(IDC_RN_THROUGH));
    s.prefix = EditText(GetDlgItem(IDC_RN_PREFIX));
    s.filterId = m_filter ? m_filter->GetSelectedId() : 0;
    s.productId = m_product ? m_product->GetSelectedId() : 0;
    s.onlySelected = IsChecked(GetDlgItem(IDC_RN_ONLY_SELECTED));
    s.newestFirst = IsChecked(GetDlgItem(IDC_RN_NEWEST_FIRST));
    s.blankLine = IsChecked(GetDlgItem(IDC_RN_BLANK_LINE));
}

void CReleaseNotesDlg::OnOK()
{
    // The settings must be stored before the dialog ends, because the caller reads them right
    // after DoModal.
    StoreControls();
    EndDialog(kReleaseNotesCreateAndSave);
}

void CReleaseNotesDlg::OnControl(int id, int code)
{
    if (id == IDC_RN_PREVIEW && code == kNotifyClicked) {
        StoreControls();
        EndDialog(kReleaseNotesPreview);
    }
}

std::optional<std::string> AskReleaseNotesFile()
{
    FileDialogRequest request;
    request.title = "Save release notes as:";
    request.defaultExtension = "TXT";
    request.proposedName = "Untitled";
    request.filters = {{"Text Files (*.txt)", "*.TXT"}};
    request.confirmOverwrite = true;
    return FileDialogs().AskSaveFileName(request);
}

void CreateReleaseNotes(CDBDoc& doc, const std::vector<CDBRecord*>* selected, QWidget* parent)
{
    const CUser* user = doc.GetCurrentUser();
    // Without a current user the id is 0.
    const uint32_t userId = user ? user->GetId() : 0;
    // A reference, not a copy: what the dialog stores is what the generator reads below, and it
    // stays for the next time.
    ReleaseNotesSettings& settings = ReleaseNotesSettingsOfRun();
    settings.UseForProject(doc.GetProjectPath());
    // A null list and an empty one both count as no selection.
    const bool canSelect = selected && !selected->empty();

    CReleaseNotesDlg dialog(parent);
    dialog.SetSettings(doc, settings, canSelect);
    const int result = dialog.DoModal();
    // Worked out after the dialog, since onlySelected may just have changed.
    const std::vector<CDBRecord*>* source = canSelect && settings.onlySelected ? selected : nullptr;
    if (result == kReleaseNotesPreview) {
        CMemFile text;
        GenerateReleaseNotes(doc, settings, text, userId, source);
        ShowReleaseNotes(doc, text);
        return;
    }
    if (result != kReleaseNotesCreateAndSave)
        return;
    const std::optional<std::string> path = AskReleaseNotesFile();
    // Giving up here writes no file, but the settings chosen in the dialog are kept.
    if (!path)
        return;
    std::string failure;
    try {
        CMemFile text;
        // The whole text is made before the file is created, so a failure in generating it leaves
        // no half-written file.
        GenerateReleaseNotes(doc, settings, text, userId, source);
        CDiskFile file(*path, CDiskFile::create);
        file.WriteAt(0, text.Data(), text.Bytes().size());
        file.Close();
    } catch (const CFileException& e) {
        // The message is only put together here and is shown once, after the file and the text
        // have been released.
        failure = "The release notes could not be saved as \"" + *path + "\": " + e.what();
    } catch (const std::bad_alloc&) {
        failure = "The release notes could not be saved as \"" + *path + "\": not enough memory.";
    }
    if (!failure.empty())
        UI().MessageBox(failure, MsgIcon::exclamation, MsgButtons::ok);
}

CTextViewFrame* ShowReleaseNotes(CDBDoc& doc, CFile& file)
{
    CTextViewFrame* frame = OpenTextView("Release Notes", file);
    // The frame can be null, and the caller then gets null. Otherwise it is tied to the document
    // the notes came from.
    if (frame)
        frame->HoldProjectCopy(doc);
    return frame;
}

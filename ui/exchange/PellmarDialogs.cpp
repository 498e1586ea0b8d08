/*
 * Edits the settings kept in a Pellmar executable and, apart from that, starts the import of
 * Pellmar files. The dialog loads the executable into m_tool and changes the name lists there at
 * once, while the three texts are collected when the user presses OK. One list widget and one
 * check box serve all the name lists, with m_shown telling which is in view. The box must
 * therefore be stored before ShowList fills it again from the settings.
 */
#include "ui/exchange/PellmarDialogs.h"

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "exchange/PellmarImport.h"
#include "foundation/Strings.h"
#include "platform/FileDialogs.h"
#include "platform/StringTable.h"
#include "platform/UserInterface.h"
#include "resources/DialogIds.h"
#include "ui/editors/ListItemDialog.h"

namespace {

// The caption of the check box is looked up at this number plus the list's index, so list 2 uses
// string 25002.
constexpr uint16_t kCustomCaptionBase = 25000;

}  // namespace

CCustomizePellmarDlg::CCustomizePellmarDlg(QWidget* parent) : CTemplateDialog(IDD_CUSTOMIZE_PELLMAR, parent) {}

// Sets up dragging in the name list and then disables the editing controls, since no executable is
// loaded yet. The button that chooses the file is not among them and stays usable.
bool CCustomizePellmarDlg::OnInitDialog()
{
    CTemplateDialog::OnInitDialog();
    if (auto* list = Controls().Get<QListWidget>(IDC_CUSTOMIZE_NAMES)) {
        // Rows are put in order by dragging them.
        list->setDragDropMode(QAbstractItemView::InternalMove);
        list->setMinimumSize(300, 160);
        // The model sends rowsMoved after the move is done, so TakeListOrder already finds the new
        // order in the widget.
        connect(list->model(), &QAbstractItemModel::rowsMoved, this, [this] { TakeListOrder(); });
    }
    if (auto* instructions = Controls().Get<QPlainTextEdit>(IDC_CUSTOMIZE_INSTRUCTIONS))
        instructions->setMinimumHeight(80);
    EnableControls();
    return true;
}

// Runs after a load, a change of list and a change of selection, and works out the states afresh
// from m_tool, the selected row and the document.
void CCustomizePellmarDlg::EnableControls()
{
    const bool loaded = m_tool.IsLoaded();
    for (int id : {IDC_CUSTOMIZE_LIST_KIND, IDC_CUSTOMIZE_NAMES, IDC_CUSTOMIZE_ADD, IDC_CUSTOMIZE_USE_PROJECT,
                   IDC_CUSTOMIZE_CUSTOM, IDC_CUSTOMIZE_TITLE, IDC_CUSTOMIZE_PREFIX, IDC_CUSTOMIZE_INSTRUCTIONS, IDC_OK})
        if (QWidget* w = GetDlgItem(id))
            w->setEnabled(loaded);
    const bool selected = loaded && SelectedRow() >= 0;
    for (int id : {IDC_CUSTOMIZE_EDIT, IDC_CUSTOMIZE_DELETE})
        if (QWidget* w = GetDlgItem(id))
            w->setEnabled(selected);
    // Must follow the first loop, which has enabled this button for a loaded tool alone; taking
    // names from a project needs a document as well.
    if (GetDlgItem(IDC_CUSTOMIZE_USE_PROJECT))
        GetDlgItem(IDC_CUSTOMIZE_USE_PROJECT)->setEnabled(loaded && m_doc != nullptr);
}

// Gives -1 when nothing is selected, which callers must test before using the row as an index.
int CCustomizePellmarDlg::SelectedRow() const
{
    auto* list = Controls().Get<QListWidget>(IDC_CUSTOMIZE_NAMES);
    if (!list || list->selectedItems().isEmpty())
        return -1;
    return list->row(list->selectedItems().first());
}

// Fills the controls from the executable's settings and starts with list 0. When the load fails it
// returns false before touching a control.
bool CCustomizePellmarDlg::LoadFromExecutable(const std::string& path)
{
    if (!m_tool.Load(path))
        return false;
    const CPellmarToolSettings& s = m_tool.Settings();
    if (auto* label = Controls().Get<QLabel>(IDC_CUSTOMIZE_PATH))
        label->setText(QString::fromStdString(m_tool.GetPath()));
    if (auto* title = Controls().Get<QLineEdit>(IDC_CUSTOMIZE_TITLE))
        title->setText(QString::fromStdString(StoredToEditText(s.title)));
    if (auto* prefix = Controls().Get<QLineEdit>(IDC_CUSTOMIZE_PREFIX))
        prefix->setText(QString::fromStdString(StoredToEditText(s.prefix)));
    if (auto* instructions = Controls().Get<QPlainTextEdit>(IDC_CUSTOMIZE_INSTRUCTIONS))
        instructions->setPlainText(QString::fromStdString(StoredToEditText(s.instructions)));
    if (auto* chooser = Controls().Get<QComboBox>(IDC_CUSTOMIZE_LIST_KIND))
        chooser->setCurrentIndex(0);
    // Called directly because setting the chooser to 0 signals nothing when it stands at 0
    // already.
    ShowList(0);
    return true;
}

// Makes index the list in view and fills the names and the check box from the settings. An index
// out of range, such as the -1 of a chooser without a selection, changes nothing.
void CCustomizePellmarDlg::ShowList(int index)
{
    if (index < 0 || index >= kPellmarListCount)
        return;
    m_shown = index;
    if (auto* list = Controls().Get<QListWidget>(IDC_CUSTOMIZE_NAMES)) {
        // Clearing the list would otherwise report selection changes in the middle of refilling.
        // The buttons are brought up to date once, by EnableControls at the end.
        QSignalBlocker quiet(list);
        list->clear();
        for (const std::string& name : m_tool.Names(index))
            list->addItem(QString::fromStdString(name));
    }
    if (auto* box = Controls().Get<QCheckBox>(IDC_CUSTOMIZE_CUSTOM)) {
        // When the table has no such string, the previous caption stays.
        if (const char* caption = FindTableString(kCustomCaptionBase + uint32_t(index)))
            box->setText(QString::fromUtf8(caption));
        box->setChecked(m_tool.Settings().custom[index] != 0);
    }
    EnableControls();
}

// Saves the check box for the list in view. If list 0 is ticked and the user picks list 1,
// custom[0] becomes 1 here before ShowList sets the box from custom[1]; in the reverse order the
// tick would land in the wrong list.
void CCustomizePellmarDlg::StoreShownFlag()
{
    if (auto* box = Controls().Get<QCheckBox>(IDC_CUSTOMIZE_CUSTOM))
        m_tool.Settings().custom[m_shown] = box->isChecked() ? 1 : 0;
}

// Rebuilds the names of the list in view from the widget's rows, so the widget must be showing
// list m_shown in full when this runs.
void CCustomizePellmarDlg::TakeListOrder()
{
    auto* list = Controls().Get<QListWidget>(IDC_CUSTOMIZE_NAMES);
    if (!list)
        return;
    std::vector<std::string>& names = m_tool.Settings().names[m_shown];
    names.clear();
    for (int i = 0; i < list->count(); ++i)
        names.push_back(list->item(i)->text().toStdString());
}

// name is both the text offered and the result; on cancel it keeps its value and the function
// returns false.
bool CCustomizePellmarDlg::AskName(const std::string& caption, std::string& name)
{
    CListItemDlg box(caption, name, this);
    box.SetMaxLength(int(kPellmarNameMax));
    if (box.DoModal() != IDOK)
        return false;
    name = box.m_name;
    return true;
}

// Handles the dialog's notifications by control and code. Changes to the names go through m_tool
// first, and the list is refilled when m_tool accepted them, so the widget shows what the settings
// hold.
void CCustomizePellmarDlg::OnControl(int id, int code)
{
    if (id == IDC_CUSTOMIZE_SET_FILE && code == kNotifyClicked) {
        FileDialogRequest request;
        request.title = "Open Pellmar Application";
        request.filters = {{"Executables (*.exe)", "*.exe"}, {"All Files (*.*)", "*"}};
        if (const auto path = FileDialogs().AskOpenFileName(request))
            LoadFromExecutable(*path);
    } else if (id == IDC_CUSTOMIZE_LIST_KIND && code == kNotifySelChange) {
        // Has to come before ShowList, which moves m_shown to the newly chosen list.
        StoreShownFlag();
        if (auto* chooser = Controls().Get<QComboBox>(IDC_CUSTOMIZE_LIST_KIND))
            ShowList(chooser->currentIndex());
    } else if (id == IDC_CUSTOMIZE_NAMES && code == kNotifySelChange) {
        EnableControls();
    } else if ((id == IDC_CUSTOMIZE_ADD && code == kNotifyClicked)) {
        std::string name;
        if (AskName(std::string("Add ") + PellmarListName(m_shown), name) && m_tool.AddName(m_shown, name)) {
            // ShowList sets the check box from the settings, so a tick made since the last store
            // would be lost without this.
            StoreShownFlag();
            ShowList(m_shown);
        }
    } else if ((id == IDC_CUSTOMIZE_EDIT && code == kNotifyClicked) || (id == IDC_CUSTOMIZE_NAMES && code == kNotifyDoubleClick)) {
        const int row = SelectedRow();
        // A double click can arrive with no row selected, and -1 must not reach the index below.
        if (row < 0)
            return;
        // A copy, so the stored name changes through EditName and not while the user is typing.
        std::string name = m_tool.Names(m_shown)[size_t(row)];
        if (AskName(std::string("Edit ") + PellmarListName(m_shown), name) &&
            m_tool.EditName(m_shown, size_t(row), name)) {
            StoreShownFlag();
            ShowList(m_shown);
        }
    } else if (id == IDC_CUSTOMIZE_DELETE && code == kNotifyClicked) {
        const int row = SelectedRow();
        if (row >= 0 && m_tool.DeleteName(m_shown, size_t(row))) {
            StoreShownFlag();
            ShowList(m_shown);
        }
    } else if (id == IDC_CUSTOMIZE_USE_PROJECT && code == kNotifyClicked && m_doc) {
        StoreShownFlag();
        m_tool.UseProjectNames(*m_doc);
        // Refilling the list in view is enough; the others are read from m_tool when they are
        // chosen.
        ShowList(m_shown);
    }
}

// Gathers what is still just in the controls, the check box and the three texts, into m_tool
// before asking whether to save. Without a loaded executable it does nothing and the dialog stays
// open.
void CCustomizePellmarDlg::OnOK()
{
    if (!m_tool.IsLoaded())
        return;
    StoreShownFlag();
    std::string title, prefix, instructions;
    if (auto* w = Controls().Get<QLineEdit>(IDC_CUSTOMIZE_TITLE))
        title = w->text().toStdString();
    if (auto* w = Controls().Get<QLineEdit>(IDC_CUSTOMIZE_PREFIX))
        prefix = w->text().toStdString();
    if (auto* w = Controls().Get<QPlainTextEdit>(IDC_CUSTOMIZE_INSTRUCTIONS))
        instructions = w->toPlainText().toStdString();
    m_tool.SetTexts(title, prefix, instructions);
    if (UI().AskOkCancel("Orvantile will now copy your settings to the Pellmar application. If you have a virus "
                         "checker installed, it might complain.",
                         MsgIcon::question)) {
        // A save that did nothing keeps the dialog, so that names can be removed.
        if (!m_tool.Save())
            return;
    }
    EndDialog(IDOK);
}

void RunCustomizePellmar(CDBDoc& doc)
{
    CCustomizePellmarDlg dialog;
    // Set before the dialog runs, because the button for project names is enabled only with a
    // document.
    dialog.SetDocument(&doc);
    dialog.DoModal();
}

// Returns 0 when the user cancels, otherwise the result of the import for the one chosen file.
uint32_t RunLoadPellmarFiles(CDBDoc& doc)
{
    FileDialogRequest request;
    request.title = "Load Pellmar Files";
    request.filters = {{"Pellmar Files (*.plm)", "*.plm"}, {"All Files (*.*)", "*"}};
    request.defaultExtension = "plm";
    const auto path = FileDialogs().AskOpenFileName(request);
    if (!path)
        return 0;
    return ImportPellmarFiles(doc, {*path});
}

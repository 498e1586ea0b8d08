/*
 * Lets the user pick a text file, look through its records beside the field mapping, and start the
 * import. Opening a file copies the reading options into the mapping that RunImportMapping
 * returns, counts the records into a table of start offsets, looks for headings and shows the
 * first record to be imported. Later steps read single records through that table, so a changed
 * delimiter or quoting needs a recount before the next preview. The rows are edited in the
 * dialog's own copy and go back to the shared mapping when a template is saved or the import
 * starts.
 */
#include "ui/exchange/ImportDialog.h"

#include "exchange/DelimitedImport.h"
#include "exchange/DelimitedReader.h"
#include "exchange/FieldList.h"
#include "foundation/Utf8.h"
#include "platform/FileDialogs.h"
#include "platform/FileSystem.h"
#include "platform/UserInterface.h"
#include "store/DBStatus.h"
#include "ui/exchange/FieldListTable.h"
#include "ui/framework/SmallControls.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {
constexpr uint32_t kImportHelpContext = 39;
// Longest text handed to a preview cell; the import itself reads the file anew and is not bound by
// it.
constexpr size_t kPreviewTextMax = 255;
const char kNoFileText[] = "Click Set File to select a file to import...";

FileDialogRequest TemplateRequest(const char* title, bool save)
{
    return ExchangeFileRequest(title, "itm", "Import Templates", save);
}
}  // namespace

// Builds the widgets without parents; the layouts hand them to their group boxes and to the
// dialog, which then own them. The connections come before LoadOptions, which does no harm because
// they listen to clicked, and setChecked does not emit that.
CImportDialog::CImportDialog(CDBDoc& doc, QWidget* parent) : QDialog(parent), m_doc(doc)
{
    setWindowTitle(tr("Import"));
    auto* top = new QVBoxLayout(this);

    auto* fileGroup = new QGroupBox(tr("Import File:"));
    auto* fileRow = new QHBoxLayout(fileGroup);
    m_fileLabel = new CElidedLabel;
    m_fileLabel->SetFullText(tr(kNoFileText));
    m_fileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_fileLabel->setMinimumWidth(300);
    auto* setFile = new QPushButton(tr("Set &File"));
    fileRow->addWidget(m_fileLabel, 1);
    fileRow->addWidget(setFile);
    top->addWidget(fileGroup);

    auto* options = new QGroupBox(tr("Options:"));
    auto* optionsLayout = new QVBoxLayout(options);
    // Both buttons end up with the options group as their parent, which makes them exclude each
    // other. Checking one is therefore enough to clear the other.
    auto* delimiterRow = new QHBoxLayout;
    delimiterRow->addWidget(new QLabel(tr("Delimiter:")));
    m_tab = new QRadioButton(tr("&Tab"));
    m_comma = new QRadioButton(tr("&Comma"));
    delimiterRow->addWidget(m_tab);
    delimiterRow->addWidget(m_comma);
    delimiterRow->addStretch();
    optionsLayout->addLayout(delimiterRow);
    m_ignoreFirst = new QCheckBox(tr("I&gnore first record"));
    m_quoted = new QCheckBox(tr("&Handle quoted text"));
    m_mapVt = new QCheckBox(tr("&Map vertical tab to return"));
    optionsLayout->addWidget(m_ignoreFirst);
    optionsLayout->addWidget(m_quoted);
    optionsLayout->addWidget(m_mapVt);
    top->addWidget(options);

    auto* previewRow = new QHBoxLayout;
    m_previewLabel = new QLabel(tr("Previewing record 0 of 0"));
    m_previous = new QPushButton(tr("<"));
    m_next = new QPushButton(tr(">"));
    m_previous->setToolTip(tr("Previous record (Alt+Left)"));
    m_next->setToolTip(tr("Next record (Alt+Right)"));
    m_previous->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    m_next->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
    m_previous->setEnabled(false);
    m_next->setEnabled(false);
    previewRow->addWidget(m_previewLabel, 1);
    previewRow->addWidget(m_previous);
    previewRow->addWidget(m_next);
    top->addLayout(previewRow);

    m_list = new CFieldListTable(CFieldListTable::Layout::importList);
    m_list->setMinimumHeight(m_list->RowHeight() * 14);
    top->addWidget(m_list, 1);

    auto* templates = new QGroupBox(tr("Import Templates:"));
    auto* templateRow = new QHBoxLayout(templates);
    auto* save = new QPushButton(tr("Sa&ve..."));
    auto* load = new QPushButton(tr("&Load..."));
    templateRow->addWidget(save);
    templateRow->addWidget(load);
    templateRow->addStretch();
    top->addWidget(templates);

    auto* buttons = new QDialogButtonBox;
    m_import = buttons->addButton(tr("&Import"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    m_import->setDefault(true);
    // Stays disabled until SetFile has opened a file, and is disabled again when a later file
    // cannot be opened.
    m_import->setEnabled(false);
    top->addWidget(buttons);

    connect(setFile, &QPushButton::clicked, this, &CImportDialog::OnSetFile);
    connect(m_previous, &QPushButton::clicked, this, &CImportDialog::OnPreviousRecord);
    connect(m_next, &QPushButton::clicked, this, &CImportDialog::OnNextRecord);
    // clicked reports the user's action and not a setChecked call, so MatchHeadings can tick this
    // box without running the handler again.
    connect(m_ignoreFirst, &QCheckBox::clicked, this, &CImportDialog::OnIgnoreFirstChange);
    connect(m_quoted, &QCheckBox::clicked, this, &CImportDialog::OnReadingOptionChange);
    connect(m_tab, &QRadioButton::clicked, this, &CImportDialog::OnReadingOptionChange);
    connect(m_comma, &QRadioButton::clicked, this, &CImportDialog::OnReadingOptionChange);
    connect(save, &QPushButton::clicked, this, &CImportDialog::SaveTemplate);
    connect(load, &QPushButton::clicked, this, &CImportDialog::LoadTemplate);
    connect(buttons, &QDialogButtonBox::accepted, this, &CImportDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CImportDialog::reject);

    // Needs the list and the option boxes to exist, since it writes into them.
    LoadOptions();
    setFile->setFocus();
}

// Defined here because the header just declares CDiskFile, and the unique_ptr needs the full type
// to delete it.
CImportDialog::~CImportDialog() = default;

// Copies the shared mapping into the dialog, at the start and again after a template was read. The
// list gets the address of m_rows, so dragging and ticking change that copy. A delimiter other
// than 9 shows as comma: a stored 59 would check Comma, and the next TakeReadingOptions would
// write 44.
void CImportDialog::LoadOptions()
{
    const ImportMapping& run = RunImportMapping();
    m_rows = run.rows;
    m_list->SetEntries(&m_rows);
    m_ignoreFirst->setChecked(run.options.ignoreFirst != 0);
    m_tickOfLastImport = run.options.ignoreFirst != 0;
    m_quoted->setChecked(run.options.quoted != 0);
    (run.options.delimiter == 9 ? m_tab : m_comma)->setChecked(true);
    m_mapVt->setChecked(run.options.mapVerticalTab != 0);
}

// The reverse of LoadOptions, used before a template is written and before the import. It also
// passes on how many leading records count as headings, which has no control of its own.
void CImportDialog::StoreOptions()
{
    ImportMapping& run = RunImportMapping();
    run.rows = m_rows;
    run.options.ignoreFirst = m_ignoreFirst->isChecked() ? 1 : 0;
    run.options.leftOutAsHeadings = uint16_t(m_leftOutAsHeadings);
    TakeReadingOptions();
}

// Recount and FileRecordFields take the delimiter from the shared options and not from the
// buttons, so this must run before them whenever a button has changed.
void CImportDialog::TakeReadingOptions()
{
    ImportOptions& o = RunImportMapping().options;
    o.quoted = m_quoted->isChecked() ? 1 : 0;
    o.delimiter = m_tab->isChecked() ? 9 : 44;
    o.mapVerticalTab = m_mapVt->isChecked() ? 1 : 0;
}

// Also empties the path and the record table, so a caller that still needs either must copy it
// first.
void CImportDialog::CloseFile()
{
    m_file.reset();
    m_path.clear();
    m_starts.clear();
}

// Cancelling the file dialog leaves the present file and its preview as they are.
void CImportDialog::OnSetFile()
{
    FileDialogRequest r;
    r.title = "Open";
    r.filters = {{"Text Files (*.txt)", "*.txt"},
                 {"CSV (Comma delimited) (*.csv)", "*.csv"},
                 {"All Files (*.*)", "*.*"}};
    if (const auto path = FileDialogs().AskOpenFileName(r))
        SetFile(*path);
}

// Closes the old file before trying the new one, so after a failed open no file is chosen and the
// record count is 0. The mapping rows stay in both cases.
void CImportDialog::SetFile(const std::string& path)
{
    CloseFile();
    try {
        m_file = FileSystem().Open(path, CDiskFile::readOnly);
    } catch (const CFileException&) {
        m_fileLabel->SetFullText(tr(kNoFileText));
        m_import->setEnabled(false);
        m_previous->setEnabled(false);
        m_next->setEnabled(false);
        return;
    }
    m_path = path;
    m_import->setEnabled(true);
    // The counting below reads the shared options, so the buttons' state has to be there first.
    TakeReadingOptions();
    Recount();
    // A file's first record is left out for what it holds, not because the
    // last import's was: the tick that one left goes, and comes back below
    // when the record reads as headings. One the user set here stays.
    if (!m_templateLoaded && std::exchange(m_tickOfLastImport, false) && m_ignoreFirst->isChecked()) {
        m_ignoreFirst->setChecked(false);
        m_positionalIgnoreFirst = false;
    }
    // Comes after the leftover tick is cleared, because it saves the box's state as the one to
    // return to for a file without headings. It also needs the record starts from Recount.
    MatchHeadings(true);
    m_current = 1;
    ShowPreview(m_current);
    UpdateButtons();
    m_fileLabel->SetFullText(QString::fromStdString(path));
}

// Needs an open file. Fills m_starts with the position of each record and notes the length of the
// file at that moment, which accept passes on for comparison. A read error leaves zero records and
// length 0, so the preview is empty but the file stays chosen.
void CImportDialog::Recount()
{
    const ImportOptions& o = RunImportMapping().options;
    try {
        m_previewedBytes = m_file->GetLength();
        m_starts =
            CountDelimitedRecords(*m_file, ReaderOptions{o.quoted != 0, o.mapVerticalTab != 0, char(o.delimiter)});
    } catch (const CFileException&) {
        m_starts.clear();
        m_previewedBytes = 0;
    }
}

// A box ticked by hand on a file without headings leaves out one record, hence the lower limit of
// 1. With a title row above the headings it is 2, so 5 records leave 3 to show. The upper limit
// keeps ShownCount from going below 0: a file of 1 record with 2 to leave out gives 0, not -1.
int CImportDialog::Skipped() const
{
    if (!m_ignoreFirst->isChecked() || m_starts.empty())
        return 0;
    return std::min(std::max(m_leftOutAsHeadings, 1), RecordCount());
}

// Seeks straight to the start of record n, reads that one record and splits it into cleaned
// fields. Numbers outside 1 to the record count give an empty result, which MatchHeadings relies
// on when it asks for record 0.
std::vector<std::string> CImportDialog::FileRecordFields(int n)
{
    std::vector<std::string> fields;
    if (!m_file || n < 1 || size_t(n) > m_starts.size())
        return fields;
    const ImportOptions& o = RunImportMapping().options;
    CDelimitedReader reader(*m_file, ReaderOptions{m_quoted->isChecked(), o.mapVerticalTab != 0, char(o.delimiter)});
    std::string text;
    try {
        reader.Seek(m_starts[size_t(n) - 1]);
        if (reader.Next(text) == CDelimitedReader::kEnd)
            return fields;
    } catch (const CFileException&) {
        return fields;
    }
    CDelimitedLine line;
    line.SetDelimiter(char(o.delimiter));
    line.Load(text, m_quoted->isChecked());
    std::string field;
    while (line.NextField(field))
        fields.push_back(CleanField(field, m_quoted->isChecked()));
    return fields;
}

// Switches m_rows between the mapping by position and the one made from headings; m_headingRows
// tells which is in place. Calls with tick true come from a new file or changed reading options
// and may set the box; the call with false follows the user's own click and leaves it alone.
void CImportDialog::MatchHeadings(bool tick)
{
    // Determined even when a template fixes the rows, because Skipped and StoreOptions use the
    // number too.
    m_leftOutAsHeadings = RecordsLeftOutAsHeadings({FileRecordFields(1), FileRecordFields(2), FileRecordFields(3)});
    if (m_templateLoaded)
        return;
    // The last record left out holds the headings: with a result of 2, record 1 is the title row
    // and record 2 names the columns. A result of 0 gives an empty list, and the branch below
    // returns before it is used.
    const std::vector<std::string> headings = FileRecordFields(m_leftOutAsHeadings);
    if (!m_leftOutAsHeadings) {
        // The rows another file's headings made do not fit this one.
        if (m_headingRows) {
            m_rows = m_positionalRows;
            m_list->SetEntries(&m_rows);
            m_ignoreFirst->setChecked(m_positionalIgnoreFirst);
            m_headingRows = false;
        }
        return;
    }
    if (!m_headingRows) {
        // Saved just while the rows still go by position. With a second file of headings in a row,
        // m_rows already follows the first file's headings, and saving it would lose the mapping
        // to go back to.
        m_positionalRows = m_rows;
        // The user's own untick and tick again is no choice of before.
        if (tick)
            m_positionalIgnoreFirst = m_ignoreFirst->isChecked();
    }
    if (tick)
        m_ignoreFirst->setChecked(true);
    if (m_ignoreFirst->isChecked()) {
        MatchImportHeadings(headings, m_rows);
        m_headingRows = true;
        m_list->SetEntries(&m_rows);
        // Wide enough for the headings shown as not imported; never
        // narrower than the user made it.
        if (const int wanted = sizeHint().width(); width() < wanted)
            resize(wanted, height());
    } else if (m_headingRows) {
        // The first record is data now: its columns go by position.
        m_rows = m_positionalRows;
        m_list->SetEntries(&m_rows);
        m_headingRows = false;
    }
}

// The record number counts from the first one imported, so with two records left out, record 1 is
// the file's record 3. A number out of range clears the texts.
void CImportDialog::ShowPreview(int record)
{
    std::vector<std::string> texts;
    if (record >= 1 && record <= ShownCount())
        for (const std::string& field : FileRecordFields(record + Skipped())) {
            // Fields beyond the last mapping row have no row to stand in and are dropped.
            if (texts.size() == m_rows.size())
                break;
            texts.push_back(Utf8Cut(field, kPreviewTextMax));
        }
    m_list->SetRowTexts(std::move(texts));
    // m_current is 1 even when nothing can be shown; taking the smaller number makes the label
    // read 0 of 0.
    m_previewLabel->setText(tr("Previewing record %1 of %2").arg(std::min(record, ShownCount())).arg(ShownCount()));
}

void CImportDialog::UpdateButtons()
{
    const bool chosen = m_file != nullptr;
    m_previous->setEnabled(chosen && m_current > 1);
    m_next->setEnabled(chosen && m_current < ShownCount());
}

void CImportDialog::OnNextRecord()
{
    if (m_current < ShownCount())
        ShowPreview(++m_current);
    UpdateButtons();
}

void CImportDialog::OnPreviousRecord()
{
    if (m_current > 1)
        ShowPreview(--m_current);
    UpdateButtons();
}

// Without records there is nothing to show anew; the buttons are read again when a file is set or
// the mapping is stored.
void CImportDialog::OnReadingOptionChange()
{
    if (!m_file || m_starts.empty())
        return;
    TakeReadingOptions();
    Recount();
    // The headings may only now be split as they are meant.
    MatchHeadings(true);
    if (m_current >= ShownCount())
        m_current = 1;
    ShowPreview(m_current);
    // Unlike before, the arrows follow the record now shown.
    UpdateButtons();
}

void CImportDialog::OnIgnoreFirstChange()
{
    if (!m_file)
        return;
    // With true the box would be ticked again at once on a file with headings, and the user could
    // not untick it.
    MatchHeadings(false);
    // Ticking or unticking shifts which file record counts as the first, so the old number would
    // point at another record.
    m_current = 1;
    ShowPreview(m_current);
    UpdateButtons();
}

// The mapping is stored once a path is chosen, so cancelling the file dialog leaves the shared
// mapping untouched.
void CImportDialog::SaveTemplate()
{
    const auto path = FileDialogs().AskSaveFileName(TemplateRequest("Save Import Template", true));
    if (!path)
        return;
    StoreOptions();
    if (WriteImportTemplate(*path, RunImportMapping()) != kItmOk)
        UI().Warning("An error occured while saving your import template.");
}

void CImportDialog::LoadTemplate()
{
    const auto path = FileDialogs().AskOpenFileName(TemplateRequest("Load Import Template", false));
    if (!path)
        return;
    // A copy, not a reference, because reading the template overwrites the shared options and the
    // old delimiter and quoting are compared below.
    const ImportOptions before = RunImportMapping().options;
    switch (ReadImportTemplate(*path, RunImportMapping())) {
    case kItmOk:
        break;
    case kItmNotTemplate:
        UI().Warning("The file you selected does not contain in import template.");
        return;
    default:
        UI().Warning("An error occured while loading your import template.");
        return;
    }
    // The template's rows stand from now on, whatever the headings say.
    m_templateLoaded = true;
    // Brings the template's rows and options from the shared mapping into the controls, which
    // still show the earlier ones.
    LoadOptions();
    if (!m_file)
        return;
    const ImportOptions& now = RunImportMapping().options;
    // Records end elsewhere when the quoting or the delimiter changed.
    if (now.quoted != before.quoted || now.delimiter != before.delimiter)
        Recount();
    // A recount or the template's tick can leave fewer records to show than before.
    if (m_current > ShownCount())
        m_current = 1;
    UpdateButtons();
    ShowPreview(m_current);
}

// Stores the mapping, closes the preview's file and runs the import from the path. Without a file
// it just closes the dialog. An import that stopped with an error closes it as well, after the
// warning.
void CImportDialog::accept()
{
    if (m_file) {
        StoreOptions();
        const ImportMapping& run = RunImportMapping();
        // Count and path are copied here because CloseFile empties both members before the import
        // uses them.
        const uint32_t total = uint32_t(m_starts.size());
        const uint64_t previewed = m_previewedBytes;
        const std::string path = m_path;
        CloseFile();
        // Groups stored before a failure stay and the summary counts them;
        // nothing thrown may leave the dialog's event handler.
        try {
            // Reopened by its path: what it holds now is compared with
            // what was previewed.
            ImportTextFile(m_doc, path, run.rows, run.options, total, previewed);
        } catch (...) {
            UI().Warning(std::string("The import stopped at an error: ") + DBStatusText(CurrentExceptionStatus()));
        }
    }
    QDialog::accept();
}

void CImportDialog::keyPressEvent(QKeyEvent* event)
{
    // Keys that are not the help key go on to QDialog, which handles Escape and Enter.
    if (!HelpKey(event, kImportHelpContext))
        QDialog::keyPressEvent(event);
}

#include "ui/shell/ShellDialogs.h"

#include "platform/File.h"
#include "platform/FileDialogs.h"
#include "platform/UserInterface.h"
#include "platform/qt/QtFileDialogs.h"
#include "resources/CommandIds.h"
#include "store/DBEngine.h"
#include "ui/framework/BaseChildFrame.h"
#include "ui/framework/Icons.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLayout>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdio>
#include <vector>

// ---- Find Defects

void CFindDefectsDlg::DoDataExchange(CDataExchange& dx)
{
    dx.Index(IDC_FIND_FIELD, m_field);
    dx.Text(IDC_FIND_TEXT, m_searchText);
    dx.Radio(IDC_FIND_SELECT, m_action);
}

bool CFindDefectsDlg::OnInitDialog()
{
    CTemplateDialog::OnInitDialog();
    if (auto* edit = Controls().Get<QLineEdit>(IDC_FIND_TEXT)) {
        edit->setFocus();
        edit->selectAll();
    }
    return true;
}

// ---- Defect Numbering

void CDefectNumberingDlg::DoDataExchange(CDataExchange& dx)
{
    dx.Check(IDC_NUMBER_SUBMITTED, m_flag1);
    dx.Check(IDC_NUMBER_IMPORTED, m_flag2);
    dx.Check(IDC_NUMBER_MAILED, m_flag3);
    dx.Number(IDC_NEXT_DEFECT_NUMBER, m_nextNumber, 1, kHighestDefectNumber);
}

// ---- New Project

CNewProjectDialog::CNewProjectDialog(QWidget* parent) : QFileDialog(parent ? parent : MainWindow())
{
    setWindowTitle(QStringLiteral("Save new project file as:"));
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setDefaultSuffix(QStringLiteral("ovr"));
    setNameFilter(QStringLiteral("Project Files (*.ovr)"));
    selectFile(QStringLiteral("Untitled"));
    // The new file is created by the program, never over an existing one.
    setOption(QFileDialog::DontConfirmOverwrite, true);
    // The access choice lives inside the dialog, which a native one cannot hold.
    setOption(QFileDialog::DontUseNativeDialog, true);

    const DlgTemplate* tmpl = FindDialogTemplate(IDD_DATABASE_ACCESS);
    m_choice = new QWidget(this);
    if (tmpl)
        CTemplateBuilder::Build(*tmpl, m_choice, m_controls,
                                [this](int id, int code) {
                                    if (code != kNotifyClicked)
                                        return;
                                    if (id == IDC_ACCESS_SINGLE)
                                        m_accessMode = 0;
                                    else if (id == IDC_ACCESS_MULTIPLE)
                                        m_accessMode = 1;
                                    ShowAccessMode();
                                },
                                nullptr);
    // The access row goes below the file name and type rows.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(m_choice, grid->rowCount(), 0, 1, grid->columnCount());
    else if (layout())
        layout()->addWidget(m_choice);
    if (auto* inner = qobject_cast<QVBoxLayout*>(m_choice->layout())) {
        inner->setContentsMargins(0, 0, 0, 0);
        // One row: caption, then both choices.
        auto* row = new QHBoxLayout;
        QLayoutItem* item = nullptr;
        std::vector<QWidget*> widgets;
        while ((item = inner->takeAt(0)) != nullptr) {
            // A layout is its own item.
            if (QLayout* sub = item->layout())
                delete sub;
            else
                delete item;
        }
        for (QObject* child : m_choice->children())
            if (auto* w = qobject_cast<QWidget*>(child))
                widgets.push_back(w);
        for (QWidget* w : widgets)
            row->addWidget(w);
        row->addStretch(1);
        inner->addLayout(row);
    }
    ShowAccessMode();
    PrepareFileDialog(*this, Request());
}

FileDialogRequest CNewProjectDialog::Request()
{
    FileDialogRequest request;
    request.title = "Save new project file as:";
    request.filters = {{"Project Files (*.ovr)", "*.ovr"}};
    request.defaultExtension = "ovr";
    return request;
}

void CNewProjectDialog::ShowAccessMode()
{
    const std::vector<QRadioButton*> radios = m_controls.RadioGroup(IDC_ACCESS_SINGLE);
    for (size_t i = 0; i < radios.size(); ++i)
        if (radios[i])
            radios[i]->setChecked(int(i) == m_accessMode);
}

std::string CNewProjectDialog::ChosenPath() const
{
    const QStringList files = selectedFiles();
    if (files.isEmpty())
        return std::string();
    RememberFileDialogFolder(Request(), files.front().toStdString());
    return files.front().toStdString();
}

// ---- New Project File Instructions

CNewProjectInfoDlg::CNewProjectInfoDlg(QWidget* parent) : CTemplateDialog(IDD_NEW_PROJECT_INFO, parent)
{
    setMinimumWidth(380);
}

bool CNewProjectInfoDlg::OnInitDialog()
{
    CTemplateDialog::OnInitDialog();
    if (QWidget* heading = GetDlgItem(IDC_WELCOME_HEADING)) {
        // The shared bold font (Helv 9 point bold).
        QFont f = font();
        f.setPointSize(9 + 2);
        f.setBold(true);
        heading->setFont(f);
    }
    adjustSize();
    CenterWindowInMDIClient(this);
    return true;
}

// ---- About

void CTransparentLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(parentWidget() ? parentWidget()->font() : font());
    p.setPen(palette().color(QPalette::WindowText));
    const int w = p.fontMetrics().horizontalAdvance(text());
    const int x = (alignment() & Qt::AlignRight) ? width() - w : (width() - w) / 2;
    p.drawText(QPoint(x, p.fontMetrics().ascent()), text());
}

AboutGeometry AboutDialogGeometry(QSize bitmap, QSize button, bool buttonsBelow)
{
    AboutGeometry g;
    g.okButton = QPoint(bitmap.width() - button.width() - 12, bitmap.height());
    g.dialog = QSize(bitmap.width(), buttonsBelow ? bitmap.height() + button.height() + 12 : bitmap.height());
    g.versionRight = bitmap.width() - 10;
    return g;
}

QPixmap AboutBitmap()
{
    QPixmap pm(400, 220);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, pm.height());
    bg.setColorAt(0, QColor(38, 70, 120));
    bg.setColorAt(1, QColor(18, 36, 66));
    p.fillRect(pm.rect(), bg);
    p.setPen(QColor(255, 255, 255, 30));
    for (int x = -pm.height(); x < pm.width(); x += 18)
        p.drawLine(x, pm.height(), x + pm.height(), 0);
    p.drawPixmap(QRect(28, 40, 64, 64), ResourceIcon(128).pixmap(32, 32).scaled(64, 64, Qt::KeepAspectRatio,
                                                                                Qt::SmoothTransformation));
    QFont title(QStringLiteral("Sans"), 26, QFont::Bold);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRect(110, 38, 280, 44), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Orvantile"));
    QFont sub(QStringLiteral("Sans"), 11);
    p.setFont(sub);
    p.setPen(QColor(200, 215, 235));
    p.drawText(QRect(112, 82, 280, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Defect tracking for teams"));
    p.setPen(QColor(160, 180, 210));
    QFont small(QStringLiteral("Sans"), 8);
    p.setFont(small);
    p.drawText(QRect(28, 180, 300, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Quorbel Software"));
    return pm;
}

CAboutDlg::CAboutDlg(const std::string& version, QWidget* parent) : CTemplateDialog(IDD_ABOUT, parent), m_version(version)
{
    m_bitmap = AboutBitmap();
    // The template's label becomes a transparent one over the picture.
    if (QWidget* old = GetDlgItem(IDC_ABOUT_VERSION))
        old->hide();
    m_label = new CTransparentLabel(this);
    m_label->setAlignment(Qt::AlignRight);
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, QColor(220, 230, 245));
    m_label->setPalette(pal);
}

bool CAboutDlg::OnInitDialog()
{
    CTemplateDialog::OnInitDialog();
    m_label->setText(QStringLiteral("Version ") + QString::fromUtf8(m_version.c_str()));
    // Free placement over the picture instead of the template's layout.
    QPushButton* ok = Controls().Get<QPushButton>(IDC_OK);
    if (layout()) {
        if (ok)
            layout()->removeWidget(ok);
        if (auto* box = findChild<QDialogButtonBox*>())
            box->hide();
        layout()->setEnabled(false);
    }
    if (ok) {
        ok->setParent(this);
        ok->resize(ok->sizeHint().expandedTo(QSize(80, 23)));
        ok->show();
    }
    const QSize button = ok ? ok->size() : QSize(80, 23);
    const AboutGeometry g = AboutDialogGeometry(m_bitmap.size(), button, m_buttonsBelow);
    if (ok)
        ok->move(g.okButton.x(), g.okButton.y() + 6);
    const int h = m_label->fontMetrics().height();
    const int w = m_label->fontMetrics().horizontalAdvance(m_label->text()) + 4;
    m_label->setGeometry(g.versionRight - w, m_bitmap.height() - h - 14, w, h);
    setFixedSize(g.dialog);
    if (QWidget* main = MainWindow())
        move(main->geometry().center() - rect().center());
    return true;
}

void CAboutDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.drawPixmap(0, 0, m_bitmap);
}

// ---- Merge Data From File

CMergeRecordsDlg::CMergeRecordsDlg(QWidget* parent) : CTemplateDialog(IDD_MERGE_RECORDS, parent) {}

CMergeRecordsDlg::~CMergeRecordsDlg() = default;

bool CMergeRecordsDlg::OnInitDialog()
{
    CTemplateDialog::OnInitDialog();
    for (int id : {IDC_MERGE_ADD, IDC_MERGE_REPLACE, IDC_MERGE_LENGTH, IDC_MERGE_RECORD_ID, IDC_MERGE_OFFSET, IDC_MERGE_TABLE_ID})
        if (QWidget* w = GetDlgItem(id))
            w->setEnabled(m_source != nullptr);
    return true;
}

int CMergeRecordsDlg::CheckRange(long long offset, long long length, unsigned long long fileSize)
{
    if (offset < 0 || (unsigned long long)offset >= fileSize)
        return 1;
    if (length < 0 || (unsigned long long)length > fileSize - (unsigned long long)offset)
        return 2;
    return 0;
}

bool CMergeRecordsDlg::SetSourceFile(const std::string& path)
{
    m_source.reset();
    auto engine = std::make_unique<CDBEngine>();
    if (engine->Open(path) != 0) {
        UI().MessageBox("Cannot open the project file.", MsgIcon::none, MsgButtons::ok);
        return false;
    }
    m_source = std::move(engine);
    for (int id : {IDC_MERGE_ADD, IDC_MERGE_REPLACE, IDC_MERGE_LENGTH, IDC_MERGE_RECORD_ID, IDC_MERGE_OFFSET, IDC_MERGE_TABLE_ID})
        if (QWidget* w = GetDlgItem(id))
            w->setEnabled(true);
    if (auto* edit = Controls().Get<QLineEdit>(IDC_MERGE_FILE))
        edit->setText(QString::fromStdString(path));
    return true;
}

void CMergeRecordsDlg::OnControl(int id, int code)
{
    if (code != kNotifyClicked)
        return;
    if (id == IDC_MERGE_SET_FILE) {
        FileDialogRequest request;
        request.title = "Open";
        request.filters = {{"All Files (*.*)", "*"}};
        if (const std::optional<std::string> path = FileDialogs().AskOpenFileName(request))
            SetSourceFile(*path);
    } else if (id == IDC_MERGE_ADD) {
        OnAdd();
    }
}

void CMergeRecordsDlg::FocusEdit(int id)
{
    if (auto* edit = Controls().Get<QLineEdit>(id)) {
        edit->setFocus();
        edit->selectAll();
    }
}

void CMergeRecordsDlg::OnAdd()
{
    if (!m_source || !m_target)
        return;
    UpdateData(true);
    auto text = [this](int id) {
        auto* edit = Controls().Get<QLineEdit>(id);
        return edit ? edit->text().toStdString() : std::string();
    };
    const std::string table = text(IDC_MERGE_TABLE_ID);
    uint32_t kind = 0;
    for (size_t i = 0; i < 4; ++i)
        kind = (kind << 8) | uint8_t(i < table.size() ? table[i] : 0);
    auto show = [](const std::string& message) { UI().MessageBox(message, MsgIcon::none, MsgButtons::ok); };

    if (m_mergeMode != 1) {
        long long id = 0;
        if (std::sscanf(text(IDC_MERGE_RECORD_ID).c_str(), "%lld", &id) != 1 || id < 0 || id >= 1000000) {
            show("Record is out of range.");
            FocusEdit(IDC_MERGE_RECORD_ID);
            return;
        }
        std::vector<uint8_t> data;
        if (m_source->ReadRecord(kind, uint32_t(id), data) != 0) {
            show("Could not load record. May not exist in database.");
            return;
        }
        if (m_target->WriteRecord(kind, data.data(), uint32_t(data.size()), uint32_t(id), dbWriteKeepLarger) != 0)
            show("Could not add record to new database.");
        return;
    }
    long long offset = -1, length = -1;
    unsigned long long o = 0, l = 0;
    if (std::sscanf(text(IDC_MERGE_OFFSET).c_str(), "%llx", &o) == 1)
        offset = o > 0x7FFFFFFFFFFFULL ? -1 : (long long)o;
    if (std::sscanf(text(IDC_MERGE_LENGTH).c_str(), "%llx", &l) == 1)
        length = l > 0x7FFFFFFFULL ? -1 : (long long)l;
    CDiskFile* file = m_source->GetFile();
    const unsigned long long size = file ? file->Length() : 0;
    switch (CheckRange(offset, length, size)) {
    case 1:
        show("Offset is out of range.");
        FocusEdit(IDC_MERGE_OFFSET);
        return;
    case 2:
        show("Length is out of range.");
        FocusEdit(IDC_MERGE_LENGTH);
        return;
    default:
        break;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size_t(length));
    } catch (const std::bad_alloc&) {
        show("Could not allocate " + std::to_string(length) + " bytes");
        return;
    }
    try {
        if (file->ReadAt(uint64_t(offset), bytes.data(), uint64_t(length)) != uint64_t(length))
            throw CFileException(CFileException::endOfFile, 0, std::string());
    } catch (const CFileException&) {
        show("File Exception");
        return;
    }
    uint32_t newId = 0;
    if (const uint32_t s = m_target->AddRecord(kind, bytes.data(), uint32_t(bytes.size()), newId)) {
        show("Error adding record: " + std::to_string(s));
        return;
    }
    FocusEdit(IDC_MERGE_RECORD_ID);
}

/*
 * Lists attachments in five columns and hands back the CAttachment behind a row. AddAttachment
 * turns one attachment into a row of texts and puts its pointer in column 0's user data;
 * AttachmentAt reads it back, so the pointer must stay valid as long as its row is there. The
 * texts are made once, when the row is added, and don't follow later changes. Selection is told in
 * row numbers, with -1 or null for none.
 */
#include "ui/editors/AttachmentTable.h"

#include "foundation/Dates.h"
#include "model/Attachment.h"
#include "ui/framework/ColumnFit.h"
#include "ui/framework/CutToFitDelegate.h"

#include <QHeaderView>

namespace {

struct Column {
    const char* heading;
    int width;
};
constexpr Column kColumns[] = {{"File Name", 124}, {"Last Modified", 70}, {"Creator", 44}, {"Type", 44}, {"Size", 60}};

QString CodeText(uint32_t code)
{
    const char text[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    QString shown;
    for (char c : text)
        shown += QChar(c >= 0x20 && c < 0x7F ? c : '?');
    return shown;
}

}  // namespace

std::string AttachmentSizeText(uint64_t size)
{
    // Division drops the remainder: 99999 stays "99999", 100000 gives "97K", 9999999 gives "9765K"
    // and 10000000 gives "9MB".
    if (size < 100000)
        return std::to_string(size);
    if (size < 10000000)
        return std::to_string(size / 1024) + "K";
    return std::to_string(size / 1048576) + "MB";
}

std::string ViewableAttachmentKind(const std::string& name)
{
    // Without this test size() - 4 would wrap below zero and substr would throw.
    if (name.size() < 4)
        return {};
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".bmp" || tail == ".txt" ? tail : std::string();
}

CFileAttachmentTable::CFileAttachmentTable(QWidget* parent) : QTreeWidget(parent)
{
    SetUpRecordRows(*this);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setColumnCount(int(std::size(kColumns)));
    QStringList headings;
    for (const Column& c : kColumns)
        headings << QString::fromUtf8(c.heading);
    setHeaderLabels(headings);
    header()->setStretchLastSection(false);
    for (int c = 0; c < int(std::size(kColumns)); ++c)
        header()->resizeSection(c, ScaledWidth(*this, kColumns[c].width));
    // Each column shows its texts; the file's name takes the rest.
    auto* fitter = new CColumnFitter(*this);
    fitter->SetAutoFit(true);
    fitter->SetFitRules({}, [this](int) { return ScaledWidth(*this, 300); }, 0);
    fitter->SetSpareColumn(0);
}

void CFileAttachmentTable::AddAttachment(CAttachment* attachment)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, QString::fromStdString(attachment->GetFileName()));
    item->setText(1, QString::fromStdString(DateText(attachment->GetModified() ? attachment->GetModified()
                                                                                : kDateNotSet)));
    item->setText(2, CodeText(attachment->GetCreatorCode()));
    item->setText(3, CodeText(attachment->GetTypeCode()));
    item->setText(4, QString::fromStdString(AttachmentSizeText(attachment->GetSize())));
    item->setData(0, Qt::UserRole, QVariant::fromValue<void*>(attachment));
    addTopLevelItem(item);
}

void CFileAttachmentTable::RemoveRow(int row)
{
    // takeTopLevelItem gives null for a row that isn't there, and deleting null does nothing. The
    // attachment itself is left alone.
    delete takeTopLevelItem(row);
}

CAttachment* CFileAttachmentTable::AttachmentAt(int row) const
{
    QTreeWidgetItem* item = topLevelItem(row);
    return item ? static_cast<CAttachment*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

int CFileAttachmentTable::SelectedRow() const
{
    const QList<QTreeWidgetItem*> items = selectedItems();
    return items.isEmpty() ? -1 : indexOfTopLevelItem(items.front());
}

CAttachment* CFileAttachmentTable::SelectedAttachment() const
{
    const int row = SelectedRow();
    return row < 0 ? nullptr : AttachmentAt(row);
}

void CFileAttachmentTable::SelectRow(int row)
{
    // Cleared first, so a row out of range, such as -1, leaves nothing selected.
    clearSelection();
    if (QTreeWidgetItem* item = topLevelItem(row)) {
        item->setSelected(true);
        setCurrentItem(item);
        scrollToItem(item);
    }
}

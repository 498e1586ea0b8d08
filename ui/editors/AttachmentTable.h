// The attachments of one reported-by entry as a list: name, date, creator,
// type and size, one row selected at a time, each row's data its
// attachment (the entry's, not owned).
#pragma once

#include <QTreeWidget>
#include <cstdint>
#include <string>

class CAttachment;

// Below 100000 bytes the bytes, below 10000000 "nK", else "nMB".
std::string AttachmentSizeText(uint64_t size);

// ".bmp" or ".txt" (in any case) for the names the program shows itself;
// empty for any other name.
std::string ViewableAttachmentKind(const std::string& name);

class CFileAttachmentTable : public QTreeWidget {
    Q_OBJECT
public:
    explicit CFileAttachmentTable(QWidget* parent = nullptr);
    void AddAttachment(CAttachment* attachment);
    void RemoveRow(int row);
    CAttachment* AttachmentAt(int row) const;
    CAttachment* SelectedAttachment() const;
    int SelectedRow() const;  // -1 when none
    void SelectRow(int row);
};

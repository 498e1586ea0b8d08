// Small controls that forms all over the program use: a date field, a
// button with an icon, a one-column list whose rows are reordered by a drag
// handle, a label that cuts a long text with an ellipsis, and the status
// box of long operations.
#pragma once

#include "platform/UserInterface.h"

#include <QAbstractListModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <cstdint>
#include <string>
#include <vector>

// A date value (seconds since 1904, 0xFFFFFFFF not set) in the user's
// short date format.
class CDateEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
    void SetDate(uint32_t date);
    // 0xFFFFFFFF for an empty field or a text that is no date.
    uint32_t GetDate() const;
    // The field as the end of a period: a typed date stands for its whole
    // day (its last second); the date set reads back as set while its text
    // is unchanged.
    uint32_t GetThroughDate() const;
    // Typed into since the date was set, and read as no date the file can
    // hold: a save would store it as not set.
    bool HoldsTypedNonDate() const;

private:
    uint32_t m_setDate = 0xFFFFFFFF;
    QString m_setText;
};

class CIconButton : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;
    // False, and no icon, for an id the program has no icon for.
    bool SetIcon(uint32_t iconId);
};

// One line of text, cut in the middle with an ellipsis when wider than the
// label, so that a path keeps its start and its file name; the whole text
// is the tip. It asks for no more room than a short text would.
class CElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    void SetFullText(const QString& text);
    const QString& FullText() const { return m_full; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();
    QString m_full;
};

// Rows from the caller's strings, in order; a drag by the handle column
// (the leftmost 16 pixels) moves a row one place per row passed.
class CDraggableStringTable : public QListView {
    Q_OBJECT
public:
    explicit CDraggableStringTable(QWidget* parent = nullptr);
    ~CDraggableStringTable() override;
    // The strings stay the caller's; dragging reorders them.
    void SetStrings(std::vector<std::string>* strings);
    int GetFirstSelected() const;  // 1-based, 0 when none
    bool IsDragging() const { return m_dragging; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class Model;
    Model* m_model;
    std::vector<std::string>* m_strings = nullptr;
    bool m_dragging = false;
    int m_row = 0;  // the dragged row, 0-based
    uint64_t m_lastScroll = 0;
};

// The modeless box shown while a long operation runs; through the
// user-interface sink. The caller destroys it (UI().DestroyStatusBox).
StatusBoxId ShowStatusMessage(const std::string& text);
StatusBoxId ShowStatusMessageById(uint16_t baseId, uint16_t index);
// A box of 0 does nothing.
void SetStatusMessage(StatusBoxId box, const std::string& text);

// The defect list's view: the six default columns, the columns of the
// defect field table (model/DefectFieldTable.h) for the Columns menu, and rows drawn with the state icons (new, changed, closed,
// assigned to me) and grey text for closed defects.
#pragma once

#include "model/DefectFieldTable.h"
#include "ui/framework/CutToFitDelegate.h"
#include "ui/lists/RecordListView.h"

#include <QIcon>

class CDefect;

// The state icon column's field id (0xFFFF).
constexpr int16_t kDefectIconField = -1;

class CDefectListView;

class CDefectRowDelegate : public CCutToFitDelegate {
    Q_OBJECT
public:
    explicit CDefectRowDelegate(CDefectListView& view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The text colour of a row: highlighted text when selected, else grey
    // for a closed defect (status 5 always, status 4 when the preference
    // greys it), else the normal text.
    static QColor Ink(const CDefect& defect, bool selected, bool greyPassed, const QPalette& palette,
                      QPalette::ColorGroup group);
    // The icons of the state column, left and right; null icons for none.
    static void StateIcons(const CDefect& defect, const QIcon*& left, const QIcon*& right);

private:
    CDefectListView& m_view;
};

class CDefectListView : public CRecordListView {
    Q_OBJECT
public:
    CDefectListView();

    void InitDefaultColumns() override;
    uint32_t GetColumnMenuId() const override { return 222; }
    bool GetFieldEntry(int field, std::string& title, uint16_t& format) const override;
    bool IsSummaryField(int16_t field) const override { return field == kDefectSummary; }
    CDefect* DefectAtRow(int row) const;  // 0-based

    // The four state icons (closed 187, new 164, assigned to me 150,
    // changed 245).
    static const QIcon& ClosedIcon();
    static const QIcon& NewIcon();
    static const QIcon& MineIcon();
    static const QIcon& ChangedIcon();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The rows' menu shown last, kept until the next one opens.
    class QMenu* m_rowMenu = nullptr;
};

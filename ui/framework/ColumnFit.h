// Column widths of the list views that show their texts: columns fitted to
// their heading and to the values of the rows in view, and the width the
// columns leave free lent out, first to columns whose texts it lets show
// whole, the rest to one column (the summary), so that a widened or
// maximized window shows more instead of an empty strip. What is lent is
// never a column's own width: that stays as fitted, set or stored.
#pragma once

#include <QObject>
#include <functional>
#include <vector>

class QTreeView;
class QWidget;

class CColumnFitter : public QObject {
    Q_OBJECT
public:
    // Watches the view (its size, its header's dividers, its rows); parented
    // to it.
    explicit CColumnFitter(QTreeView& view);

    // The column that takes what is left of the free width; -1 for none.
    void SetSpareColumn(int column);
    int SpareColumn() const { return m_spare; }
    // A column's own width, without what it was lent.
    int BaseWidth(int column) const;
    // The owner set every section to its own width itself.
    void SectionsReset();
    // Lends the free width again.
    void Apply();

    // Fitting: while on, the columns grow (never shrink) to fit the heading
    // and the rows in view whenever rows come or the view shows, until the
    // user drags a divider. Which columns fit and each one's widest width
    // (the heading always fits whole) are the owner's.
    void SetAutoFit(bool on);
    bool AutoFit() const { return m_autoFit; }
    void SetFitRules(std::function<bool(int column)> fits, std::function<int(int column)> cap, int headingRoom);
    // Measures the rows in view and fits (once the view is shown);
    // FitLater waits for the event loop.
    void Fit();
    void FitLater();
    // The width a column needs for its heading and the rows in view, the
    // values counted no wider than cap.
    int FittedWidth(int column, int cap) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SectionResized(int section, int oldSize, int newSize);
    int Lent(int column) const;

    QTreeView& m_view;
    QWidget* m_viewport;
    int m_spare = -1;
    std::vector<int> m_lent;  // per column, beyond its own width
    std::vector<int> m_need;  // per column, for its texts in view, uncapped
    bool m_applying = false;
    bool m_autoFit = false;
    bool m_fitPending = false;
    std::function<bool(int)> m_fits;
    std::function<int(int)> m_cap;
    int m_headingRoom = 0;
};

// A width given in pixels for 96 dots per inch and the usual font, for the
// widget's resolution and font.
int ScaledWidth(const QWidget& widget, int width96);

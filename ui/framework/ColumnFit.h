// Column widths of the list views that show their texts: columns fitted to
// their heading and to the values of the rows in view, and one column that
// takes whatever width the others leave free, so that a widened or
// maximized window shows more of it instead of an empty strip.
#pragma once

#include <QObject>
#include <functional>

class QTreeView;

class CColumnFitter : public QObject {
    Q_OBJECT
public:
    // Watches the view (its size, its header's dividers, its rows); parented
    // to it.
    explicit CColumnFitter(QTreeView& view);

    // The column that takes the spare width; -1 for none.
    void SetSpareColumn(int column);
    int SpareColumn() const { return m_spare; }
    // A column's width without what it was lent of the spare width.
    int BaseWidth(int column) const;
    // The owner set every section to its base width itself.
    void SectionsReset();
    // Lends the spare width to the spare column again.
    void Apply();

    // Fitting: while on, the view's columns grow (never shrink) to fit the
    // heading and the rows in view whenever rows come or the view shows,
    // until the user drags a divider. Which columns fit and each one's
    // widest width (the heading always fits whole) are the owner's.
    void SetAutoFit(bool on);
    bool AutoFit() const { return m_autoFit; }
    void SetFitRules(std::function<bool(int column)> fits, std::function<int(int column)> cap, int headingRoom);
    // Fits now (the view must be shown); FitLater waits for the view to show.
    void Fit();
    void FitLater();
    // The width a column needs for its heading and the rows in view, the
    // values no wider than cap.
    int FittedWidth(int column, int cap) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SectionResized(int section, int oldSize, int newSize);

    QTreeView& m_view;
    QWidget* m_viewport;
    int m_spare = -1;
    int m_extra = 0;  // what the spare column holds beyond its base width
    bool m_applying = false;
    bool m_autoFit = false;
    bool m_fitPending = false;
    std::function<bool(int)> m_fits;
    std::function<int(int)> m_cap;
    int m_headingRoom = 0;
};

// A width in pixels at 96 dots per inch, at the view's font resolution.
int ScaledWidth(const QWidget& widget, int width96);

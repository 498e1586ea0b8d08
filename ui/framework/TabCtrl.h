// A compact tab control for forms: tabs in a narrow strip down its left
// side, pages built from dialog templates whose controls become controls
// of the form (found by id, exchanged and routed like any other), and a
// form that may veto a change the user asks for.
#pragma once

#include "ui/framework/TemplateBuilder.h"

#include <QIcon>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QStackedLayout;

constexpr int kMaxTabs = 20;
// AddPage without a template.
constexpr int kPageNoTemplate = -4;

class CTabCtrl : public QWidget {
    Q_OBJECT
public:
    // id: the control's own id, the placeholder id of its page templates.
    CTabCtrl(int id, CControlSet& formControls, CTemplateBuilder::Notify notify, QWidget* parent = nullptr);
    ~CTabCtrl() override;

    // The new tab's index, or kPageBroken (20 tabs already, a control that
    // cannot be made), kPageNoPlaceholder, kPageIdInUse, kPageNoTemplate.
    // The first tab added becomes current.
    int AddPage(const DlgTemplate* page);
    bool DeleteTab(int index);
    int FindTab(const std::string& title) const;  // case aside; -1 when none
    int TabCount() const { return int(m_tabs.size()); }
    int CurrentTab() const { return m_current; }
    // Without asking the form and without the changed signal.
    bool SelectTab(int index);
    std::string Title(int index) const;  // empty for a bad index
    int TabWidth() const { return m_tabWidth; }
    int TabHeight() const { return m_tabHeight; }
    void SetTabWidth(int pixels);
    void SetTabHeight(int pixels);
    void SetTabIcon(int index, const QIcon& icon);
    // Whether a page control is shown while its page is; for the current
    // page at once.
    void ShowPageControl(int controlId, int tabIndex, bool show);
    // The form's answer to a change the user asks for (clicks, arrows);
    // without one no such change happens.
    void SetChangingHandler(std::function<bool(int to)> handler) { m_changing = std::move(handler); }
    const std::vector<int>& PageControls(int index) const;
    QRect TabRect(int index) const;

signals:
    void selectionChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Tab {
        QWidget* page = nullptr;  // holds the page's controls
        std::vector<int> ids;
        std::string title;
        QIcon icon;
    };
    // The user's change: asks the form first, tells it after.
    void SelectByUser(int index);
    void ShowCurrent();
    void Relayout();
    void ChainTabOrder();

    int m_id;
    CControlSet& m_form;
    CTemplateBuilder::Notify m_notify;
    std::function<bool(int)> m_changing;
    std::vector<std::unique_ptr<Tab>> m_tabs;
    int m_current = -1;
    int m_tabWidth;
    int m_askedTabWidth;
    int m_tabHeight;
    int m_generated = 0;
    QStackedLayout* m_pages;
    QWidget* m_pageArea;
};

// The print preview: an MDI child frame with its button bar over the page
// view. Print, Page Setup and Save As work on the report it shows, which it
// owns. It closes when the user's limits change; Print and Save As ask
// first.
#pragma once

#include <memory>
#include <string>

#include "ui/framework/BaseChildFrame.h"

class CDBDoc;
class CPageView;
class CReportPageWnd;
class QPushButton;

// Codes the bar's buttons send to the frame.
constexpr int kPreviewPreviousPage = 506;
constexpr int kPreviewNextPage = 507;
constexpr int kPreviewSaveAs = 6;
constexpr int kPreviewPageSetup = 8;
constexpr int kPreviewPrint = 9;

class CPrintPreviewBar : public QWidget {
    Q_OBJECT
public:
    explicit CPrintPreviewBar(CBaseChildFrame* owner);
    CPageView* GetPageView() const { return m_view; }
    QPushButton* GetButton(int id) const;

private:
    CPageView* m_view;
};

class CPrintPreviewFrame : public CBaseChildFrame {
    Q_OBJECT
public:
    CPrintPreviewFrame();
    ~CPrintPreviewFrame() override;

    // Keeps the three; the frame deletes an owned page window with itself.
    void Init(CDBDoc* doc, std::unique_ptr<CReportPageWnd> page);
    void OnDocUpdate(int code, void* argument) override;
    void CloseFrame() override;
    virtual void PrintReport();
    virtual void PageSetup();
    void SaveReportAs();

    CReportPageWnd* GetPageWnd() const { return m_page.get(); }
    CPrintPreviewBar* GetBar() const { return m_bar; }

protected:
    bool OnCreateFrame() override;
    bool OnFrameCommand(uint32_t id) override;
    bool OnFrameUpdateCommand(CCmdUI& cmdUI) override;
    bool FrameHasCommand(uint32_t id) override;

private:
    CDBDoc* m_doc = nullptr;
    uint32_t m_limitsGeneration = 0;  // the user's limits the report was made under
    std::unique_ptr<CReportPageWnd> m_page;
    CPrintPreviewBar* m_bar = nullptr;
};

// Opens a preview frame on the report (laid out or not) and hands it over.
// Null when the frame could not be made.
CPrintPreviewFrame* OpenPrintPreview(CDBDoc* doc, const std::string& title, std::unique_ptr<CReportPageWnd> page);

/*
 * Hosts a report in a child frame with a row of buttons above its page view. The frame owns the
 * report and the view only points to it, so the frame detaches the view before the report is
 * destroyed. Init must run before CreateFrame, because creating the frame hands the report to the
 * view, which lays it out. The buttons send codes to OnDocUpdate, which also receives document
 * notices, and menu commands end in the same methods. Whatever may change the layout, such as
 * printing or page setup, is followed by a new pagination.
 */
#include "ui/reports/PrintPreviewFrame.h"

#include "app/DBDoc.h"
#include "app/OrvantileApp.h"
#include "platform/FileDialogs.h"
#include "platform/PrintService.h"
#include "platform/StatusBoxScope.h"
#include "platform/UserInterface.h"
#include "reports/ReportBands.h"
#include "reports/ReportPageWnd.h"
#include "resources/CommandIds.h"
#include "ui/reports/LimitedCopies.h"
#include "ui/reports/PageView.h"
#include "ui/reports/TextViewFrame.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr uint32_t kPreviewHelpContext = 234;

// Bitmaps 167 (next page) and 168 (previous page): a dark arrow, drawn here.
QIcon ArrowIcon(bool right)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40));
    const QPolygonF arrow = right ? QPolygonF({QPointF(5, 2), QPointF(12, 8), QPointF(5, 14)})
                                  : QPolygonF({QPointF(11, 2), QPointF(4, 8), QPointF(11, 14)});
    p.drawPolygon(arrow);
    return QIcon(pixmap);
}

// Makes a report title usable as a file name: "In/Out.txt" becomes "In_Out.txt", so the slash is
// not read as a folder.
std::string PlainFileName(std::string name)
{
    for (char& c : name)
        if (c == '/' || c == '\0')
            c = '_';
    return name;
}
}  // namespace

CPrintPreviewBar::CPrintPreviewBar(CBaseChildFrame* owner) : QWidget(owner->ClientArea())
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    struct Button {
        int id;
        const char* caption;
        int code;
        const char* tip;
    };
    // The numbers become the buttons' object names, by which GetButton finds them; the codes are
    // what the owner receives.
    const Button buttons[] = {{1303, "Print...", kPreviewPrint, "Print"},
                              {1304, "Page Setup...", kPreviewPageSetup, "Setup Printer"},
                              {1307, "Save As...", kPreviewSaveAs, "Save"},
                              {1305, "", kPreviewPreviousPage, "Previous Page"},
                              {1306, "", kPreviewNextPage, "Next Page"}};
    for (const Button& b : buttons) {
        // The stretch before the first arrow pushes both arrows to the right edge.
        if (b.id == 1305)
            row->addStretch(1);
        auto* button = new QPushButton(QString::fromUtf8(b.caption), this);
        button->setObjectName(QString::number(b.id));
        button->setToolTip(QString::fromUtf8(b.tip));
        button->setAutoDefault(false);
        if (b.id == 1305 || b.id == 1306) {
            button->setIcon(ArrowIcon(b.id == 1306));
            // The arrows have no caption, so the tip also serves as their name for screen readers.
            button->setAccessibleName(QString::fromUtf8(b.tip));
        }
        // Copied because the table is gone once the constructor returns, while the click handler
        // lives on.
        const int code = b.code;
        connect(button, &QPushButton::clicked, owner, [owner, code] { owner->OnDocUpdate(code, nullptr); });
        row->addWidget(button);
    }
    m_view = new CPageView(this);
    column->addWidget(m_view, 1);
}

QPushButton* CPrintPreviewBar::GetButton(int id) const
{
    return findChild<QPushButton*>(QString::number(id));
}

CPrintPreviewFrame::CPrintPreviewFrame() = default;

// Members are destroyed before the base class deletes its child widgets, so the bar and its view
// outlive m_page for a moment.
CPrintPreviewFrame::~CPrintPreviewFrame()
{
    // The view must not paint a report that is going away.
    if (m_bar)
        m_bar->GetPageView()->SetPageWnd(nullptr);
}

// The page must not be null, as its handler is set without a check; the document may be.
void CPrintPreviewFrame::Init(CDBDoc* doc, std::unique_ptr<CReportPageWnd> page)
{
    m_doc = doc;
    // Kept so that Print and Save As can later ask whether the report may still be used under the
    // user's present limits.
    if (doc)
        m_limitsGeneration = doc->LimitsGeneration();
    m_page = std::move(page);
    SetHelpContext(kPreviewHelpContext);
    if (auto* band = dynamic_cast<CReportContainerBand*>(m_page.get()); band && doc)
        band->WatchDocument(doc->GetBroadcaster());
    // A record went away: lay out again once the current call is over.
    QPointer<CPrintPreviewFrame> self(this);
    // The delay lets the report finish its own change before it is laid out. The frame may be
    // deleted before the timer fires; the guarded pointer is then null and nothing happens.
    m_page->SetChangedHandler([self] {
        QTimer::singleShot(0, [self] {
            if (self && self->m_bar)
                self->m_bar->GetPageView()->Paginate();
        });
    });
}

bool CPrintPreviewFrame::OnCreateFrame()
{
    auto* layout = new QVBoxLayout(ClientArea());
    layout->setContentsMargins(0, 0, 0, 0);
    m_bar = new CPrintPreviewBar(this);
    layout->addWidget(m_bar);
    if (COrvantileApp* app = COrvantileApp::Get())
        app->AddChildFrame(this);
    // This lays the report out at once.
    if (m_page)
        m_bar->GetPageView()->SetPageWnd(m_page.get());
    return true;
}

void CPrintPreviewFrame::OnDocUpdate(int code, void*)
{
    // Checked before the page and the bar, so a change of limits is handled even without them. It
    // returns straight away because the frame may be closing.
    if (code == int(kDocLimitsChanged) && m_doc) {
        CloseCopyForLimits(*this, *m_doc);
        return;
    }
    if (!m_page || !m_bar)
        return;
    switch (code) {
    case kPreviewPreviousPage: m_bar->GetPageView()->PreviousPage(); break;
    case kPreviewNextPage: m_bar->GetPageView()->NextPage(); break;
    case kPreviewSaveAs: SaveReportAs(); break;
    case kPreviewPageSetup: PageSetup(); break;
    case kPreviewPrint: PrintReport(); break;
    default: break;
    }
}

bool CPrintPreviewFrame::OnFrameCommand(uint32_t id)
{
    if (id == ID_FILE_PRINT) {
        PrintReport();
        return true;
    }
    if (id == ID_FILE_PRINT_SETUP) {
        PageSetup();
        return true;
    }
    return CBaseChildFrame::OnFrameCommand(id);
}

bool CPrintPreviewFrame::OnFrameUpdateCommand(CCmdUI& cmdUI)
{
    if (cmdUI.GetID() == ID_FILE_PRINT || cmdUI.GetID() == ID_FILE_PRINT_SETUP) {
        cmdUI.Enable(true);
        return true;
    }
    return CBaseChildFrame::OnFrameUpdateCommand(cmdUI);
}

bool CPrintPreviewFrame::FrameHasCommand(uint32_t id)
{
    return id == ID_FILE_PRINT || id == ID_FILE_PRINT_SETUP || CBaseChildFrame::FrameHasCommand(id);
}

void CPrintPreviewFrame::PrintReport()
{
    // Nothing is printed if the user's limits no longer allow it.
    if (!m_page || !CopyStillAllowed(m_doc, m_limitsGeneration, *this))
        return;
    m_page->Print();
    // Printing laid the pages out on the printer; the preview lays them out again.
    m_bar->GetPageView()->Paginate();
}

void CPrintPreviewFrame::PageSetup()
{
    if (!m_page)
        return;
    PrintService().RunPageSetup();
    // The paper or margins may have changed, so the pages are laid out again, whatever the
    // dialog's outcome.
    m_bar->GetPageView()->Paginate();
    update();
}

void CPrintPreviewFrame::SaveReportAs()
{
    if (!m_page || !CopyStillAllowed(m_doc, m_limitsGeneration, *this))
        return;
    FileDialogRequest request;
    request.title = "Save Report As";
    request.defaultExtension = "txt";
    request.proposedName = PlainFileName(m_page->GetTitle() + ".txt");
    request.filters = {{"Text Files (*.txt)", "*.txt"}, {"All Files (*.*)", "*"}};
    request.confirmOverwrite = true;
    // No path means the user cancelled, and nothing is written.
    if (const std::optional<std::string> path = FileDialogs().AskSaveFileName(request))
        m_page->SaveText(*path);
}

void CPrintPreviewFrame::CloseFrame()
{
    // Saved under the name OpenPrintPreview restores from, and before the base class closes the
    // frame.
    SavePlacement("PrintPreview");
    CBaseChildFrame::CloseFrame();
}

// Takes over the page in every case: if the frame cannot be created, deleting it deletes the page
// as well.
CPrintPreviewFrame* OpenPrintPreview(CDBDoc* doc, const std::string& title, std::unique_ptr<CReportPageWnd> page)
{
    if (!page)
        return nullptr;
    CStatusBoxScope box("Preparing report ...");
    auto* frame = new CPrintPreviewFrame;
    frame->Init(doc, std::move(page));
    if (!frame->CreateFrame()) {
        delete frame;
        return nullptr;
    }
    frame->SetTitle(title);
    // Without a place of the user's, the preview opens large enough for a
    // whole page, as far as the main window's client area allows.
    QSize wholePage(620, 430);
    const CPageView* view = frame->GetBar()->GetPageView();
    if (const CReportPageWnd* shown = view->GetPageWnd(); shown && shown->GetPageWidth() > 0) {
        frame->adjustSize();
        // What the frame needs around the viewport: borders, button bar and scroll bars.
        // adjustSize comes first so that both sizes are those of a finished layout.
        const QSize chrome = frame->size() - view->viewport()->size();
        // Twips to pixels: a page 12240 twips wide is 816 pixels at 96 dpi.
        const QSize pixels(int(shown->GetPageWidth() * view->DpiX() / 1440),
                           int(shown->GetPageHeight() * view->DpiY() / 1440));
        // A small page does not shrink the frame below 620 by 430.
        wholePage = (pixels + chrome).expandedTo(wholePage);
    }
    const bool show = frame->RestorePlacement("PrintPreview", false, wholePage, QSize(400, 200), QSize(-1, -1));
    box.Close();
    if (show) {
        frame->CascadePlacement();
        frame->setFocus();
    }
    return frame;
}

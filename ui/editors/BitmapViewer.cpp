/*
 * Shows a bitmap in a scrolling child window. Both OpenBitmapViewer forms give OpenOn an open
 * device; it creates the frame, has the pane decode the picture into the view, then sizes the
 * frame round it, in that order, as PlaceForPicture measures the loaded image. CBitmapWnd holds
 * the decoded image, so the device is needed only until LoadBitmap returns. A frame given a
 * document through HoldProjectCopy also reacts when that document's limits change.
 */
#include "ui/editors/BitmapViewer.h"

#include "app/DBDoc.h"
#include "app/OrvantileApp.h"
#include "platform/UserInterface.h"
#include "resources/DialogIds.h"
#include "ui/editors/RecordForm.h"
#include "ui/reports/LimitedCopies.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int kLineStep = 96;
// A bitmap header may claim any size: the reader allocates no more than
// this, and no side may be longer than the largest we show.
constexpr int kAllocationLimitMB = 256;
constexpr int kLargestSide = 32768;

}  // namespace

CBitmapWnd::CBitmapWnd(QWidget* parent) : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    horizontalScrollBar()->setSingleStep(kLineStep);
    verticalScrollBar()->setSingleStep(kLineStep);
    // The picture moves only where the thumb is released.
    horizontalScrollBar()->setTracking(false);
    verticalScrollBar()->setTracking(false);
}

void CBitmapWnd::SetBitmap(const QImage& image)
{
    m_image = image;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    UpdateRanges();
    viewport()->update();
}

QPoint CBitmapWnd::ScrollPosition() const
{
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void CBitmapWnd::UpdateRanges()
{
    const QSize view = viewport()->size();
    // A bar's range is the part of the picture that doesn't fit: 1000 pixels in a view 640 wide
    // give 0 to 360. A picture that fits gives 0 to 0, and the bar hides.
    horizontalScrollBar()->setRange(0, std::max(0, m_image.width() - view.width()));
    verticalScrollBar()->setRange(0, std::max(0, m_image.height() - view.height()));
    horizontalScrollBar()->setPageStep(std::max(1, view.width()));
    verticalScrollBar()->setPageStep(std::max(1, view.height()));
}

void CBitmapWnd::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateRanges();
}

void CBitmapWnd::paintEvent(QPaintEvent*)
{
    // Scrolling needs no code here: QAbstractScrollArea repaints the viewport when a bar moves,
    // and the bars' values pick the part drawn.
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().window());
    if (!m_image.isNull())
        painter.drawImage(QPoint(0, 0), m_image, QRect(ScrollPosition(), viewport()->size()));
}

// ---- pane

void CBitmapPane::Build()
{
    m_view = new CBitmapWnd;
    ReplaceControl(EditableControls(), IDC_BITMAP_VIEW, m_view);
    // The picture fills the whole pane.
    delete layout();
    // A widget takes one layout at a time, so the old one had to be deleted before this one could
    // be set.
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_view);
}

bool CBitmapPane::LoadBitmap(QIODevice& device)
{
    // The limit is static in QImageReader, so it applies to the whole program and not just to this
    // reader.
    QImageReader::setAllocationLimit(kAllocationLimitMB);
    QImageReader reader(&device, "bmp");
    reader.setDecideFormatFromContent(false);
    QImage image;
    // The size is asked for before any pixels are decoded: a picture 32769 wide is not read and
    // ends as a null image, like a broken file.
    const QSize size = reader.size();
    if (size.isValid() && size.width() <= kLargestSide && size.height() <= kLargestSide)
        image = reader.read();
    // Set even when null, so an earlier picture doesn't stay up behind the warning.
    m_view->SetBitmap(image);
    if (image.isNull()) {
        UI().Warning("The file is not a picture that can be shown.");
        return false;
    }
    return true;
}

// ---- frame

CBitmapViewFrame::CBitmapViewFrame() = default;
CBitmapViewFrame::~CBitmapViewFrame() = default;

bool CBitmapViewFrame::OnCreateFrame()
{
    if (!m_pane.CreateById(IDD_BITMAP_VIEW, this))
        return false;
    m_pane.Build();
    m_pane.move(0, 0);
    AttachCommandTarget(&m_pane);
    if (COrvantileApp* app = COrvantileApp::Get())
        app->AddChildFrame(this);
    return true;
}

void CBitmapViewFrame::HoldProjectCopy(CDBDoc& doc)
{
    // Only the address is kept, so the document must still be there when OnDocUpdate uses it.
    m_doc = &doc;
}

void CBitmapViewFrame::OnDocUpdate(int code, void*)
{
    if (code == int(kDocLimitsChanged) && m_doc)
        CloseCopyForLimits(*this, *m_doc);
}

void CBitmapViewFrame::PlaceForPicture()
{
    SetMinMaxSize(QSize(400, 200), QSize(-1, -1));
    const QSize client = GetMDIClientSize();
    // The bounds are put in order because clamp needs low <= high: a client 1000 wide allows 620
    // to 1000, one 500 wide allows 500 to 620.
    const int width = std::clamp(this->width(), std::min(620, client.width()), std::max(620, client.width()));
    const int height = std::clamp(this->height(), std::min(430, client.height()), std::max(430, client.height()));
    SetWindowSizeClamped(width, height);
    // Shown first: a hidden frame lays its panes out only when it shows.
    CascadePlacement();
    // A small picture gets a frame that just fits it. Each step is measured
    // once the layouts have taken the frame's new size.
    CBitmapWnd* view = m_pane.BitmapWnd();
    const QSize picture = view->Bitmap().size();
    // An area 600 wide with a picture 200 wide takes 400 off the frame. The loop only shrinks; the
    // frame's minimum size may stop it short of a fit, so it measures afresh each time and ends
    // after three steps at most.
    for (int step = 0; step < 3 && !picture.isEmpty(); ++step) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QSize area = view->viewport()->size();
        const int narrower = std::max(0, area.width() - picture.width());
        const int lower = std::max(0, area.height() - picture.height());
        if (!narrower && !lower)
            break;
        SetWindowSizeClamped(this->width() - narrower, this->height() - lower);
    }
    CenterWindowInMDIClient(this);
    m_pane.BitmapWnd()->setFocus();
}

namespace {

CBitmapViewFrame* OpenOn(const std::string& name, QIODevice& device)
{
    auto* frame = new CBitmapViewFrame;
    if (!CreateChildFrame(frame)) {
        delete frame;
        return nullptr;
    }
    frame->SetTitle("View Bitmap - " + name);
    const QSize client = GetMDIClientSize();
    frame->resize(std::max(0, client.width() - 192), std::max(0, client.height() - 96));
    frame->Pane().LoadBitmap(device);
    frame->PlaceForPicture();
    return frame;
}

}  // namespace

CBitmapViewFrame* OpenBitmapViewer(const std::string& name, const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        UI().Warning("The picture \"" + name + "\" could not be opened.");
        return nullptr;
    }
    return OpenOn(name, file);
}

CBitmapViewFrame* OpenBitmapViewer(const std::string& name, const QByteArray& data)
{
    QBuffer buffer;
    // QBuffer takes new data only while closed, so setData comes before open.
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return OpenOn(name, buffer);
}

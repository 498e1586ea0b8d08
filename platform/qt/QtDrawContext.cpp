/*
 * Draws and measures in units of 1/1440 inch, through a painter lent by the caller, a paged device
 * or a scratch image that serves only for measuring. Font sizes are set in the same units, so text
 * measures come out in them, and the painter's scale turns everything into device pixels. A paged
 * context can measure at once but draws nothing until StartDocument has opened its painter; pages
 * follow, then EndDocument or DiscardDocument.
 */
#include "platform/qt/QtDrawContext.h"

#include <QFile>
#include <algorithm>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

namespace {
QString ToQString(const std::string& text)
{
    // Stored text keeps CR line ends.
    QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    // The pairs go first; otherwise each CR LF would become two line breaks.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

QColor ToColor(uint32_t rgb)
{
    // The colour is 0xRRGGBB: 0xFF8000 gives red 255, green 128 and blue 0.
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

int Resolution(QPagedPaintDevice& device)
{
    if (auto* printer = dynamic_cast<QPrinter*>(&device))
        return printer->resolution();
    if (auto* pdf = dynamic_cast<QPdfWriter*>(&device))
        return pdf->resolution();
    return device.logicalDpiX();
}
}  // namespace

namespace {

// The image and its painter live before the context that draws through them
// and go after it.
struct CScratchPainter {
    QImage image{1, 1, QImage::Format_RGB32};
    QPainter painter{&image};
};

class CMeasuringContext : private CScratchPainter, public CQtDrawContext {
public:
    CMeasuringContext(double dpiX, double dpiY) : CQtDrawContext(painter, dpiX, dpiY) {}
};

}  // namespace

std::string PrintedFontFamily(const std::string& face)
{
    // QFontInfo reports the family that font matching really gives, which may differ from the face
    // asked for.
    const QString family = QFontInfo(CQtDrawContext::ToQFont(CreatePointFont(face, 10, 0))).family();
    return family.isEmpty() ? face : family.toStdString();
}

std::unique_ptr<IDrawContext> NewMeasuringContext(double dpiX, double dpiY)
{
    return std::make_unique<CMeasuringContext>(dpiX, dpiY);
}

CPrinterPage PageOf(QPagedPaintDevice& device)
{
    const int dpi = Resolution(device);
    // The paint rectangle leaves out the margins, so the page size is that of the printable area
    // in device pixels.
    const QRect rect = device.pageLayout().paintRectPixels(dpi);
    return {rect.width(), rect.height(), dpi, dpi};
}

QFont CQtDrawContext::ToQFont(const CFontSpec& spec)
{
    QFont font(QString::fromStdString(spec.face.empty() ? std::string("Sans Serif") : spec.face));
    // The sign of the height makes no difference: -240 and 240 both give 240 units, or 12 points.
    // A height of 0 becomes 200, or 10 points.
    const int height = spec.height < 0 ? -spec.height : spec.height;
    font.setPixelSize(height > 0 ? height : 200);
    font.setWeight(spec.weight >= 700 ? QFont::Bold : QFont::Normal);
    font.setItalic(spec.italic);
    font.setUnderline(spec.underline);
    // Hinting would fit glyphs to a pixel grid and shift their widths, so that text measured in
    // these units might not match the scaled drawing.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::ForceOutline);
    return font;
}

CQtDrawContext::CQtDrawContext(QPainter& painter, double dpiX, double dpiY)
    : m_painter(&painter), m_dpiX(dpiX), m_dpiY(dpiY), m_font(ToQFont(m_spec)), m_metrics(m_font)
{
    // Paired with the restore in the destructor, which gives the lent painter back its own
    // transform, font and pen.
    m_painter->save();
    ApplyTransform();
}

CQtDrawContext::CQtDrawContext(QPagedPaintDevice& device) : m_paged(&device), m_font(ToQFont(m_spec)), m_metrics(m_font)
{
    m_dpiX = m_dpiY = Resolution(device);
}

CQtDrawContext::~CQtDrawContext()
{
    // A painter made by StartDocument is ended and deleted here; a lent one only gets its state
    // back.
    if (m_ownPainter) {
        if (m_ownPainter->isActive())
            m_ownPainter->end();
        delete m_ownPainter;
    } else if (m_painter) {
        m_painter->restore();
    }
}

void CQtDrawContext::ApplyTransform()
{
    // The scale is added to the transform already there, so an offset set by the caller stays. At
    // 600 dpi, 1440 units become 600 pixels.
    QTransform t = m_painter->transform();
    m_painter->setTransform(t.scale(m_dpiX / 1440.0, m_dpiY / 1440.0));
    m_painter->setFont(m_font);
}

CFontSpec CQtDrawContext::SelectFont(const CFontSpec& font)
{
    // The old font is returned so that the caller can select it again afterwards.
    CFontSpec previous = m_spec;
    if (!(font == m_spec)) {
        m_spec = font;
        m_font = ToQFont(font);
        m_metrics = QFontMetricsF(m_font);
        if (m_painter)
            m_painter->setFont(m_font);
    }
    return previous;
}

CFontMetrics CQtDrawContext::GetFontMetrics() const
{
    const QFontMetricsF& m = m_metrics;
    CFontMetrics out;
    out.ascent = int32_t(m.ascent() + 0.5);
    out.descent = int32_t(m.descent() + 0.5);
    // What ascent and descent take beyond the font size: 220 and 60 with a size of 240 leave 40.
    out.internalLeading = out.ascent + out.descent - m_font.pixelSize();
    if (out.internalLeading < 0)
        out.internalLeading = 0;
    out.externalLeading = int32_t(m.leading() + 0.5);
    return out;
}

int32_t CQtDrawContext::GetTextWidth(const std::string& text) const
{
    return int32_t(m_metrics.horizontalAdvance(ToQString(text)) + 0.5);
}

int32_t CQtDrawContext::DrawText(int32_t x, int32_t baseline, const std::string& text)
{
    const QString s = ToQString(text);
    if (m_painter)
        m_painter->drawText(QPointF(x, baseline), s);
    // The end position comes from the metrics, so it is the same with or without a painter.
    return x + int32_t(m_metrics.horizontalAdvance(s) + 0.5);
}

void CQtDrawContext::PutText(int32_t x, int32_t baseline, const std::string& text)
{
    if (m_painter)
        m_painter->drawText(QPointF(x, baseline), ToQString(text));
}

int32_t CQtDrawContext::MeasureWrapped(const std::string& text, int32_t width) const
{
    // The height of 1440 does not cap the result, as the bounding rectangle may grow past it. The
    // flags must stay those of DrawWrapped, or the measured height would not fit the drawn text.
    const QRectF r = m_metrics.boundingRect(QRectF(0, 0, width, 1440), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                                                        ToQString(text));
    return int32_t(r.height() + 0.5);
}

void CQtDrawContext::DrawWrapped(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& text)
{
    if (m_painter)
        m_painter->drawText(QRectF(x, y, width, height), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, ToQString(text));
}

void CQtDrawContext::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t penWidth, uint32_t rgb)
{
    if (!m_painter)
        return;
    QPen pen(ToColor(rgb));
    pen.setWidth(penWidth);
    // A width of 0 gives a line one device pixel wide whatever the scale; other widths are scaled
    // with the drawing.
    pen.setCosmetic(penWidth == 0);
    m_painter->setPen(pen);
    m_painter->drawLine(QPointF(x1, y1), QPointF(x2, y2));
    // Text is drawn with the current pen too, so without this the next text would take the line's
    // colour.
    m_painter->setPen(Qt::black);
}

void CQtDrawContext::DrawRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t fillRgb)
{
    if (!m_painter)
        return;
    const QRectF r(x, y, width, height);
    // Filled first, so that the frame drawn afterwards stays on top.
    m_painter->fillRect(r, ToColor(fillRgb));
    QPen pen(Qt::black);
    pen.setCosmetic(true);
    m_painter->setPen(pen);
    m_painter->drawRect(r);
}

bool CQtDrawContext::StartDocument(const std::string& name)
{
    // A context without a paged device has no document; it reports success so that the same
    // sequence of calls works for it.
    if (!m_paged)
        return true;
    if (auto* printer = dynamic_cast<QPrinter*>(m_paged))
        printer->setDocName(QString::fromStdString(name));
    else if (auto* pdf = dynamic_cast<QPdfWriter*>(m_paged))
        pdf->setTitle(QString::fromStdString(name));
    m_ownPainter = new QPainter;
    if (!m_ownPainter->begin(m_paged))
        return false;  // nothing written: a file already there stays
    // Noted only after begin succeeded, so DiscardDocument does not remove a file that was never
    // started. It stays empty for a QPdfWriter.
    if (auto* printer = dynamic_cast<QPrinter*>(m_paged))
        m_startedFile = printer->outputFileName();
    m_painter = m_ownPainter;
    ApplyTransform();
    m_pages = 0;
    return true;
}

bool CQtDrawContext::StartPage()
{
    if (!m_paged)
        return true;
    if (!m_painter || !m_painter->isActive())
        return false;
    // Starting the painter has already opened the first page, so newPage is called only from the
    // second one on.
    if (m_pages > 0 && !m_paged->newPage())
        return false;
    ++m_pages;
    return true;
}

bool CQtDrawContext::EndPage()
{
    return !m_paged || (m_painter && m_painter->isActive());
}

bool CQtDrawContext::EndDocument()
{
    if (!m_paged || !m_ownPainter)
        return true;
    // The painter must end before the check below, since ending it completes the file.
    bool ok = m_ownPainter->isActive() && m_ownPainter->end();
    m_painter = nullptr;
    // The PDF writer does not say when a write failed (a full disk): a
    // file without its end is a cut one.
    if (ok && !m_startedFile.isEmpty()) {
        QFile file(m_startedFile);
        const qint64 tail = 64;
        // A file of 1000 bytes is read from 936; one shorter than 64 bytes is read from its start.
        ok = file.open(QIODevice::ReadOnly) && file.seek(std::max<qint64>(0, file.size() - tail)) &&
             file.read(tail).contains("%%EOF");
    }
    return ok;
}

void CQtDrawContext::DiscardDocument()
{
    if (m_ownPainter && m_ownPainter->isActive())
        (void)m_ownPainter->end();  // the document is thrown away either way
    m_painter = nullptr;
    if (!m_startedFile.isEmpty())
        (void)QFile::remove(m_startedFile);  // a file that is gone already is what was wanted
    // With the name cleared, a second call removes nothing.
    m_startedFile.clear();
}

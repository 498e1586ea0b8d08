// The twips drawing context over QPainter: screens (a painter already
// active), printers and PDF writers (the context starts the painter with the
// document). A world transform of dpi / 1440 maps twips to device pixels;
// fonts are sized in twips with hinting off, so that widths agree on every
// device.
#pragma once

#include <QFont>
#include <memory>
#include <QFontMetricsF>

#include "platform/DrawContext.h"
#include "platform/PrintService.h"

class QPagedPaintDevice;
class QPainter;
class QPrinter;

class CQtDrawContext : public IDrawContext {
public:
    // A painter already active on a screen widget or image; origin in
    // device pixels where twips (0, 0) goes.
    CQtDrawContext(QPainter& painter, double dpiX, double dpiY);
    // A paged device: pages start with StartDocument.
    explicit CQtDrawContext(QPagedPaintDevice& device);
    ~CQtDrawContext() override;

    CFontSpec SelectFont(const CFontSpec& font) override;
    CFontMetrics GetFontMetrics() const override;
    int32_t GetTextWidth(const std::string& text) const override;
    int32_t DrawText(int32_t x, int32_t baseline, const std::string& text) override;
    void PutText(int32_t x, int32_t baseline, const std::string& text) override;
    int32_t MeasureWrapped(const std::string& text, int32_t width) const override;
    void DrawWrapped(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& text) override;
    void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t penWidth, uint32_t rgb) override;
    void DrawRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t fillRgb) override;
    bool StartDocument(const std::string& name) override;
    bool StartPage() override;
    bool EndPage() override;
    bool EndDocument() override;
    void DiscardDocument() override;

    static QFont ToQFont(const CFontSpec& spec);

private:
    void ApplyTransform();

    QPainter* m_painter = nullptr;
    QPainter* m_ownPainter = nullptr;
    QPagedPaintDevice* m_paged = nullptr;
    double m_dpiX = 96, m_dpiY = 96;
    bool m_pageStarted = false;
    int m_pages = 0;
    QString m_startedFile;  // the file a printer began writing
    CFontSpec m_spec;
    QFont m_font;
    QFontMetricsF m_metrics{m_font};
};

// The family the font database gives for a face (what pages are printed
// in); the face itself when there is no such family.
std::string PrintedFontFamily(const std::string& face);

// A context over a scratch image that measures as a device of that
// resolution does: for laying pages out without drawing them.
std::unique_ptr<IDrawContext> NewMeasuringContext(double dpiX, double dpiY);

// The printable page of a paged device, as the report layer wants it.
CPrinterPage PageOf(QPagedPaintDevice& device);

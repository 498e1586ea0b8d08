// The bitmap attachment viewer: an MDI child that scrolls over a picture
// read from a Windows bitmap file. A file that is no readable bitmap gives
// a message and an empty picture.
#pragma once

#include "ui/framework/BaseChildFrame.h"
#include "ui/framework/FormPane.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <string>

class CDBDoc;
class QByteArray;
class QIODevice;

// Scrolls over the picture: a line is 96 pixels, a page the window's size.
class CBitmapWnd : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CBitmapWnd(QWidget* parent = nullptr);
    void SetBitmap(const QImage& image);
    const QImage& Bitmap() const { return m_image; }
    QPoint ScrollPosition() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateRanges();
    QImage m_image;
};

class CBitmapPane : public CFormPane {
    Q_OBJECT
public:
    // Reads the picture; false (a message shown, the picture empty) when
    // the data is no bitmap that can be shown.
    bool LoadBitmap(QIODevice& device);
    CBitmapWnd* BitmapWnd() const { return m_view; }
    void Build();

private:
    CBitmapWnd* m_view = nullptr;
};

class CBitmapViewFrame : public CBaseChildFrame {
    Q_OBJECT
public:
    CBitmapViewFrame();
    ~CBitmapViewFrame() override;
    CBitmapPane& Pane() { return m_pane; }
    // Tracking limits, the size that fits the picture, centred, shown and
    // focused.
    void PlaceForPicture();
    // The picture is a record's attachment, shown under the user's limits
    // as they are now: the window closes when they change.
    void HoldProjectCopy(CDBDoc& doc);
    void OnDocUpdate(int code, void* argument) override;

protected:
    bool OnCreateFrame() override;

private:
    CBitmapPane m_pane;
    CDBDoc* m_doc = nullptr;
};

// "View Bitmap - " and the name over the file's picture, or over bytes in
// memory (an attachment kept in the project file). The file is only read.
CBitmapViewFrame* OpenBitmapViewer(const std::string& name, const std::string& path);
CBitmapViewFrame* OpenBitmapViewer(const std::string& name, const QByteArray& data);

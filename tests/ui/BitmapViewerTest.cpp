// The bitmap viewer over pictures written by QImage and over broken files.
#include "tests/ui/NewProjectWindows.h"
#include "ui/editors/BitmapViewer.h"

#include <QBuffer>
#include <QPainter>
#include <QMdiArea>
#include <QScrollBar>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// Opens a new project window for each test, with its client wide enough to show small pictures
// whole, and closes it again in TearDown.
class BitmapViewer : public NewProjectWindowTest {
protected:
    void SetUp() override
    {
        InstallServices();
        // A fatal failure inside the call would only leave that function; the wrapper ends SetUp
        // as well.
        ASSERT_NO_FATAL_FAILURE(OpenNewProject("pictures.ovr", 1400, 1000, [](CNewProjectWindows&) {}));
    }
    void TearDown() override { CloseNewProject(); }

    // Writes a striped picture to the scratch folder and returns its path. The size is in the
    // name, so two pictures of different sizes don't overwrite each other.
    std::string Bmp(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QPainter painter(&image);
        painter.setPen(QPen(Qt::yellow, 6));
        // Each stripe runs down to the left by the picture's height, so the starts must go past
        // the right edge to cover the lower right. At 500 x 300 the last starts at x = 700 and
        // enters the picture at y = 200.
        for (int x = 0; x < width + height; x += 100)
            painter.drawLine(x, 0, x - height, height);
        painter.end();
        const std::string path = dir.File(std::to_string(width) + "x" + std::to_string(height) + ".bmp");
        EXPECT_TRUE(image.save(QString::fromStdString(path), "BMP"));
        return path;
    }
    // Gives the bytes of a valid BMP in memory, for the tests to damage. Depth 8 makes a grey
    // palette of 256 entries; other depths give RGB32.
    static QByteArray BmpBytes(int width, int height, int depth)
    {
        QImage image(width, height, depth == 8 ? QImage::Format_Indexed8 : QImage::Format_RGB32);
        if (depth == 8) {
            image.setColorCount(256);
            for (int i = 0; i < 256; ++i)
                image.setColor(i, qRgb(i, i, i));
        }
        // For the indexed format the value is a palette index, here grey 7; for RGB32 it is the
        // colour itself.
        image.fill(depth == 8 ? 7 : 0x336699);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "BMP");
        return bytes;
    }
    // Overwrites four bytes in little-endian order, as BMP headers store their numbers: 0x40000000
    // becomes 00 00 00 40. The range must lie within bytes.
    static void Put32(QByteArray& bytes, int at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char(value >> (8 * i));
    }
};

TEST_F(BitmapViewer, ASmallPictureGetsAFrameThatJustFitsIt)
{
    const std::string path = Bmp(500, 300);
    CBitmapViewFrame* viewer = OpenBitmapViewer("small.bmp", path);
    ASSERT_NE(viewer, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("View Bitmap - small.bmp"));
    CBitmapWnd* view = viewer->Pane().BitmapWnd();
    // The viewport, not the frame, must match the picture exactly; one pixel less would bring up a
    // scroll bar.
    EXPECT_EQ(view->viewport()->size(), QSize(500, 300));
    EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(view->verticalScrollBar()->isVisible());
    EXPECT_EQ(viewer->MinimumTrackSize(), QSize(400, 200));
    EXPECT_TRUE(std::filesystem::exists(path)) << "a file of the user's is only read";
    EXPECT_TRUE(view->hasFocus());
}

TEST_F(BitmapViewer, ALargePictureScrollsByLinesAndToItsEnd)
{
    CBitmapViewFrame* viewer = OpenBitmapViewer("large.bmp", Bmp(2000, 2000));
    ASSERT_NE(viewer, nullptr);
    QApplication::processEvents();
    CBitmapWnd* view = viewer->Pane().BitmapWnd();
    QScrollBar* down = view->verticalScrollBar();
    EXPECT_TRUE(view->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(down->isVisible());
    // With ORV_SHOTS naming a folder, a picture of the main window is saved there for looking at;
    // no check depends on it.
    if (const char* folder = std::getenv("ORV_SHOTS"))
        frame->grab().save(QString::fromUtf8(folder) + "/bitmap.png");
    down->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(view->ScrollPosition().y(), 96);
    down->triggerAction(QAbstractSlider::SliderToMaximum);
    // Position plus visible height equals the picture's height, so the end of the scroll range
    // neither cuts off the last row nor runs past it.
    EXPECT_EQ(view->ScrollPosition().y() + view->viewport()->height(), 2000) << "the lower edge shows";
    // Smaller than the picture after a resize: the position stays in range.
    viewer->resize(viewer->width() + 200, viewer->height() + 200);
    QApplication::processEvents();
    EXPECT_LE(view->ScrollPosition().y(), down->maximum());
}

TEST_F(BitmapViewer, BrokenFilesShowAMessageAndAnEmptyPicture)
{
    // 64 x 48 at 8 bits gives 54 bytes of headers, 1024 of palette and 3072 of pixels, 4150 in
    // all. The cases below damage copies of this.
    const QByteArray good = BmpBytes(64, 48, 8);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", QByteArray()});
    cases.push_back({"not a bitmap", QByteArray("GIF89a this is not a bitmap at all, not even close.......")});
    // Ends just before the palette, so both headers are whole but nothing follows them.
    cases.push_back({"headers only", good.left(54)});
    // 2075 bytes reach 997 bytes into the pixels, after the complete palette.
    cases.push_back({"cut in the pixels", good.left(good.size() / 2)});
    QByteArray huge = good;
    // Width times height no longer fits in 32 bits, so a size computed there would wrap.
    Put32(huge, 18, 0x7FFFFFFF);  // width
    Put32(huge, 22, 0x7FFFFFFF);  // height
    cases.push_back({"huge claimed size", huge});
    QByteArray offset = good;
    // Read as a signed number this is -16, so it also tries a reader that checks only the upper
    // limit.
    Put32(offset, 10, 0xFFFFFFF0);  // pixel data far beyond the end
    cases.push_back({"pixel offset past the end", offset});
    QByteArray colours = good;
    // At 4 bytes an entry the table would take 2^32 bytes, which wraps to 0 in 32 bits.
    Put32(colours, 46, 0x40000000);  // colours used
    cases.push_back({"colour table larger than the file", colours});
    QByteArray depth = good;
    depth[28] = char(0x77);
    cases.push_back({"bits per pixel 0x77", depth});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the messages of the case before, which would otherwise satisfy Saw for this one.
        ui.Clear();
        CBitmapViewFrame* viewer = OpenBitmapViewer(c.name, c.bytes);
        ASSERT_NE(viewer, nullptr);
        // Eight pixels per byte is the limit for a picture that does appear: the file cut to 2075
        // bytes may show up to 16600, so its full 3072 pass.
        const QImage& shown = viewer->Pane().BitmapWnd()->Bitmap();
        // A reader may show what it could decode of a cut file; a picture
        // it shows is never larger than the file could hold.
        if (shown.isNull())
            EXPECT_TRUE(ui.Saw("The file is not a picture that can be shown."));
        else
            EXPECT_LE(qint64(shown.width()) * shown.height(), qint64(c.bytes.size()) * 8);
        viewer->DestroyFrame();
    }
    // A file that can't be found gives no viewer at all, unlike broken contents, which still open
    // a frame.
    EXPECT_EQ(OpenBitmapViewer("missing.bmp", dir.File("missing.bmp")), nullptr);
}

}  // namespace

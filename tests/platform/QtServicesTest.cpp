#include "platform/Keyboard.h"
#include "platform/Sound.h"
#include "platform/UserInterface.h"
#include "platform/qt/QtPrinting.h"
#include "platform/qt/QtServices.h"
#include "tests/support/FixedKeyboardState.h"
#include "tests/support/ManualClock.h"
#include "tests/support/QtApplication.h"
#include "tests/support/RecordingUserInterface.h"
#include "tests/support/ServiceGuard.h"
#include "platform/qt/QtUserInterface.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFontInfo>
#include <QLocale>
#include <QPrinter>
#include <gtest/gtest.h>

// fontconfig keeps a pattern of its font matching alive to the end (not
// ours); a stronger definition elsewhere in the binary takes precedence.
namespace {
class CCountingSound : public ISoundService {
public:
    void PlayResource(uint32_t id) override { played.push_back(id); }
    std::vector<uint32_t> played;
};
}  // namespace

TEST(QtServices, FontsMapToFontconfigFamilies)
{
    EnsureQtApplication("test_platform");
    const QFont times = ToQFont(CreateFontByIndex(2, 12, kFontBold | kFontItalic, false));
    EXPECT_EQ(times.family(), "Times New Roman");
    EXPECT_EQ(times.styleHint(), QFont::Serif);
    EXPECT_TRUE(QFont::substitutes("Times New Roman").contains("serif"));
    EXPECT_EQ(times.pixelSize(), 12);
    EXPECT_EQ(times.weight(), QFont::Bold);
    EXPECT_TRUE(times.italic());
    EXPECT_FALSE(times.underline());

    for (int face : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "face " << face);
        const QFont sans = ToQFont(CreateFontByIndex(face, 10, kFontUnderline, false));
        EXPECT_EQ(sans.styleHint(), QFont::SansSerif);
        EXPECT_TRUE(QFont::substitutes(sans.family()).contains("sans-serif"));
        EXPECT_EQ(sans.weight(), QFont::Normal);
        EXPECT_TRUE(sans.underline());
        // Whatever fonts are installed, a real family answers.
        // fontconfig resolves the sans and the serif to different families.
        const QString resolved = QFontInfo(sans).family();
        EXPECT_FALSE(resolved.isEmpty());
        EXPECT_NE(resolved, QFontInfo(times).family());
    }
    const QFont system = ToQFont(CreateFontByIndex(7, 9, 0, false));
    EXPECT_NE(system.family(), "System");
    EXPECT_EQ(system.pixelSize(), 9);
}

TEST(QtServices, LocaleDates)
{
    EnsureQtApplication("test_platform");
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    CQtLocaleDates dates;
    EXPECT_EQ(dates.FormatDate({2024, 3, 5}, false), "3/5/24");
    EXPECT_EQ(dates.FormatDate({2024, 3, 5}, true), "Tuesday, March 5, 2024");
    CalendarDate d;
    ASSERT_TRUE(dates.ParseDate("3/5/24", d));
    EXPECT_EQ(d.year, 2024);
    EXPECT_EQ(d.month, 3);
    EXPECT_EQ(d.day, 5);
    ASSERT_TRUE(dates.ParseDate("12/31/1999", d));
    EXPECT_EQ(d.year, 1999);
    EXPECT_FALSE(dates.ParseDate("2/30/2024", d));
    EXPECT_FALSE(dates.ParseDate("tomorrow", d));
    // Two digits read back as they were written, the leap day of 2000 too,
    // for every year of the window around the current one.
    CManualClock clock;
    CServiceGuard clockGuard(SetClock, &clock);
    clock.SetLocal({2040, 7, 1, 12, 0, 0, 1});
    for (int year = 1980; year <= 2060; ++year) {
        const CalendarDate written{year, 2, year % 4 == 0 ? 29 : 28};
        const std::string text = dates.FormatDate(written, false);
        ASSERT_TRUE(dates.ParseDate(text, d)) << text;
        EXPECT_EQ(d.year * 10000 + d.month * 100 + d.day, year * 10000 + 200 + written.day) << text;
    }
    clock.SetLocal({2026, 7, 1, 12, 0, 0, 1});
    ASSERT_TRUE(dates.ParseDate("6/15/30", d));
    EXPECT_EQ(d.year, 2030);
    ASSERT_TRUE(dates.ParseDate("1/2/47", d));
    EXPECT_EQ(d.year, 1947);
    QLocale::setDefault(saved);
}

TEST(QtServices, ModifiersDisplayAndSound)
{
    EXPECT_FALSE(IsCtrlDown());
    EXPECT_FALSE(IsShiftDown());
    EXPECT_FALSE(IsAltDown());
    CFixedKeyboardState keys({true, false, true});
    CServiceGuard keysGuard(SetKeyboardState, &keys);
    EXPECT_TRUE(IsCtrlDown());
    EXPECT_FALSE(IsShiftDown());
    EXPECT_TRUE(IsAltDown());
    keysGuard.Restore();

    PlaySoundResource(kNewAssignmentSound);  // silent without a service
    CCountingSound sound;
    CServiceGuard soundGuard(SetSoundService, &sound);
    PlaySoundResource(kNewAssignmentSound);
    soundGuard.Restore();
    EXPECT_EQ(sound.played, std::vector<uint32_t>{201});

    EnsureQtApplication("test_platform");
    CQtKeyboardState qtKeys;
    EXPECT_FALSE(qtKeys.Modifiers().ctrl);
    CQtDisplayInfo display;
    EXPECT_GT(display.VerticalDpi(), 0);

    // The chime is compiled in as WAVE resource 201.
    QFile wav(":/orvantile/sounds/201.wav");
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const QByteArray head = wav.read(12);
    EXPECT_TRUE(head.startsWith("RIFF"));
    EXPECT_EQ(head.mid(8, 4), "WAVE");
    CQtSoundService qtSound;
    qtSound.PlayResource(201);  // returns at once, device or not
    qtSound.PlayResource(999);  // no such resource: nothing happens
}

TEST(QtServices, PreparePrinterPageOrientation)
{
    EnsureQtApplication("test_platform");
    CRecordingUserInterface ui;
    CServiceGuard uiGuard(SetUserInterface, &ui);
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageOrientation(QPageLayout::Landscape);
    ASSERT_TRUE(PreparePrinterPage(printer, -1));
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
    ASSERT_TRUE(PreparePrinterPage(printer, 0));
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
    ASSERT_TRUE(PreparePrinterPage(printer, 2));
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
    uiGuard.Restore();
    EXPECT_TRUE(ui.shown.empty());
}

// Boxes shown before the main window exists are centred on the dialog they
// belong to, or on the screen; not on a window that is not there yet.
TEST(QtServices, MessageBoxesBelongToTheModalDialogOrTheShownMainWindow)
{
    EnsureQtApplication("test_platform");
    CQtUserInterface ui;
    QWidget main;
    ui.SetMainWindow(&main);
    EXPECT_EQ(ui.BoxOwner(), nullptr) << "the main window is not shown yet";
    QDialog logon;
    logon.setModal(true);
    logon.show();
    EXPECT_EQ(ui.BoxOwner(), &logon);
    logon.hide();
    main.show();
    EXPECT_EQ(ui.BoxOwner(), &main);
}

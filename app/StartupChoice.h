// What the program opens when it starts without a file named on the
// command line, and the main window's stored placement ("MainWindowPos").
// Plain logic: the application object acts on the answers.
#pragma once

#include <optional>
#include <string>
#include <vector>

class ISettingsStore;

enum class StartupAction {
    openLast,              // the remembered project
    openLastWithLogon,     // the remembered project with the remembered login
    warnMissingThenOpen,   // the remembered file is gone: warn, forget it, File Open
    fileOpen,
    fileNew,
};

struct StartupInput {
    bool openLastFile = true;  // the preference OpenLastFile is 1
    int lastFileState = 1;     // CAppPrefs::GetLastOpenFile: 0 exists, 1 none, 2 missing
    bool autoLogin = false;
    bool firstRun = false;
};

StartupAction ChooseStartupProject(const StartupInput& input);

// The first run: the defect list has never stored its placement
// ("DefectListPos" missing or empty).
bool IsFirstRun(ISettingsStore& settings);

constexpr const char* kMainWindowPosName = "MainWindowPos";

struct WindowRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct MainWindowPos {
    bool maximized = false;
    WindowRect rect;  // the restored (normal) rectangle
};

// "flag left top width height"; anything that does not hold exactly five
// integers is treated as no value.
std::optional<MainWindowPos> ParseMainWindowPos(const std::string& text);
std::string FormatMainWindowPos(const MainWindowPos& pos);

// The window frame's widths around the client area (title bar on top).
struct FrameMargins {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The rectangle moved (and shrunk when it must) so that it lies on one of
// the screens' available areas: unchanged when it lies on one already,
// else onto the screen it overlaps most (the first screen when none).
// With margins, rect is the client area and its frame is what must lie on
// the screen, title bar included.
WindowRect KeepOnScreens(const WindowRect& rect, const std::vector<WindowRect>& screens,
                         const FrameMargins& margins = {});

/*
 * Chooses what to open at start, and converts the main window's placement to and from one line of
 * text. The functions share no state: each works from its arguments or from the settings store
 * passed in. A stored placement is parsed into five integers, and KeepOnScreens can then correct
 * its rectangle for the present screens. That step adds the frame to the client area, fits the
 * outer rectangle, and takes the frame off again.
 */
#include "app/StartupChoice.h"

#include "platform/SettingsStore.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

StartupAction ChooseStartupProject(const StartupInput& in)
{
    // With the preference on, state 0 opens the file, 2 warns, and other values count as no
    // remembered file. With it off, a first run gives fileNew only for state 1, so state 2 leads
    // to fileOpen.
    if (in.openLastFile) {
        switch (in.lastFileState) {
        case 0:
            return in.autoLogin ? StartupAction::openLastWithLogon : StartupAction::openLast;
        case 2:
            return StartupAction::warnMissingThenOpen;
        default:
            return in.firstRun ? StartupAction::fileNew : StartupAction::fileOpen;
        }
    }
    return in.lastFileState == 1 && in.firstRun ? StartupAction::fileNew : StartupAction::fileOpen;
}

bool IsFirstRun(ISettingsStore& settings)
{
    const std::optional<SettingValue> value = settings.Get("DefectListPos");
    return !value || value->bytes.empty();
}

std::optional<MainWindowPos> ParseMainWindowPos(const std::string& text)
{
    int values[5];
    const char* p = text.c_str();
    for (int i = 0; i < 5; ++i) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            return std::nullopt;
        char* end = nullptr;
        // strtol sets errno on overflow but never clears it, so an old ERANGE would refuse a good
        // number.
        errno = 0;
        const long v = std::strtol(p, &end, 10);
        if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX)
            return std::nullopt;
        // A number must end at a blank or at the end of the text: "10x" or "1.5" refuses the whole
        // value.
        if (*end && *end != ' ' && *end != '\t')
            return std::nullopt;
        values[i] = int(v);
        p = end;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p)
        return std::nullopt;
    MainWindowPos pos;
    pos.maximized = values[0] == 1;
    pos.rect = {values[1], values[2], values[3], values[4]};
    return pos;
}

std::string FormatMainWindowPos(const MainWindowPos& pos)
{
    return std::to_string(pos.maximized ? 1 : 0) + " " + std::to_string(pos.rect.left) + " " +
           std::to_string(pos.rect.top) + " " + std::to_string(pos.rect.width) + " " +
           std::to_string(pos.rect.height);
}

namespace {

long long Overlap(const WindowRect& a, const WindowRect& b)
{
    // Summed as long long because left + width may exceed int. Spans 100 to 400 and 0 to 250 share
    // 250 - 100 = 150.
    const long long w = std::min<long long>(a.left + (long long)a.width, b.left + (long long)b.width) -
                        std::max<long long>(a.left, b.left);
    const long long h = std::min<long long>(a.top + (long long)a.height, b.top + (long long)b.height) -
                        std::max<long long>(a.top, b.top);
    // Both must be positive: two negative gaps would multiply to a positive area.
    return w > 0 && h > 0 ? w * h : 0;
}

bool Inside(const WindowRect& r, const WindowRect& s)
{
    return r.left >= s.left && r.top >= s.top && (long long)r.left + r.width <= (long long)s.left + s.width &&
           (long long)r.top + r.height <= (long long)s.top + s.height;
}

WindowRect Fit(const WindowRect& rect, const std::vector<WindowRect>& screens)
{
    if (screens.empty())
        return rect;
    const WindowRect* best = &screens.front();
    // Starting below zero lets the first screen win even without overlap; the strict comparison
    // keeps the earlier screen on a tie.
    long long bestArea = -1;
    for (const WindowRect& s : screens) {
        if (rect.width > 0 && rect.height > 0 && Inside(rect, s))
            return rect;
        const long long area = Overlap(rect, s);
        if (area > bestArea) {
            bestArea = area;
            best = &s;
        }
    }
    const WindowRect& s = *best;
    WindowRect r = rect;
    // Too small to be seen or larger than the screen: fit it.
    const int minW = std::min(s.width, 200), minH = std::min(s.height, 150);
    // The size is settled before the position, because the position's upper limit depends on it.
    // On a screen from 0 to 1920, a width of 800 limits left to 1120, so 1500 becomes 1120.
    r.width = std::clamp(r.width, minW, s.width);
    r.height = std::clamp(r.height, minH, s.height);
    r.left = int(std::clamp<long long>(r.left, s.left, (long long)s.left + s.width - r.width));
    r.top = int(std::clamp<long long>(r.top, s.top, (long long)s.top + s.height - r.height));
    return r;
}

}  // namespace

WindowRect KeepOnScreens(const WindowRect& client, const std::vector<WindowRect>& screens, const FrameMargins& m)
{
    if (screens.empty())
        return client;
    const WindowRect outer = Fit(
        {client.left - m.left, client.top - m.top, client.width + m.left + m.right, client.height + m.top + m.bottom},
        screens);
    // With a top margin of 30 and a screen starting at 0, a client top of 0 gives an outer top of
    // -30; it is moved to 0 and the client returns at 30.
    return {outer.left + m.left, outer.top + m.top, outer.width - m.left - m.right, outer.height - m.top - m.bottom};
}


// The Qt side of the small platform services: keyboard modifiers, screen
// resolution, the user's date formats, fonts and the program's sound.
#pragma once

#include "platform/Fonts.h"
#include "platform/Keyboard.h"
#include "platform/Locale.h"
#include "platform/Sound.h"

#include <QFont>
#include <memory>

// The locks from the X server's keyboard indicators; none known on a
// platform other than xcb.
class CQtKeyboardState : public IKeyboardState {
public:
    KeyModifiers Modifiers() override;
    bool Locks(LockKeys& locks) override;
};

class CQtDisplayInfo : public IDisplayInfo {
public:
    int VerticalDpi() override;
};

class CQtLocaleDates : public ILocaleDates {
public:
    std::string FormatDate(const CalendarDate& date, bool longForm) override;
    bool ParseDate(const std::string& text, CalendarDate& date) override;
    void NumericOrder(char order[3]) override;
    char DecimalMark() override;
};

// Plays WAVE resources from ":/orvantile/sounds/<id>.wav" without
// blocking the caller; lives on the user-interface thread.
class CQtSoundService : public ISoundService {
public:
    CQtSoundService();
    ~CQtSoundService() override;
    void PlayResource(uint32_t resourceId) override;
    void PlayExclamation() override;

private:
    struct Effects;
    std::unique_ptr<Effects> m_effects;
};

// The face names of the stored font numbers stand for fontconfig's
// families: "Helv" and "MS Sans Serif" a sans, "Times New Roman" a serif,
// "System" the desktop's general font.
QFont ToQFont(const CFontSpec& spec);

// Installs the services above (the sound service lives until exit).
void InstallQtServices();

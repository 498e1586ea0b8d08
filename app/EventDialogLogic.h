// What the workflow event dialogs decide apart from their windows: each
// kind's look and messages, the user shown on opening, the hours text, and
// the checks made before the controls are written into the event.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t kPermAssignDefect = 31;

struct EventKindLook {
    uint16_t type;
    int templateId;
    uint32_t helpContext;
    const char* dateMessage;  // date missing or not a date
    const char* userMessage;  // nobody selected
};
// nullptr for a type that has no dialog.
const EventKindLook* FindEventKindLook(uint16_t type);

// The person selected on opening: the event's own when it is still a
// user; else, for every kind but assign in a multi-user project, the
// logged-in user; else nobody (0).
uint32_t PreselectedEventUser(uint16_t type, uint32_t eventPerson, bool eventPersonExists, bool multiUser,
                              uint32_t loggedInUser);

// Hours as the dialogs show them, the same in every locale: two decimals
// after a point, at least five wide, for 0 or more; empty when not set.
std::string HoursText(double hours);
// Strictly a decimal number with a point, or with a lone comma where the
// locale writes a comma (LocaleDates().DecimalMark()), blanks around it
// allowed; no grouping, exponent or unit. An empty text is not a number.
bool ParseHours(const std::string& text, double& hours);

// The controls as read, before anything is stored.
struct EventDialogInput {
    std::string dateText;
    uint32_t date = 0xFFFFFFFF;     // parsed; not set when the text is no date
    uint32_t user = 0;
    uint32_t resolution = 0;        // fix and close
    std::string hoursText;          // fix and estimate
    std::string versionText;        // estimate
    std::string completionText;     // estimate
};

enum class EventField { none, date, user, resolution, hours };
struct EventCheck {
    EventField field = EventField::none;
    std::string message;
    bool Passed() const { return field == EventField::none; }
};
// The checks in their order; the first failure is answered.
EventCheck CheckEventInput(uint16_t type, const EventDialogInput& input);

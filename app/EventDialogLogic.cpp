/*
 * Decides what a workflow event dialog shows and whether its input may be stored, with no window
 * involved. A constant table gives each event type its template, help context and messages, and
 * CheckEventInput takes its date and user refusals from there. That check returns at the first
 * failure, in the order date, user, resolution, hours. Hours text is read by ParseHours both for
 * an estimate and for a fix.
 */
#include "app/EventDialogLogic.h"

#include "foundation/Dates.h"
#include "foundation/Strings.h"
#include "model/DefectEvent.h"
#include "platform/Locale.h"
#include "resources/DialogIds.h"

#include <iterator>

namespace {

// One row for each event type with a dialog, found by its type and not by its position. The date
// messages must stay whole sentences, since CheckEventInput may append a space and a further note.
const EventKindLook kLooks[] = {
    {kEventAssign, IDD_ASSIGN_DEFECT, 159, "Please enter the date this defect was assigned.",
     "Please select the user to which this defect was assigned."},
    {kEventFix, IDD_FIX_DEFECT, 174, "Please enter the date this defect was fixed.",
     "Please select the user who fixed this defect."},
    {kEventVerify, IDD_VERIFY_DEFECT, 175, "Please enter the date this defect was verified.",
     "Please select the user who verified this defect."},
    {kEventClose, IDD_CLOSE_DEFECT, 177, "Please enter the date this defect was closed.",
     "Please select the user who closed this defect."},
    {kEventReopen, IDD_REOPEN_DEFECT, 176, "Please enter the date this defect was re-opened.",
     "Please select the user who re-opened this defect."},
    {kEventComment, IDD_DEFECT_COMMENTS, 189, "Please enter the date this comment was entered.",
     "Please select the user who entered this comment."},
    {kEventReleaseNotes, IDD_RELEASE_FIX, 185, "Please enter the date these release notes were entered.",
     "Please select the user who entered these notes."},
    {kEventEstimate, IDD_ESTIMATE, 183, "Please enter the date this estimate was created.",
     "Please select the user who estimated the resolution to the problem."},
};

constexpr const char* kBadHours = "The number of hours you entered is not valid.";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Only spaces and tabs count as blank, so a box holding "  " is treated like an empty one.
bool HasText(const std::string& text)
{
    for (char c : text)
        if (!IsBlank(c))
            return true;
    return false;
}

}  // namespace

const EventKindLook* FindEventKindLook(uint16_t type)
{
    for (const EventKindLook& look : kLooks)
        if (look.type == type)
            return &look;
    return nullptr;
}

uint32_t PreselectedEventUser(uint16_t type, uint32_t eventPerson, bool eventPersonExists, bool multiUser,
                              uint32_t loggedInUser)
{
    // A recorded person who no longer exists gives 0, even in a multi-user project, and not the
    // logged-in user. CheckEventInput refuses user 0, so somebody has to be picked before the
    // event can be stored.
    if (eventPerson != 0)
        return eventPersonExists ? eventPerson : 0;
    if (multiUser && type != kEventAssign)
        return loggedInUser;
    return 0;
}

std::string HoursText(double hours)
{
    // Written as a negated test so that NaN, which fails every comparison, also gives an empty
    // text; hours < 0 would let it through.
    if (!(hours >= 0))
        return {};
    return HoursToString(hours);
}

bool ParseHours(const std::string& text, double& hours)
{
    // What HoursText shows reads back in every locale; a comma is the
    // point only where the locale writes one, so that "1,000" typed under
    // a point is refused rather than read as one hour.
    if (text.find(',') != std::string::npos && LocaleDates().DecimalMark() != ',')
        return false;
    return ReadDecimalText(text, hours, false);
}

EventCheck CheckEventInput(uint16_t type, const EventDialogInput& input)
{
    const EventKindLook* look = FindEventKindLook(type);
    // A type without a row passes unchecked, because a default EventCheck has the field none.
    if (!look)
        return {};
    if (!HasText(input.dateText))
        return {EventField::date, look->dateMessage};
    // The text is there but did not parse as a date, so the note is added to tell this case from
    // an empty box, which got the plain message above.
    if (input.date == kDateNotSet)
        return {EventField::date, std::string(look->dateMessage) + " " + LastDateNote()};
    if (input.user == 0)
        return {EventField::user, look->userMessage};
    if ((type == kEventFix || type == kEventClose) && input.resolution == 0)
        return {EventField::resolution, "Please select the defect's resolution."};
    double hours = 0;
    // An estimate needs hours, a target version or a completion date. Hours that are typed must
    // also be above zero: "0" is refused even when a version is given, while empty hours with a
    // version pass.
    if (type == kEventEstimate) {
        if (!HasText(input.hoursText)) {
            if (!HasText(input.versionText) && !HasText(input.completionText))
                return {EventField::hours,
                        "Please estimate the number of hours to resolve the problem or enter a target date or "
                        "version."};
        } else if (!ParseHours(input.hoursText, hours) || !(hours > 0)) {
            return {EventField::hours, kBadHours};
        }
    }
    // Hours are optional for a fix, and zero is accepted here, unlike for an estimate.
    if (type == kEventFix && HasText(input.hoursText) && !ParseHours(input.hoursText, hours))
        return {EventField::hours, kBadHours};
    return {};
}

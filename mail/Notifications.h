// Defect notifications and the one routine through which every composed
// mail is queued: persons are split by mail type into one MAPI and one SMTP
// message.
#pragma once

#include "app/DefectNumbering.h"

#include <cstdint>
#include <string>
#include <vector>

class CDBDoc;
class CDefect;
class CUser;

enum class MailRoute { none, mapi, smtp };
// Where a person of the mail type is sent with the transports enabled.
MailRoute RouteMailType(uint16_t type, bool mapiEnabled, bool smtpEnabled);

// Domains appended to a bare member number of the two public services.
constexpr const char* kAolDomain = "aol.com";
constexpr const char* kCompuServeDomain = "compuserve.com";

enum NotificationResult : uint16_t { kMailQueued = 0, kMailDisabled = 1, kMailSomeNotSent = 2 };

// Mail queued for SMTP without a sender address tells the user once, per
// text, which address is missing and where to set it; a project opened
// tells it again.
void ForgetToldSenderAddresses();

// 1: neither transport is enabled, nothing done. 2: someone could not be
// mailed (on notSent, when given). Deleted persons are never mailed. The
// sender's address, else the return address when there is no sender or
// the project is single-user.
uint16_t SendNotificationMail(const std::string& subject, const std::string& body,
                              const std::vector<CUser*>& persons, const CUser* sender,
                              std::vector<CUser*>* notSent);

// Whether the person's group lets the person see the defect ("View
// Defects", own defects only, the group's filter), as the defect table
// selects for that user; a missing or damaged group sees none.
bool GroupCanSeeDefect(const CUser& person, const CDefect& defect);

// The three composers. They queue only; the caller sends or wakes.
void NotifyNewDefect(CDBDoc& doc, CDefect& defect);
// The status of SendNotificationMail, or 0 when nobody was to be mailed.
uint16_t NotifyAssignedUser(CDBDoc& doc, CUser* assigned, CDefect& defect);
// changes (may be null) stands for %CHNG% in the body.
void NotifyDefectChanges(CDBDoc& doc, CDefect& defect, const std::string* changes);
// "Defects Merged" about the defect kept, to those who hear of changes.
void NotifyDefectsMerged(CDBDoc& doc, CDefect& target, const std::string& changes);
// "Defects Renumbered" to those who hear of changes and to the notify lists
// of the defects. Each recipient's text names only the defects the
// recipient's group lets him see; one who may see none gets nothing.
void NotifyDefectsRenumbered(CDBDoc& doc, const std::vector<RenumberedDefect>& renumbered);

// Subject and body of the template expanded for the record (may be null),
// with the markers the composer knows.
struct ComposedMail {
    std::string subject;
    std::string body;
};
struct TemplateMarkers {
    const std::string* changes = nullptr;    // %CHNG%
    const std::string* reference = nullptr;  // %SEQN%
    const std::string* mail = nullptr;       // %MAIL%
};
ComposedMail ComposeTemplateMail(CDBDoc& doc, uint32_t templateId, const CDefect* defect,
                                 const TemplateMarkers& markers = {});

/*
 * Picks who hears of a defect event, expands a mail template for it and hands the result to the
 * mail queues. A composer takes the logged-in user as sender, refreshes the persons' filters,
 * tests notify flags and visibility, and passes the chosen persons to SendNotificationMail. That
 * routine sorts them by mail type into at most one MAPI and one SMTP message, and collects those
 * it cannot address. The set of warnings already shown is shared state behind a mutex; persons and
 * filters come from the project document passed in, the enabled transports from the application
 * preferences.
 */
#include "mail/Notifications.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

#include "app/AppPrefs.h"
#include "app/DBDoc.h"
#include "app/MailServices.h"
#include "app/Security.h"
#include "foundation/LongText.h"
#include "mail/MailQueue.h"
#include "mail/MailTemplates.h"
#include "mail/TemplateText.h"
#include "model/Defect.h"
#include "model/DefectVisibility.h"
#include "model/ReportedBy.h"
#include "model/ModelServices.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/UserInterface.h"
#include "store/FourCC.h"

namespace {

// Bits of a person's notify flags. The first three name events, and a composer tests the one it
// reports; the last two narrow them. A person with 2 + 8 = 10 hears of changes, but not while
// being the logged-in user.
constexpr uint32_t kFlagAssigned = 1;
constexpr uint32_t kFlagChanges = 2;
constexpr uint32_t kFlagAdded = 4;
constexpr uint32_t kFlagNotMine = 8;
constexpr uint32_t kFlagOnlyMine = 16;

// Types whose address is an Internet one, or becomes one with a service domain. They can travel by
// either transport, while types 2 and 8 in RouteMailType go by MAPI alone.
constexpr uint16_t kTypeInternet = 1;
constexpr uint16_t kTypeAol = 6;
constexpr uint16_t kTypeCompuServe = 7;

// An address that could change the meaning of what the transports send.
bool IsUnsafeAddress(const std::string& address)
{
    // The cast keeps bytes of 0x80 and above, as in UTF-8 text, from turning negative where char
    // is signed and so counting as control characters.
    return std::any_of(address.begin(), address.end(), [](char c) {
        const auto u = uint8_t(c);
        return u < 0x20 || u == 0x7F || c == ' ' || c == '<' || c == '>';
    });
}

bool HasOneAt(const std::string& address) { return std::count(address.begin(), address.end(), '@') == 1; }

// A bare 12345 of type 6 gets the AOL domain appended; an address that already has an @ stays as
// it is.
void AddServiceDomain(uint16_t type, std::string& address)
{
    if ((type == kTypeAol || type == kTypeCompuServe) && address.find('@') == std::string::npos)
        address += std::string("@") + (type == kTypeAol ? kAolDomain : kCompuServeDomain);
}

// Relative date periods (Today, the last N days) of the persons' mail and
// group filters follow the day the mail is composed; once before each
// composer's run of matches.
void PrepareFilters(CDBDoc& doc)
{
    CUserTable* table = doc.GetUserTable();
    for (uint32_t i = 1; table && i <= table->GetCount(); ++i)
        if (auto* person = dynamic_cast<CUser*>(table->RecordAt(i))) {
            if (const CFilterBase* filter = person->GetMailFilter())
                filter->PrepareForUse();
            if (const CFilterBase* filter = person->GetGroupFilter())
                filter->PrepareForUse();
        }
}

// What was told of a missing sender address since the project opened.
std::mutex gToldLock;
// Keyed by the whole text, so a multi-user sender is told once per name, and the return address
// text comes once.
std::set<std::string> gTold;

// Many servers refuse mail from "<>": the user hears once where to set the
// address that is missing.
void TellMissingSenderAddress(const CUser* sender, bool returnAddressApplies)
{
    std::string text;
    if (returnAddressApplies) {
        text = "Mail goes out without a return address, and many mail servers refuse such mail. Enter one in "
               "Options, on the Send Mail page, under \"Return address for single-user project files\".";
    } else {
        // sender cannot be null here: a null one makes returnAddressApplies true in the caller.
        std::string name;
        sender->FormatFirstLast(name);
        text = "Your mail goes out without a return address: your user record (" + name +
               ") has no e-mail address, and many mail servers refuse such mail. Enter one on the Info page of "
               "your user record (View > Users).";
    }
    {
        // The lock ends before the warning is shown, so other threads that reach gTold need not
        // wait for the user interface.
        std::lock_guard lock(gToldLock);
        if (!gTold.insert(text).second)
            return;
    }
    UI().Warning(text);
}

bool PassesMailFilter(const CUser& person, const CDefect& defect, uint32_t contextId)
{
    const CFilterBase* filter = person.GetMailFilter();
    return !filter || filter->Matches(defect, contextId) == 1;
}

// No group limits a customer, who is outside the team: a customer hears of
// the defects they reported and of those a member put them on the notify
// list of, never of every defect by their flags alone.
bool MaySee(const CUser& person, const CDefect& defect)
{
    if (!person.IsCustomer())
        return GroupCanSeeDefect(person, defect);
    for (int e = 1; e <= defect.GetReportedByCount(); ++e)
        if (const CReportedBy* entry = defect.GetReportedBy(e); entry && entry->GetReporterId() == person.GetId())
            return true;
    const std::vector<uint32_t>& listed = defect.GetNotifyList();
    return std::find(listed.begin(), listed.end(), person.GetId()) != listed.end();
}

}  // namespace

// SMTP wins when both transports can carry the type: type 1 with both enabled gives smtp, with
// MAPI alone mapi. Type 2 with only SMTP enabled gives none.
MailRoute RouteMailType(uint16_t type, bool mapiEnabled, bool smtpEnabled)
{
    switch (type) {
    case kTypeInternet:
    case kTypeAol:
    case kTypeCompuServe:
        return smtpEnabled ? MailRoute::smtp : mapiEnabled ? MailRoute::mapi : MailRoute::none;
    case 2:
    case 8:
        return mapiEnabled ? MailRoute::mapi : MailRoute::none;
    default:
        return MailRoute::none;
    }
}

bool GroupCanSeeDefect(const CUser& person, const CDefect& defect)
{
    return person.GroupAllowsViewDefects() && UserMaySeeDefect(&person, defect);
}

void ForgetToldSenderAddresses()
{
    std::lock_guard lock(gToldLock);
    gTold.clear();
}

uint16_t SendNotificationMail(const std::string& subject, const std::string& body,
                              const std::vector<CUser*>& persons, const CUser* sender,
                              std::vector<CUser*>* notSent)
{
    const CMailPrefs prefs = gAppPrefs ? gAppPrefs->GetMailPrefs() : CMailPrefs();
    const bool mapi = prefs.m_enableMAPI != 0;
    const bool smtp = prefs.m_enableSMTP != 0;
    // Returns before anyone is collected, so notSent stays untouched even though nobody is mailed.
    if (!mapi && !smtp)
        return kMailDisabled;

    std::vector<CUser*> missed;
    std::string senderName;
    std::string senderAddress;
    if (sender) {
        sender->FormatFirstLast(senderName);
        sender->GetEmailAddress(senderAddress);
    }
    // The return address is for mail with no sender, and for a single-user
    // project's one user.
    const bool returnAddressApplies =
        !sender || !sender->GetOwner() || !sender->GetOwner()->IsMultiUser();
    // In a multi-user project a sender without an address keeps an empty one, which leads to the
    // warning after the SMTP message is queued.
    if (senderAddress.empty() && returnAddressApplies)
        senderAddress = prefs.m_eMailReturnAddress;
    auto newMessage = [&] {
        auto message = std::make_unique<CMailMessage>();
        message->SetSubject(subject);
        message->SetBody(body);
        message->SetSender(senderName, senderAddress);
        return message;
    };
    auto mapiMessage = newMessage();
    auto smtpMessage = newMessage();
    // Null entries are skipped without a trace, while a person who cannot be mailed goes to
    // missed.
    for (CUser* person : persons) {
        if (!person)
            continue;
        if (person->IsDeleted()) {
            missed.push_back(person);
            continue;
        }
        const uint16_t type = person->GetEmailType();
        const MailRoute route = RouteMailType(type, mapi, smtp);
        std::string address;
        person->GetEmailAddress(address);
        // The empty test comes before AddServiceDomain, which would otherwise turn an empty AOL
        // address into a bare "@aol.com" that passes HasOneAt.
        if (route == MailRoute::none || address.empty() || IsUnsafeAddress(address)) {
            missed.push_back(person);
            continue;
        }
        std::string name;
        person->FormatFirstLast(name);
        AddServiceDomain(type, address);
        if (route == MailRoute::mapi) {
            // Internet-style addresses need exactly one @ and get the "SMTP:" prefix by which MAPI
            // knows their kind. Types 2 and 8 are passed on as entered.
            if (type == kTypeInternet || type == kTypeAol || type == kTypeCompuServe) {
                if (!HasOneAt(address)) {
                    missed.push_back(person);
                    continue;
                }
                address = "SMTP:" + address;
            }
            mapiMessage->AddRecipient(name, address);
        } else if (HasOneAt(address)) {
            smtpMessage->AddRecipient(name, address);
        } else {
            missed.push_back(person);
        }
    }
    if (mapiMessage->GetRecipientCount() > 0)
        MapiQueue().Append(std::move(mapiMessage));
    if (smtpMessage->GetRecipientCount() > 0) {
        SmtpQueue().Append(std::move(smtpMessage));
        if (senderAddress.empty())
            TellMissingSenderAddress(sender, returnAddressApplies);
    }
    if (notSent)
        notSent->insert(notSent->end(), missed.begin(), missed.end());
    // An empty person list also answers kMailQueued, though nothing was queued.
    return missed.empty() ? kMailQueued : kMailSomeNotSent;
}

ComposedMail ComposeTemplateMail(CDBDoc& doc, uint32_t templateId, const CDefect* defect,
                                 const TemplateMarkers& markers)
{
    ComposedMail mail;
    CLongText subject;
    CLongText body;
    // A template that cannot be loaded leaves both texts empty.
    if (!LoadMailTemplate(doc, templateId, subject, body))
        return mail;
    // Subject and body each get a fresh buffer. The markers are set before Expand, which puts
    // their text in place; a null marker is not set at all.
    auto expand = [&](const CLongText& text, std::string& out) {
        CTemplateText buffer;
        if (markers.changes)
            buffer.SetMarkerText(FourCC("CHNG"), *markers.changes);
        if (markers.reference)
            buffer.SetMarkerText(FourCC("SEQN"), *markers.reference);
        if (markers.mail)
            buffer.SetMarkerText(FourCC("MAIL"), *markers.mail);
        // After a too-long name the text expanded so far is sent.
        buffer.Expand(defect, text.GetText(), text.GetLength());
        out = buffer.GetString();
    };
    expand(subject, mail.subject);
    expand(body, mail.body);
    return mail;
}

namespace {

CUser* LoggedInUser(CDBDoc& doc)
{
    return doc.GetSecurity() ? doc.GetSecurity()->GetCurrentUser() : nullptr;
}

// Persons by flags (table order), then the defect's notify list.
std::vector<CUser*> ChooseRecipients(CDBDoc& doc, const CDefect& defect, uint32_t flag)
{
    std::vector<CUser*> chosen;
    const CUser* me = LoggedInUser(doc);
    const uint32_t context = me ? me->GetId() : 0;
    CUserTable* table = doc.GetUserTable();
    if (!table)
        return chosen;
    PrepareFilters(doc);
    for (uint32_t i = 1; i <= table->GetCount(); ++i) {
        auto* person = dynamic_cast<CUser*>(table->RecordAt(i));
        if (!person || person->IsDeleted())
            continue;
        const uint32_t flags = person->GetNotifyFlags();
        if (!(flags & flag))
            continue;
        // This compares the person with the logged-in user, so the flag holds back news of one's
        // own actions, not of one's own defects.
        if (person == me && (flags & kFlagNotMine))
            continue;
        if ((flags & kFlagOnlyMine) && defect.GetAssignedToId() != person->GetId())
            continue;
        if (!PassesMailFilter(*person, defect, context) || !MaySee(*person, defect))
            continue;
        chosen.push_back(person);
    }
    // The list overrides notify flags and mail filter, but not visibility. The find keeps a person
    // chosen by flags from being mailed twice, and also catches an id listed twice.
    for (uint32_t id : defect.GetNotifyList()) {
        auto* person = dynamic_cast<CUser*>(table->FindById(id));
        if (!person || person->IsDeleted() || std::find(chosen.begin(), chosen.end(), person) != chosen.end())
            continue;
        if (MaySee(*person, defect))
            chosen.push_back(person);
    }
    return chosen;
}

// One text serves every recipient, composed once before they are chosen. The status of the send is
// not passed on to the caller.
void NotifyByFlag(CDBDoc& doc, CDefect& defect, uint32_t flag, uint32_t templateId, const std::string* changes)
{
    TemplateMarkers markers;
    markers.changes = changes;
    const ComposedMail mail = ComposeTemplateMail(doc, templateId, &defect, markers);
    const std::vector<CUser*> persons = ChooseRecipients(doc, defect, flag);
    SendNotificationMail(mail.subject, mail.body, persons, LoggedInUser(doc), nullptr);
}

}  // namespace

void NotifyDefectsMerged(CDBDoc& doc, CDefect& target, const std::string& changes)
{
    TemplateMarkers markers;
    markers.changes = &changes;
    const ComposedMail mail = ComposeTemplateMail(doc, kTemplateMerged, &target, markers);
    SendNotificationMail(mail.subject, mail.body, ChooseRecipients(doc, target, kFlagChanges), LoggedInUser(doc),
                         nullptr);
}

void NotifyDefectsRenumbered(CDBDoc& doc, const std::vector<RenumberedDefect>& renumbered)
{
    CUserTable* table = doc.GetUserTable();
    if (!table)
        return;
    const CUser* me = LoggedInUser(doc);
    const uint32_t context = me ? me->GetId() : 0;
    PrepareFilters(doc);
    std::vector<CUser*> chosen;
    // Seeing one of the renumbered defects is enough to be chosen; the text built later leaves out
    // the others.
    auto maySeeOne = [&](const CUser& person) {
        return std::any_of(renumbered.begin(), renumbered.end(),
                           [&](const RenumberedDefect& r) { return MaySee(person, *r.defect); });
    };
    // No mail filter here: a renumbering is news about the numbers alone.
    for (uint32_t i = 1; i <= table->GetCount(); ++i) {
        auto* person = dynamic_cast<CUser*>(table->RecordAt(i));
        if (!person || person->IsDeleted())
            continue;
        const uint32_t flags = person->GetNotifyFlags();
        if (!(flags & kFlagChanges) || (person == me && (flags & kFlagNotMine)) || !maySeeOne(*person))
            continue;
        chosen.push_back(person);
    }
    // A listed person is judged against the very defect that lists them: mail filter and
    // visibility both have to hold for it. One such defect is enough, and later ones find the
    // person already in chosen.
    for (const RenumberedDefect& r : renumbered)
        for (uint32_t id : r.defect->GetNotifyList()) {
            auto* person = dynamic_cast<CUser*>(table->FindById(id));
            if (!person || person->IsDeleted() || std::find(chosen.begin(), chosen.end(), person) != chosen.end())
                continue;
            if (PassesMailFilter(*person, *r.defect, context) && MaySee(*person, *r.defect))
                chosen.push_back(person);
        }
    // Recipients who may see the same defects share one mail.
    std::vector<std::pair<std::string, std::vector<CUser*>>> mails;
    // Each chosen person may see at least one defect, so no text is a bare heading. The whole text
    // is the grouping key: if A and B may see #12 and #13 but C only #13, A and B share the first
    // entry and C gets a second.
    for (CUser* person : chosen) {
        std::string text = "The following defects were renumbered:\r";
        for (const RenumberedDefect& r : renumbered)
            if (MaySee(*person, *r.defect))
                text += "    #" + std::to_string(r.oldNumber) + " is now " + std::to_string(r.defect->GetNumber()) +
                        "\r";
        auto same = std::find_if(mails.begin(), mails.end(), [&](const auto& m) { return m.first == text; });
        if (same == mails.end())
            mails.push_back({text, {person}});
        else
            same->second.push_back(person);
    }
    // The template gets no defect, as the mail may be about several; the list reaches it through
    // the changes marker. text lives in mails, so the pointer holds through the call.
    for (const auto& [text, persons] : mails) {
        TemplateMarkers markers;
        markers.changes = &text;
        const ComposedMail mail = ComposeTemplateMail(doc, kTemplateRenumbered, nullptr, markers);
        SendNotificationMail(mail.subject, mail.body, persons, me, nullptr);
    }
}

void NotifyNewDefect(CDBDoc& doc, CDefect& defect)
{
    NotifyByFlag(doc, defect, kFlagAdded, kTemplateAdded, nullptr);
}

void NotifyDefectChanges(CDBDoc& doc, CDefect& defect, const std::string* changes)
{
    NotifyByFlag(doc, defect, kFlagChanges, kTemplateChanged, changes);
}

// 0 is returned both when there is nobody to mail and when the mail was queued, since kMailQueued
// is 0 too.
uint16_t NotifyAssignedUser(CDBDoc& doc, CUser* assigned, CDefect& defect)
{
    if (!assigned || assigned->IsDeleted())
        return 0;
    const CUser* me = LoggedInUser(doc);
    const uint32_t flags = assigned->GetNotifyFlags();
    if (!(flags & kFlagAssigned) || (assigned == me && (flags & kFlagNotMine)))
        return 0;
    PrepareFilters(doc);
    if (!PassesMailFilter(*assigned, defect, me ? me->GetId() : 0) || !MaySee(*assigned, defect))
        return 0;
    const ComposedMail mail = ComposeTemplateMail(doc, kTemplateAssignment, &defect);
    return SendNotificationMail(mail.subject, mail.body, {assigned}, me, nullptr);
}

#include "mail/MailImport.h"

#include <algorithm>
#include <memory>

#include "app/AppPrefs.h"
#include "app/WriteGate.h"
#include "app/Counters.h"
#include "app/DBDoc.h"
#include "app/DocCommands.h"
#include "app/DocumentServices.h"
#include "app/ImportBatch.h"
#include "app/MailServices.h"
#include "app/ProjectSettings.h"
#include "foundation/Dates.h"
#include "foundation/Strings.h"
#include "foundation/Utf8.h"
#include "mail/MailHeaders.h"
#include "mail/Pop3Client.h"
#include "mail/MailboxClaims.h"
#include "model/AttachmentStore.h"
#include "model/Defect.h"
#include "model/DefectTable.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/LongWork.h"
#include "platform/UserInterface.h"
#include "store/DBEngine.h"
#include "store/DBStatus.h"

namespace {

constexpr uint16_t kPop3Port = 110;
constexpr uint16_t kMailTypeInternet = 1;
constexpr int kNumberMailImports = 2;  // byte of the numbering options
constexpr const char* kWholeBodyName = "Message.txt";

bool StartsWithNoCase(const std::string& text, std::string_view prefix)
{
    return text.size() >= prefix.size() && StringsEqual(std::string_view(text).substr(0, prefix.size()), prefix, false);
}

// The first person whose address is the sender's, case ignored.
CUser* FindReporter(CDBDoc& doc, const std::string& address)
{
    if (address.empty())
        return nullptr;
    // Asked of the file under the import group's lock, so that a sender
    // another instance just made a customer is found, not made again. A
    // failure here fails the customer's add the same way.
    (void)doc.TakeInOthersRecords(kKindUser);
    CUserTable* persons = doc.GetUserTable();
    for (uint32_t i = 1; persons && i <= persons->GetCount(); ++i) {
        auto* person = static_cast<CUser*>(persons->RecordAt(i));
        if (!person || person->IsDeleted())
            continue;
        std::string email;
        person->GetEmailAddress(email);
        if (StringsEqual(email, address, false))
            return person;
    }
    return nullptr;
}

}  // namespace

bool SuppressAcknowledgement(const std::string& address, std::string_view message, const std::string& account,
                             const std::string& returnAddress)
{
    if (address.empty() || StringsEqual(address, account, false) ||
        (!returnAddress.empty() && StringsEqual(address, returnAddress, false)) ||
        StartsWithNoCase(address, "mailer-daemon@") || StartsWithNoCase(address, "postmaster@"))
        return true;
    const CMailText mail(message);
    const std::string autoSubmitted = mail.Header("Auto-Submitted");
    if (mail.HasHeader("Auto-Submitted") && !StringsEqual(autoSubmitted, "no", false))
        return true;
    const std::string precedence = mail.Header("Precedence");
    for (const char* kind : {"bulk", "list", "junk"})
        if (StringsEqual(precedence, kind, false))
            return true;
    return mail.HasHeader("List-Id");
}

namespace {

enum class MailStored { stored, heldAlready, notStored };

// claims, given: the mail (by id and Message-ID) is claimed under the lock
// of the group that stores its defect, and remembered in that group.
MailStored StoreMail(CDBDoc& doc, std::string_view message, CMailboxClaims* claims, const std::string& id,
                     const std::string& messageId)
{
    CDefectTable* defects = doc.GetDefectTable();
    CUserTable* persons = doc.GetUserTable();
    if (!defects || !persons)
        return MailStored::notStored;
    const CMailText mail(message);
    // A defect's texts end at a NUL: such a mail is never stored cut.
    if (message.find('\0') != std::string_view::npos) {
        UI().Warning("The mail \"" + mail.Header("Subject") + "\" was not imported: it holds a NUL byte, which the "
                     "text of a defect cannot hold.");
        return MailStored::notStored;
    }
    // The customer, the counters and the defect go into the file as one
    // group, before anything tells of them.
    CImportBatch batch(doc);
    std::string name, address;
    SplitAddressField(mail.Header("From"), name, address);
    auto notStored = [&](uint32_t status) {
        UI().Warning("The mail \"" + mail.Header("Subject") + "\" from " + address +
                     " could not be stored in the project and stays on the server: " + DBStatusText(status));
        return MailStored::notStored;
    };
    // The tick (or the drop) asked Add Defects before the mail was read;
    // asked again under the group's lock, as the file holds the user now.
    // Refused, the mail stays on the server and the next tick hears the
    // change.
    CPermittedAct act(doc, kPermAddDefects);
    bool allowed = false;
    if (const DBStatus s = batch.MayStillUse(kPermAddDefects, allowed))
        return notStored(s);
    if (!allowed) {
        std::string command;
        doc.GetCommandName(kPermAddDefects, command);
        UI().Warning("You do not have permission to use \"" + command + "\".");
        return MailStored::notStored;
    }
    act.PassedByStoredImages();
    // An unknown sender becomes a customer only while the user may add one.
    // Denied as last heard or as the file holds it now: denied.
    bool mayAddCustomer = false;
    if (const DBStatus s = batch.MayStillUse(kPermAddCustomers, mayAddCustomer))
        return notStored(s);
    mayAddCustomer = mayAddCustomer && doc.IsAllowed(kPermAddCustomers);
    const uint32_t now = GetCurrentDateTime();
    // Another copy checking the mailbox at the same time may have stored it.
    if (claims) {
        bool held = false;
        if (const DBStatus s = claims->Held(id, messageId, held))
            return notStored(s);
        if (held)
            return MailStored::heldAlready;
    }

    // The reporter: matched by address alone, as a display name proves
    // nothing about who sent the mail.
    CUser* reporter = FindReporter(doc, address);
    const bool madePerson = reporter == nullptr && mayAddCustomer;
    if (madePerson) {
        auto person = std::make_unique<CUser>(&doc);
        std::string first, last;
        SplitPersonName(name, first, last);
        person->SetFirstName(first);
        person->SetLastName(last);
        person->SetEmailAddress(address);
        person->SetEmailType(kMailTypeInternet);
        person->SetCustomerFlag(1);
        if (const uint32_t s = persons->AddRecord(person.get()))
            return notStored(s);
        reporter = person.release();
    }

    auto defect = std::make_unique<CDefect>(&doc);
    defect->SetSummary(Utf8Cut(mail.Header("Subject"), 255));
    if (doc.IsSharedFile())
        if (CUser* user = doc.GetCurrentUser())
            defect->SetEnteredById(user->GetId());
    auto entry = std::make_unique<CReportedBy>();
    // A body too long for the comments is kept whole as an attachment of
    // the entry; without it the mail is not taken.
    const std::string body = mail.Body();
    CAttachment* wholeBody = nullptr;
    CDBEngine* engine = doc.GetEngine();
    if (!FitsLongText(body)) {
        const DBStatus status =
            engine ? AttachWholeText(doc, *engine, *entry, body, kWholeBodyName, wholeBody) : dbCreateFailed;
        if (status != dbOK) {
            UI().Warning("The mail \"" + mail.Header("Subject") + "\" from " + address +
                         " was not imported: its text is longer than a defect's comments hold, and the whole text "
                         "could not be stored as an attachment. " + DBStatusText(status));
            if (madePerson && persons->DeleteRecord(reporter, false) == 0)
                delete reporter;
            return MailStored::notStored;
        }
    }
    entry->SetComments(LongTextPart(body, kWholeBodyName));
    entry->SetContact(address);
    entry->SetReporterId(reporter ? reporter->GetId() : 0);
    entry->SetDateFound(now);
    defect->AddReportedBy(std::move(entry));
    std::string sequence;
    if (doc.GetMailImport().sequenceIntoReference) {
        uint32_t number = 0;
        if (doc.GetCounter6(number) == dbOK && number)
            sequence = std::to_string(number);
    }
    defect->SetReference(sequence);
    defect->SetDateEntered(now);
    defect->SetNew(true);
    // Its claim's key, which every later image of the defect keeps.
    const uint32_t key = claims ? CImportClaims::NewKey() : 0;
    defect->SetReservedNumber(key);
    bool numbersEnded = false;
    if (doc.GetNumberingOptions().bytes[kNumberMailImports]) {
        uint32_t number = 0;
        const DBStatus counted = doc.IncrementCounter(kKindMisc, kMiscLastDefectNumber, number);
        if (counted == dbOK)
            defect->SetNumber(number);
        numbersEnded = counted == dbRangeEnd;
    }

    if (const uint32_t s = defects->AddRecord(defect.get())) {
        // Nothing of this mail stays: the customer made for it goes too.
        if (wholeBody)
            (void)RemoveAttachmentData(doc, *engine, *wholeBody);  // at worst an unused copy stays
        if (madePerson && persons->DeleteRecord(reporter, false) == 0)
            delete reporter;
        return notStored(s);
    }
    CDefect* stored = defect.release();
    // In the defect's group; unclaimed (a failed write), it is as a mail
    // without an id.
    if (claims)
        (void)claims->Add(id, messageId, stored->GetId(), key);
    if (const DBStatus s = batch.Commit())
        return notStored(s);  // taken back, the customer too
    if (madePerson)
        doc.NotifyUserAdded(reporter);
    else if (reporter)
        doc.NotifyUserChanged(reporter, false);
    doc.NotifyDefectAdded(stored);
    if (numbersEnded)
        UI().Warning(DefectNumbersEndText("The mail \"" + mail.Header("Subject") + "\" from " + address +
                                          " was added as a defect without a number."));

    if (doc.GetMailImport().acknowledge && reporter) {
        const std::string returnAddress = gAppPrefs ? gAppPrefs->GetMailPrefs().m_eMailReturnAddress : std::string();
        if (!SuppressAcknowledgement(address, message, doc.GetMailImport().account, returnAddress))
            MailService().QueueMailAcknowledgement(doc, *stored, *reporter, sequence, QuoteTextLines(mail.Body()));
    }
    return MailStored::stored;
}

}  // namespace

bool CreateDefectFromMail(CDBDoc& doc, std::string_view message)
{
    return StoreMail(doc, message, nullptr, std::string(), std::string()) == MailStored::stored;
}

namespace {

// "Subject" from address: how the messages name a mail.
std::string MailName(const CMailText& mail)
{
    std::string name, address;
    SplitAddressField(mail.Header("From"), name, address);
    const std::string subject = mail.Header("Subject");
    return "\"" + (subject.empty() ? std::string("(no subject)") : subject) + "\"" +
           (address.empty() ? std::string() : " from " + address);
}

// One POP3 session; the stage and the last command result go into the
// text of an abandoned session.
class CPop3Session {
public:
    CPop3Session(CDBDoc& doc, CPop3Client& client) : m_doc(doc), m_client(client) {}

    uint32_t Run(const std::string& server, const std::string& account, const std::string& password);

private:
    // A command of the stage: false (after telling the user) when the
    // session cannot go on.
    bool Step(int stage, const std::string& line, const char* failureName, std::string* answer = nullptr,
              bool abandonOnRefusal = true);
    // A command about one mail: false when the session cannot go on;
    // listed false, quietly, when the server no longer has the mail
    // (another copy's QUIT deleted it after this session's listing).
    bool AskAboutMail(int stage, const std::string& line, const char* failureName, bool& listed,
                      std::string* answer = nullptr);
    // The mailbox's UIDLs by message number; false when the session cannot
    // go on. A server without UIDL gives none.
    bool ReadUidls(std::vector<std::string>& uidls);
    // DELE of a stored mail: false when the connection failed (the session
    // ends). A refusal is another copy's delete of it: its claim stays.
    bool Delete(uint32_t n);
    void Abandon();
    // A network failure's word, none after a stop (the user closed).
    void Tell(const std::string& text)
    {
        if (!m_client.WasShutDown())
            UI().Warning(text);
    }

    CDBDoc& m_doc;
    CPop3Client& m_client;
    int m_stage = 0;
    int m_result = 0;
};

bool CPop3Session::Step(int stage, const std::string& line, const char* failureName, std::string* answer,
                        bool abandonOnRefusal)
{
    m_stage = stage;
    bool ok = false;
    std::string text;
    m_result = m_client.SendCommand(line, ok, text);
    if (m_result != CPop3Client::kOk) {
        Tell(std::string(failureName) + " failed: " + std::to_string(m_result));
        return false;
    }
    if (!ok) {
        UI().Warning(text);
        return !abandonOnRefusal;
    }
    if (answer)
        *answer = text;
    return true;
}

bool CPop3Session::AskAboutMail(int stage, const std::string& line, const char* failureName, bool& listed,
                                std::string* answer)
{
    m_stage = stage;
    std::string text;
    m_result = m_client.SendCommand(line, listed, text);
    if (m_result != CPop3Client::kOk) {
        Tell(std::string(failureName) + " failed: " + std::to_string(m_result));
        return false;
    }
    if (listed && answer)
        *answer = text;
    return true;
}

bool CPop3Session::ReadUidls(std::vector<std::string>& uidls)
{
    uidls.clear();
    m_stage = 5;
    bool ok = false;
    std::string text;
    m_result = m_client.SendCommand("UIDL", ok, text);
    if (m_result != CPop3Client::kOk) {
        Tell("UIDL failed: " + std::to_string(m_result));
        return false;
    }
    if (!ok)
        return true;  // an optional command: mails are known by their Message-ID
    std::string listing;
    bool malformed = false;
    m_result = m_client.ReceiveMessage(listing, true, malformed);
    if (m_result != CPop3Client::kOk) {
        Tell("UIDL failed: " + std::to_string(m_result));
        return false;
    }
    if (malformed)
        return true;
    for (size_t at = 0, end; (end = listing.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string line = listing.substr(at, end - at);
        const char* cursor = line.c_str();
        const uint32_t n = ParseDecimal(cursor);
        while (*cursor == ' ' || *cursor == '\t')
            ++cursor;
        // Numbers past the listing's own count are not believed.
        if (n == 0 || *cursor == 0 || n > 100000)
            continue;
        if (uidls.size() < n)
            uidls.resize(n);
        uidls[n - 1] = cursor;
    }
    return true;
}

bool CPop3Session::Delete(uint32_t n)
{
    m_stage = 10;
    bool ok = false;
    std::string text;
    m_result = m_client.SendCommand("DELE " + std::to_string(n), ok, text);
    if (m_result != CPop3Client::kOk) {
        Tell("DELE failed: " + std::to_string(m_result));
        return false;
    }
    return true;
}

void CPop3Session::Abandon()
{
    Tell("An error occured while talking to the POP3 server: " + std::to_string(m_stage) + " " +
         std::to_string(m_result));
}

uint32_t CPop3Session::Run(const std::string& server, const std::string& account, const std::string& password)
{
    m_stage = 1;
    if (!m_client.Connect(server, kPop3Port)) {
        Tell("Could not connect to POP3 server. Check the POP server address and your TCP/IP network "
             "connection.");
        return 0;
    }
    uint32_t imported = 0;
    uint32_t left = 0;
    std::vector<std::string> withNul;  // names of the mails left for a NUL byte
    bool importedAny = false;
    std::unique_ptr<CMailboxClaims> claimed;
    if (CDBEngine* engine = m_doc.GetEngine()) {
        claimed = std::make_unique<CMailboxClaims>(*engine, server, account, kPop3Port);
        // Unread, none is known: the mails are stored without claims, and
        // one left on the server comes again.
        if (claimed->Load() != dbOK)
            claimed.reset();
    }
    // The ids the mailbox holds, to forget the claims of mails that left
    // it: every UIDL when the listing names each message, every Message-ID
    // when each message was read.
    std::vector<std::string> seen;
    bool uidlsComplete = false;
    bool everyMailRead = true;
    auto run = [&]() -> bool {
        m_stage = 2;
        bool ok = false;
        std::string text;
        m_result = m_client.ReadStatus(ok, text);
        if (m_result != CPop3Client::kOk)
            return false;
        if (!ok) {
            UI().Warning(text);
            return false;
        }
        if (!Step(3, "USER " + account, "USER") || !Step(4, "PASS " + password, "PASS"))
            return false;
        std::string answer;
        if (!Step(5, "STAT", "STAT", &answer))
            return false;
        const size_t blank = answer.find(' ');
        const char* cursor = blank == std::string::npos ? "" : answer.c_str() + blank;
        const uint32_t count = ParseDecimal(cursor);
        std::vector<std::string> uidls;
        if (count > 0 && !ReadUidls(uidls))
            return false;
        uidlsComplete = uidls.size() >= count;
        for (const std::string& uidl : uidls) {
            uidlsComplete = uidlsComplete && !uidl.empty();
            seen.push_back(CMailboxClaims::Cut("U:" + uidl));
        }
        for (uint32_t n = 1; n <= count; ++n) {
            bool listed = false;
            if (!AskAboutMail(6, "LIST " + std::to_string(n), "LIST", listed, &answer))
                return false;
            if (!listed) {
                everyMailRead = false;
                continue;
            }
            const size_t b = answer.find(' ');
            const char* c = b == std::string::npos ? "" : answer.c_str() + b;
            ParseDecimal(c);
            const uint32_t size = ParseDecimal(c);
            std::string id = n <= uidls.size() && !uidls[n - 1].empty() ? "U:" + uidls[n - 1] : std::string();
            if (size == 0) {
                everyMailRead = false;
                continue;
            }
            const bool tooLarge = size > CPop3Client::kMaxMessage;
            if (!AskAboutMail(7, "RETR " + std::to_string(n), "RETR", listed))
                return false;
            if (!listed) {
                everyMailRead = false;
                continue;
            }
            m_stage = 8;
            std::string mail;
            bool malformed = false;
            m_result = m_client.ReceiveMessage(mail, !tooLarge, malformed);
            if (m_result != CPop3Client::kOk) {
                Tell("ReceiveData failed: " + std::to_string(m_result));
                return false;
            }
            if (tooLarge || malformed) {
                everyMailRead = false;
                ++left;  // read through and left on the server
                continue;
            }
            const CMailText parsed(mail);
            const std::string messageId = parsed.Header("Message-ID");
            if (!messageId.empty())
                seen.push_back(CMailboxClaims::Cut("M:" + messageId));
            if (id.empty() && !messageId.empty())
                id = "M:" + messageId;
            // A defect's texts end at a NUL: such a mail is never stored cut.
            if (mail.find('\0') != std::string::npos) {
                withNul.push_back(MailName(parsed));
                continue;
            }
            m_stage = 9;
            m_result = 0;
            // A sender the project does not know becomes a customer only for
            // a user who may add customers.
            // Remembered with its defect, before DELE: when the server never
            // deletes it, the next check does. Stored already (by an earlier
            // check that lost the connection, or by another copy checking at
            // once, when its UIDL and its Message-ID both say it is that
            // mail): deleted once read.
            CMailboxClaims* claims = id.empty() ? nullptr : claimed.get();
            const MailStored result = StoreMail(m_doc, mail, claims, id, messageId);
            if (result == MailStored::notStored)
                return false;  // the mail stays for the next check
            if (result == MailStored::stored) {
                ++imported;
                importedAny = true;
            }
            if (!Delete(n))
                return false;
        }
        return true;
    };
    const bool completed = run();
    if (!completed)
        Abandon();
    if (importedAny)
        if (IListWindow* list = m_doc.GetListWindow(kListDefects))
            list->Refresh(true);
    // QUIT whenever the connection stands: only then does the server
    // delete what was marked, so stored mails never come back.
    if (m_client.IsConnected()) {
        bool ok = false;
        std::string text;
        (void)m_client.SendCommand("QUIT", ok, text);  // unanswered, the claims stand for the next check
    }
    // The claims stay while the mailbox lists their mails: another copy
    // may have read one before this QUIT.
    if (claimed && completed) {
        std::vector<std::string> gone;
        for (const std::string& id : claimed->Loaded()) {
            const bool known = id.compare(0, 2, "U:") == 0 ? uidlsComplete : everyMailRead;
            if (known && std::find(seen.begin(), seen.end(), id) == seen.end())
                gone.push_back(id);
        }
        (void)claimed->Forget(gone);  // kept, they are forgotten by a later check
    }
    m_client.Close();
    if (left > 0)
        UI().Warning(std::to_string(left) +
                     " messages were left in the mailbox because they are too large or malformed.");
    if (!withNul.empty()) {
        std::string names;
        for (const std::string& name : withNul)
            names += "\n" + name;
        UI().Warning("These mails were left in the mailbox: each holds a NUL byte, which the text of a defect "
                     "cannot hold." + names);
    }
    return imported;
}

}  // namespace

uint32_t ImportPop3Mail(CDBDoc& doc, CPop3Client& client, const std::string& server, const std::string& account,
                        const std::string& password)
{
    CPop3Session session(doc, client);
    CMailBatch batch;  // one write of the queue files for all the acknowledgements
    const uint32_t imported = session.Run(server, account, password);
    batch.End();
    // Stopped for a close: the queue keeps the acknowledgements for the
    // next delivery.
    if (!client.WasShutDown())
        MailService().DeliverQueuedMail();
    return imported;
}

uint32_t ImportPop3Mail(CDBDoc& doc, const std::string& server, const std::string& account,
                        const std::string& password)
{
    CPop3Client client;
    // The check runs on the window's thread: while the server is waited for
    // the window answers (commands stay refused as long work), the status
    // line counts the wait towards its limit, and a close stops the check.
    const CStoppableWorkScope work([&client] { client.ShutDown(); });
    const std::string checking = "Checking for mail at " + server + "...";
    UI().SetStatusText(checking);
    uint32_t shownSeconds = 0;
    client.SetIdle([&](uint32_t waitedMs, uint32_t limitMs) {
        const uint32_t seconds = waitedMs / 1000;
        if (seconds != shownSeconds) {
            shownSeconds = seconds;
            UI().SetStatusText(seconds == 0 ? checking
                                            : "The mail server " + server + " has not answered for " +
                                                  std::to_string(seconds) + (seconds == 1 ? " second" : " seconds") +
                                                  "; the check gives up after " + std::to_string(limitMs / 1000) + ".");
        }
        UI().IdleAnswering();
    });
    return ImportPop3Mail(doc, client, server, account, password);
}

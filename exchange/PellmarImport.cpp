#include "exchange/PellmarImport.h"

#include <memory>

#include "app/AppPrefs.h"
#include "app/WriteGate.h"
#include "app/Counters.h"
#include "app/DocCommands.h"
#include "app/DBDoc.h"
#include "app/DocumentServices.h"
#include "app/ImportBatch.h"
#include "app/ImportRights.h"
#include "app/MailServices.h"
#include "app/ProjectInfo.h"
#include "app/ProjectSettings.h"
#include "app/RecordWrites.h"
#include "exchange/PellmarFile.h"
#include "foundation/Strings.h"
#include "mail/MailHeaders.h"
#include "model/AttachmentStore.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/ReportedBy.h"
#include "model/SystemConfig.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/UserInterface.h"
#include "store/DBStatus.h"

namespace {

constexpr uint16_t kMailTypeInternet = 1;
constexpr int kNumberPellmarImports = 1;  // byte of the numbering options
constexpr const char* kDescriptionName = "Description.txt";
constexpr const char* kStepsName = "Steps to Reproduce.txt";

// The first person, in table order, with both names equal (case ignored);
// asked of the file under the group's lock, so that one another instance
// just made is found. A failure there fails the add of a new one too.
CUser* FindReporter(CDBDoc& doc, CImportBatch& batch, const CPellmarReporterInfo& info)
{
    (void)batch.TakeInOthersRecords(kKindUser);
    CUserTable* persons = doc.GetUserTable();
    for (uint32_t i = 1; persons && i <= persons->GetCount(); ++i) {
        auto* person = static_cast<CUser*>(persons->RecordAt(i));
        if (!person || person->IsDeleted())
            continue;
        std::string first, last;
        person->GetFirstName(first);
        person->GetLastName(last);
        if (StringsEqual(first, info.firstName, false) && StringsEqual(last, info.lastName, false))
            return person;
    }
    return nullptr;
}

// The computer section into a test configuration; its ROM stays.
void TakeComputer(CSystemConfig& config, const CPellmarSystemInfo& c)
{
    config.SetModel(c.model);
    config.SetBrand(c.brand);
    config.SetCPUType(c.cpuType);
    config.SetCPUSpeed(c.cpuSpeed);
    config.SetHardDiskType(c.hardDiskType);
    config.SetHardDiskSize(c.hardDiskSize);
    config.SetRAM(c.ram);
    config.SetOSName(c.osName);
    config.SetOSVersion(c.osVersion);
    config.SetVideoController(c.videoController);
    config.SetMultipleMonitors(c.multipleMonitors);
    config.SetHasCDROM(c.hasCDROM);
    config.SetCDROM(c.cdrom);
    config.SetHasScanner(c.hasScanner);
    config.SetScanner(c.scanner);
    config.SetHasModem(c.hasModem);
    config.SetModem(c.modem);
    config.SetHasPrinter(c.hasPrinter);
    config.SetPrinter(c.printer);
    config.SetOtherHardware(c.otherHardware);
    config.SetVirtualMemory(c.lastFlag);
}

// The value of the list named name (case ignored), appended to the list
// when it has none and the user may add one; 0 for an empty name. Looked
// up as the reporter is.
uint32_t ListValue(CDBDoc& doc, CImportBatch& batch, CImportRights& rights, uint32_t kind, const char* field,
                   const std::string& name)
{
    if (name.empty())
        return 0;
    (void)batch.TakeInOthersRecords(kind);
    if (const uint32_t id = doc.GetRecordIdByName(kind, name))
        return id;
    if (!rights.MayAddListValue()) {
        rights.LeaveOutListValue(field, name);
        return 0;
    }
    return doc.AddListValue(kind, name);
}

std::string ReporterName(const CPellmarReporterInfo& info)
{
    if (info.firstName.empty() || info.lastName.empty())
        return info.firstName + info.lastName;
    return info.firstName + " " + info.lastName;
}

}  // namespace

PellmarImport ImportPellmarReport(CDBDoc& doc, const std::string& readPath, bool unattended,
                                  const PellmarClaim* claim)
{
    const std::string& path = claim && !claim->shownPath.empty() ? claim->shownPath : readPath;
    CDefectTable* defects = doc.GetDefectTable();
    CUserTable* persons = doc.GetUserTable();
    CDBEngine* engine = doc.GetEngine();
    CPellmarReport file;
    if (!defects || !persons || !engine || LoadPellmarReport(readPath, file, unattended) != PellmarLoad::ok) {
        UI().Warning("Could not load bug report.");
        return PellmarImport::notLoaded;
    }
    const CPellmarReportInfo& report = file.report;
    const CPellmarReporterInfo& info = file.reporter;
    const uint32_t now = GetCurrentDateTime();
    // The reporter, the attachment, the counters and the defect go into the
    // file as one group, before anything tells of them.
    CImportBatch batch(doc);
    auto notStored = [&](uint32_t status) {
        UI().Warning("The bug report " + path + " could not be stored in the project and was left as it was: " +
                     DBStatusText(status));
        return PellmarImport::notStored;
    };

    // What the user may not add or change is left out, and told; asked as
    // the file holds the user under the group's lock.
    CImportRights rights(doc, &batch);

    // Asked again before the first write, as the file holds the user now: a
    // right taken away since the command started holds.
    CPermittedAct act(doc, kPermAddDefects);
    bool allowed = false;
    if (const DBStatus s = batch.MayStillUse(kPermAddDefects, allowed))
        return notStored(s);
    if (!allowed) {
        std::string name;
        doc.GetCommandName(kPermAddDefects, name);
        UI().Warning("You do not have permission to use \"" + name + "\".");
        return PellmarImport::notStored;
    }
    act.PassedByStoredImages();

    // The reporter.
    const bool unnamed = info.firstName.empty() && info.lastName.empty();
    CUser* reporter = unnamed ? nullptr : FindReporter(doc, batch, info);
    const bool madePerson = reporter == nullptr && rights.MayAddPerson(true);
    if (!reporter && !madePerson)
        rights.LeaveOutPerson(true, unnamed ? std::string("Unknown") : ReporterName(info));
    if (madePerson) {
        auto person = std::make_unique<CUser>(&doc);
        person->SetFirstName(unnamed ? std::string("Unknown") : info.firstName);
        person->SetLastName(info.lastName);
        person->SetCompany(info.company);
        person->SetAddress(info.address);
        for (int i = 0; i < 2; ++i) {
            person->SetPhoneType(i, info.phoneType[i]);
            person->SetPhone(i, info.phone[i]);
        }
        person->SetEmailAddress(info.email);
        person->SetEmailType(info.mailType);
        TakeComputer(person->GetComputerConfig(), file.computer);
        person->SetCustomerFlag(1);
        if (const DBStatus s = persons->AddRecord(person.get()); s != dbOK)
            return notStored(s);
        reporter = person.release();
    } else if (reporter && !rights.MayChangePerson(reporter->IsCustomer())) {
        std::string name;
        reporter->GetDisplayName(name);
        rights.LeaveOutPersonChange(reporter->IsCustomer(), "the computer description", name);
    } else if (reporter) {
        // Stored, so that what the list shows is what the file holds. Not
        // stored, the report stays to be imported again with its computer.
        // Under the person's lock, as the file holds it now.
        const LockedWrite written = WriteUnderLock(
            doc, *persons, kKindUser, *reporter,
            [&](CDBRecord& fresh) {
                TakeComputer(static_cast<CUser&>(fresh).GetComputerConfig(), file.computer);
                return true;
            },
            false);
        if (written.outcome != WriteOutcome::written)
            return PellmarImport::notStored;
    }

    auto defect = std::make_unique<CDefect>(&doc);
    if (doc.IsSharedFile())
        if (CUser* user = doc.GetCurrentUser())
            defect->SetEnteredById(user->GetId());
    defect->SetSummary(report.summary);
    defect->SetDateEntered(now);
    std::string sequence;
    if (gAppPrefs && gAppPrefs->m_assignPellmarImportSeqNum) {
        uint32_t number = 0;
        if (doc.GetCounter6(number) == dbOK && number)
            sequence = std::to_string(number);
    }
    defect->SetReference(sequence);
    // List values added here stay even when the defect cannot be stored.
    defect->SetTypeId(ListValue(doc, batch, rights, kKindType, "Type", report.type));
    defect->SetSeverityId(ListValue(doc, batch, rights, kKindSeverity, "Severity", report.severity));
    defect->SetProductId(ListValue(doc, batch, rights, kKindProduct, "Product", report.product));
    defect->SetComponentId(ListValue(doc, batch, rights, kKindComponent, "Component", report.component));

    auto entry = std::make_unique<CReportedBy>();
    entry->SetVersion(report.foundInVersion);
    entry->SetContact(info.email);
    entry->SetReporterId(reporter ? reporter->GetId() : 0);
    entry->SetDateFound(report.date);
    entry->SetReproducedId(ListValue(doc, batch, rights, kKindReproducible, "Reproducible", report.reproducible));

    CAttachment* stored = nullptr;
    if (file.attachment && !file.data.empty()) {
        if (StoreAttachmentData(doc, *engine, *file.attachment, file.data) == dbOK) {
            stored = file.attachment.get();
            entry->AddAttachment(std::move(file.attachment));
        } else if (!doc.GetAttachmentsInProjectFile()) {
            UI().Warning("Could not create the attachment file. Do you have permission to write to the "
                         "attachments folder?");
        }
        file.data = std::vector<uint8_t>();
    }
    // Texts too long for their fields are kept whole as attachments; a
    // report that cannot be kept whole is not taken.
    std::vector<CAttachment*> wholeTexts;
    auto keepWhole = [&](const std::string& text, const char* name, const char* what) {
        CAttachment* whole = nullptr;
        if (FitsLongText(text))
            return true;
        if (const DBStatus status = AttachWholeText(doc, *engine, *entry, text, name, whole); status != dbOK) {
            UI().Warning("The bug report " + path + " was not imported: its " + what +
                         " is longer than a defect holds, and the whole text could not be stored as an attachment. " +
                         DBStatusText(status));
            return false;
        }
        wholeTexts.push_back(whole);
        return true;
    };
    if (!keepWhole(report.description, kDescriptionName, "description") ||
        !keepWhole(report.steps, kStepsName, "steps to reproduce")) {
        if (stored)
            (void)RemoveAttachmentData(doc, *engine, *stored);  // at worst an unused copy stays
        for (CAttachment* whole : wholeTexts)
            (void)RemoveAttachmentData(doc, *engine, *whole);
        if (madePerson && persons->DeleteRecord(reporter, false) == dbOK)
            delete reporter;
        return PellmarImport::notStored;
    }
    entry->SetSteps(LongTextPart(report.steps, kStepsName));
    entry->SetComments(LongTextPart(report.description, kDescriptionName));

    defect->AddReportedBy(std::move(entry));
    // Found by, date found and found-in version follow the entry.
    defect->CopyFromFirstReport();

    // The project's rule for added defects.
    uint32_t assignee = 0;
    if (const CProjectInfo* project = doc.GetProjectInfo()) {
        if (project->m_newDefectRule == 1)
            assignee = defect->GetEnteredById();
        else if (project->m_newDefectRule == 2)
            assignee = project->m_newDefectAssignee;
    }
    const bool assigned = assignee != 0;
    if (assigned) {
        auto event = CDefectEvent::Create(kEventAssign);
        event->m_person = assignee;
        event->m_date = now;
        defect->AddEvent(std::move(event));
    }
    defect->SetNew(true);
    bool numbersEnded = false;
    if (doc.GetNumberingOptions().bytes[kNumberPellmarImports]) {
        uint32_t number = 0;
        const DBStatus counted = doc.IncrementCounter(kKindMisc, kMiscLastDefectNumber, number);
        if (counted == dbOK)
            defect->SetNumber(number);
        numbersEnded = counted == dbRangeEnd;
    }

    if (claim)
        defect->SetReservedNumber(claim->key);
    if (const DBStatus s = defects->AddRecord(defect.get()); s != dbOK) {
        // Nothing of this report stays but the list values.
        if (stored)
            (void)RemoveAttachmentData(doc, *engine, *stored);  // no defect refers to it: only room is lost
        for (CAttachment* whole : wholeTexts)
            (void)RemoveAttachmentData(doc, *engine, *whole);  // at worst an unused copy stays
        if (madePerson && persons->DeleteRecord(reporter, false) == dbOK)
            delete reporter;
        return notStored(s);
    }
    CDefect* added = defect.release();
    if (claim && claim->inGroup)
        claim->inGroup(*added);
    if (const DBStatus s = batch.Commit())
        return notStored(s);  // taken back, the reporter made for it too
    if (assigned)
        if (CUser* user = added->GetAssignedUser())
            MailService().NotifyAssignedUser(doc, user, *added);
    if (madePerson)
        doc.NotifyUserAdded(reporter);
    else if (reporter)
        doc.NotifyUserChanged(reporter, false);
    doc.NotifyDefectAdded(added);
    // Told as the text import tells such dates.
    std::string told;
    if (numbersEnded)
        told = DefectNumbersEndText("The bug report " + path + " was imported without a number.");
    if (!report.unsetDate.empty()) {
        std::string field;
        defects->GetFieldName(kDefectDateFound, field);
        told += std::string(told.empty() ? "" : "\n\n") + "The bug report " + path + " was imported with the " +
                field + " unset: \"" + report.unsetDate +
                (report.dateUnread ? "\" could not be read as a date."
                                   : "\" names no day the project can hold. " + LastDateNote());
    }
    if (rights.AnyLeftOut()) {
        told += std::string(told.empty() ? "" : "\n\n") + "The bug report " + path +
                " was imported without what you may not add or change:";
        for (const std::string& part : rights.Take())
            told += "\n" + part + ".";
    }
    if (!told.empty())
        UI().Warning(told);

    std::string email;
    if (reporter)
        reporter->GetEmailAddress(email);
    if (reporter && gAppPrefs && gAppPrefs->m_ackPellmarSubmitter && reporter->GetEmailType() == kMailTypeInternet &&
        !email.empty())
        MailService().QueueMailAcknowledgement(doc, *added, *reporter, sequence,
                                               QuoteTextLines(report.description));
    MailService().NotifyNewDefect(doc, *added);
    return PellmarImport::imported;
}

bool ImportPellmarFile(CDBDoc& doc, const std::string& path)
{
    return ImportPellmarReport(doc, path, false) == PellmarImport::imported;
}

uint32_t ImportPellmarFiles(CDBDoc& doc, const std::vector<std::string>& paths)
{
    uint32_t count = 0;
    {
        const CMailBatch batch;  // one write of the queue files for all the notices
        for (const std::string& path : paths)
            if (ImportPellmarFile(doc, path))
                ++count;
    }
    if (count)
        if (IListWindow* list = doc.GetListWindow(kListDefects))
            list->Refresh(true);
    MailService().DeliverQueuedMail();
    return count;
}

// One user's random work on the shared project, as the program's roads do
// it: adds (some with an attachment) and edits through the defect editor's
// model, workflow actions (comments among them), deletes, numbering,
// renumbering, Duplicate and Merge through the list commands, imports of
// delimited files, mails and a watched folder of reports, and now and then
// the refresh. Every change the program acknowledges goes to the log.
#include "bench/soak/SoakLog.h"
#include "bench/soak/SoakShared.h"

#include "app/DBDoc.h"
#include "app/DefectEditorModel.h"
#include "app/DefectMerge.h"
#include "app/DefectNumbering.h"
#include "app/DefectWorkflow.h"
#include "app/DefectWrites.h"
#include "exchange/DelimitedImport.h"
#include "exchange/PellmarFolder.h"
#include "foundation/ItemArray.h"
#include "mail/MailImport.h"
#include "model/Attachment.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/ModelServices.h"
#include "model/ReportedBy.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "platform/FileSystem.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "platform/UserInterface.h"
#include "tests/exchange/PellmarBuilder.h"
#include "tests/support/MemoryStores.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace soak {

namespace {

// Boxes get their default answers, but for the questions a user who means
// it answers OK.
class CAnsweringUserInterface : public IUserInterface {
public:
    int MessageBox(const std::string& text, MsgIcon, MsgButtons buttons, int defaultAnswer) override
    {
        if (text.rfind("Renumbering will result", 0) == 0 || text.rfind("Warning! After merging", 0) == 0)
            return IDOK;
        return DefaultAnswer(buttons, defaultAnswer);
    }
    StatusBoxId CreateStatusBox(const std::string&) override { return 1; }
    void SetStatusBoxText(StatusBoxId, const std::string&) override {}
    void DestroyStatusBox(StatusBoxId) override {}
    void SetStatusText(const std::string&) override {}
};

// The event dialogs: the notes carry the change's token.
class CEvents : public IEventDialogService {
public:
    int RunEventDialog(CDBDocBase&, uint16_t, CDefectEvent& event) override
    {
        event.SetNotes(token);
        if (event.m_type == kEventAssign)
            event.m_person = person;
        if (auto* verify = dynamic_cast<CVerifyEvent*>(&event))
            verify->m_passed = passed ? 1 : 0;
        return kEventDialogOK;
    }
    std::string token;
    uint32_t person = 0;
    bool passed = true;
};

class CWorker {
public:
    CWorker(CDBDoc& doc, const std::string& folder, uint32_t worker, uint32_t seed, CLogWriter& log,
            CEvents& events)
        : m_doc(doc), m_folder(folder), m_worker(worker), m_random(seed), m_log(log), m_events(events)
    {
    }

    void Step()
    {
        const int roll = int(m_random() % 100);
        if (roll < 16)
            Add();
        else if (roll < 32)
            Edit();
        else if (roll < 56)
            Workflow();
        else if (roll < 62)
            Delete();
        else if (roll < 69)
            Renumber();
        else if (roll < 72)
            Number();
        else if (roll < 77)
            Duplicate();
        else if (roll < 81)
            Merge();
        else if (roll < 87)
            Import();
        else
            Refresh();
    }

private:
    std::string Token() { return SummaryToken(0, m_worker, ++m_serial); }
    CDefectTable& Defects() { return *m_doc.GetDefectTable(); }
    std::vector<CDefect*> Live()
    {
        std::vector<CDefect*> live;
        for (uint32_t i = 1; i <= Defects().GetCount(); ++i)
            if (auto* d = dynamic_cast<CDefect*>(Defects().RecordAt(i)); d && !d->IsDeleted())
                live.push_back(d);
        return live;
    }
    CDefect* Pick()
    {
        const std::vector<CDefect*> live = Live();
        return live.empty() ? nullptr : live[m_random() % live.size()];
    }
    uint32_t TypeId()
    {
        return m_doc.GetRecordIdByName(kKindType, "Bug");
    }

    // An added defect as the program holds it now: logged with its number.
    void LogAdded(const CDefect& d)
    {
        m_log.Write(Entry::added, m_worker, d.GetId(), d.GetSummary());
        if (d.GetNumber())
            m_log.Write(Entry::numbered, m_worker, d.GetId(), std::to_string(d.GetNumber()));
    }
    CDefect* FindBySummary(const std::string& summary)
    {
        for (uint32_t i = Defects().GetCount(); i >= 1; --i)
            if (auto* d = dynamic_cast<CDefect*>(Defects().RecordAt(i)); d && d->GetSummary() == summary)
                return d;
        return nullptr;
    }

    void Add()
    {
        const std::string summary = SummaryToken(0, m_worker, ++m_serial);
        CDefectEditorModel editor(m_doc);
        editor.Init(kEditorModeAddClose, nullptr, 0);
        editor.Values().summary = summary;
        editor.Values().type = TypeId();
        // Half of them with a file, whose bytes are its own name.
        if (m_random() % 2 == 0)
            if (CReportedBy* entry = editor.Entry(1)) {
                const std::string name = AttachmentName(summary);
                const std::string source = m_folder + "/" + name;
                std::ofstream(source, std::ios::binary) << name;
                auto attachment = std::make_unique<CAttachment>();
                attachment->SetFromFile(source);
                entry->AddAttachment(std::move(attachment));
            }
        if (!editor.OnAdd(false))
            return;
        if (CDefect* d = FindBySummary(summary))
            LogAdded(*d);
    }

    void Edit()
    {
        CDefect* defect = Pick();
        if (!defect)
            return;
        const uint32_t id = defect->GetId();
        CDefectEditorModel editor(m_doc);
        editor.Init(kEditorModeEditRecord, BrowseList({defect}), 1);
        if (!editor.LockHeld() || editor.CurrentGone())
            return;
        // What the editor shows once its lock is held: the newest summary.
        const std::string summary =
            SummaryToken(GenerationOf(editor.Values().summary) + 1, m_worker, ++m_serial);
        editor.Values().summary = summary;
        if (editor.OnAdd(false))
            m_log.Write(Entry::edited, m_worker, id, summary);
    }

    void Workflow()
    {
        CDefect* defect = Pick();
        if (!defect)
            return;
        static const uint16_t kTypes[] = {kEventComment, kEventComment, kEventComment, kEventAssign,
                                          kEventFix,     kEventVerify,  kEventClose,   kEventReopen};
        const uint16_t type = kTypes[m_random() % std::size(kTypes)];
        const uint32_t id = defect->GetId();
        m_events.token = Token();
        m_events.passed = m_random() % 2 == 0;
        m_events.person = 0;
        if (CUserTable* persons = m_doc.GetUserTable(); persons && persons->GetCount() > 0)
            m_events.person = persons->RecordAt(1 + uint32_t(m_random() % persons->GetCount()))->GetId();
        RunDefectWorkflow(m_doc, type, {defect}, {});
        // Written exactly when the defect holds the event now: a failed
        // write reads the defect back from the file.
        auto* now = dynamic_cast<CDefect*>(Defects().FindById(id));
        if (!now)
            return;
        for (uint32_t e = 1; e <= now->GetEventCount(); ++e)
            if (CDefectEvent* event = now->GetEvent(e); event && event->GetNotes().GetString() == m_events.token) {
                m_log.Write(Entry::event, m_worker, id, m_events.token);
                return;
            }
    }

    void Delete()
    {
        CDefect* defect = Pick();
        if (!defect)
            return;
        const uint32_t id = defect->GetId();
        m_log.Write(Entry::tryDelete, m_worker, id);
        DeleteListedDefects(m_doc, {defect});
        if (auto* now = Defects().FindById(id); now && now->IsDeleted())
            m_log.Write(Entry::deleted, m_worker, id);
    }

    // The numbers the chosen defects hold after a numbering road.
    void LogNumbers(const std::vector<uint32_t>& ids)
    {
        for (uint32_t id : ids)
            if (auto* d = dynamic_cast<CDefect*>(Defects().FindById(id)); d && d->GetNumber())
                m_log.Write(Entry::numbered, m_worker, id, std::to_string(d->GetNumber()));
    }

    void Renumber()
    {
        std::vector<CDefect*> chosen;
        for (int n = 1 + int(m_random() % 3); n > 0; --n)
            if (CDefect* d = Pick(); d && std::find(chosen.begin(), chosen.end(), d) == chosen.end())
                chosen.push_back(d);
        if (chosen.empty())
            return;
        uint32_t counter = 0;
        if (m_doc.ReadCounter(kKindMisc, kMiscLastDefectNumber, counter))
            return;
        // After the counter, or into numbers that may be in use.
        const uint32_t start = m_random() % 2 ? counter + 1 : 1 + uint32_t(m_random() % (counter + 1));
        std::vector<uint32_t> ids;
        for (CDefect* d : chosen) {
            ids.push_back(d->GetId());
            m_log.Write(Entry::tryNumber, m_worker, d->GetId());
        }
        RenumberDefects(m_doc, chosen, start, counter, {});
        LogNumbers(ids);
    }

    void Number()
    {
        for (CDefect* d : Live())
            if (d->GetNumber() == 0) {
                const uint32_t id = d->GetId();
                m_log.Write(Entry::tryNumber, m_worker, id);
                AssignDefectNumbers(m_doc, {d});
                LogNumbers({id});
                return;
            }
    }

    // One with an attachment when there is one: its copy needs data of its own.
    CDefect* PickWithAttachment()
    {
        std::vector<CDefect*> with;
        for (CDefect* d : Live())
            if (d->HasAttachments() && !Defects().IsRecordLocked(d))
                with.push_back(d);
        return with.empty() ? Pick() : with[m_random() % with.size()];
    }

    void Duplicate()
    {
        CDefect* source = PickWithAttachment();
        if (!source || Defects().IsRecordLocked(source))
            return;  // the list leaves out what others hold
        // A copy would hold the import's token too.
        for (int e = 1; e <= source->GetReportedByCount(); ++e)
            if (!ImportTokensIn(source->GetReportedBy(e)->GetComments().GetString()).empty())
                return;
        for (CDefect* copy : DuplicateListedDefects(m_doc, {source}))
            LogAdded(*copy);
    }

    void Merge()
    {
        CDefect* a = PickWithAttachment();
        CDefect* b = PickWithAttachment();
        if (!a || !b || a == b)
            return;
        const std::vector<CDefect*> both = {a, b};
        const uint32_t ids[2] = {a->GetId(), b->GetId()};
        // Either may go: the one kept is known only after the merge.
        for (uint32_t id : ids)
            m_log.Write(Entry::tryDelete, m_worker, id);
        MergeDefects(m_doc, both, {});
        for (uint32_t id : ids)
            if (auto* now = Defects().FindById(id); now && now->IsDeleted())
                m_log.Write(Entry::deleted, m_worker, id);
    }

    // A delimited file, a few mails or a folder of reports, each record
    // with a token of its own in its description, each defect logged once
    // the import says it stored it.
    void Import()
    {
        const int kind = int(m_random() % 3);
        const uint32_t count = kind == 0 ? 20 + uint32_t(m_random() % 200) : 1 + uint32_t(m_random() % 12);
        std::vector<std::string> summaries, tokens;
        for (uint32_t i = 0; i < count; ++i) {
            summaries.push_back(SummaryToken(0, m_worker, ++m_serial));
            tokens.push_back(ImportToken(m_worker, uint32_t(::getpid()), m_serial));
        }
        std::vector<size_t> stored;
        if (kind == 0) {
            const std::string path = m_folder + "/import-" + std::to_string(m_worker) + ".txt";
            {
                std::ofstream out(path, std::ios::binary | std::ios::trunc);
                for (size_t i = 0; i < count; ++i)
                    out << summaries[i] << "\tImported" << m_worker << " Finder" << summaries[i].size() % 5 << "\t"
                        << tokens[i] << "\r\n";
            }
            std::vector<FieldListEntry> rows;
            for (int32_t f : {kDefectSummary, kDefectFoundBy, kDefectDescription})
                rows.push_back(MakeFieldListEntry(kKindDefect, f, 1, "x"));
            ImportOptions options;
            if (ImportTextFile(m_doc, path, rows, options, count).fileError.empty())
                for (size_t i = 0; i < count; ++i)
                    stored.push_back(i);
        } else if (kind == 1) {
            for (size_t i = 0; i < count; ++i) {
                const std::string mail = "From: Mailer " + std::to_string(m_worker) + " <m" +
                                         std::to_string(m_worker) + "-" + std::to_string(m_serial % 7) +
                                         "@example.org>\r\nSubject: " + summaries[i] + "\r\n\r\nIt broke. " +
                                         tokens[i] + "\r\n";
                if (CreateDefectFromMail(m_doc, mail))
                    stored.push_back(i);
            }
        } else {
            const std::string reports = m_folder + "/reports-" + std::to_string(m_worker);
            std::filesystem::create_directories(reports);
            // What a killed run of this worker left (its claims released
            // now): imported once, or found imported, but never twice.
            ForgetPellmarFolderFiles();
            (void)ImportPellmarFolder(m_doc, reports, "", kPellmarLeave);  // unacknowledged: not logged
            for (const auto& old : std::filesystem::directory_iterator(reports))
                std::filesystem::remove(old.path());
            for (size_t i = 0; i < summaries.size(); ++i) {
                CPlm::Report report;
                report.summary = summaries[i];
                report.description = tokens[i];
                CPlm plm;
                plm.Binf(report).Pinf("Reporter", std::to_string(m_worker), "r" + std::to_string(m_worker) +
                                                                                 "@example.org");
                plm.Cinf("Model").End().Write(PathJoin(reports, "r" + std::to_string(i) + ".plm"));
            }
            ForgetPellmarFolderFiles();
            if (ImportPellmarFolder(m_doc, reports, "", kPellmarLeave) == count)
                for (size_t i = 0; i < count; ++i)
                    stored.push_back(i);
        }
        for (size_t i : stored)
            if (CDefect* d = FindBySummary(summaries[i])) {
                LogAdded(*d);
                m_log.Write(Entry::imported, m_worker, d->GetId(), tokens[i]);
            }
    }

    void Refresh()
    {
        m_doc.CatchUpNow();
    }

    CDBDoc& m_doc;
    std::string m_folder;
    uint32_t m_worker;
    std::mt19937 m_random;
    CLogWriter& m_log;
    CEvents& m_events;
    uint64_t m_serial = 0;
};

}  // namespace

int RunWorker(const std::string& folder, const std::string& project, uint32_t worker, uint32_t seed,
              uint64_t stopAtMs)
{
    CMemorySettingsStore settings;
    CMemorySecretStore secrets;
    CAnsweringUserInterface ui;
    CEvents events;
    SetSettingsStore(&settings);
    SetSecretStore(&secrets);
    SetUserInterface(&ui);
    SetEventDialogService(&events);
    CLogWriter log(folder + "/worker-" + std::to_string(worker) + "-" + std::to_string(::getpid()) + ".log");
    int status = 1;
    {
        CDBDoc doc;
        // The administrator may have the file to itself for a moment.
        bool opened = false;
        for (int attempt = 0; attempt < 50 && !opened; ++attempt) {
            opened = doc.OpenProject(project, WorkerLogin(worker).c_str(), kPassword);
            if (!opened)
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (opened) {
            status = 0;
            CWorker work(doc, folder, worker, seed, log, events);
            while (MonotonicMs() < stopAtMs) {
                // A road that throws is a finding of its own; the work goes on.
                try {
                    work.Step();
                } catch (uint32_t thrown) {
                    log.Write(Entry::thrown, worker, 0, "status " + std::to_string(thrown));
                } catch (const std::exception& e) {
                    log.Write(Entry::thrown, worker, 0, e.what());
                } catch (...) {
                    log.Write(Entry::thrown, worker, 0, "unknown");
                }
            }
            (void)doc.CloseProject();  // nothing is open in an editor
        }
    }
    SetEventDialogService(nullptr);
    SetUserInterface(nullptr);
    SetSecretStore(nullptr);
    SetSettingsStore(nullptr);
    return status;
}

}  // namespace soak

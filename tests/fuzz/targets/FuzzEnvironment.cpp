/*
 * Gives the fuzz targets a process-wide environment: services that answer without a person, a
 * scratch folder, and documents to work on. The environment is built on first need, and asking for
 * a scratch path is enough to trigger it. OpenFuzzProject makes a small project once through the
 * program's own classes, keeps its bytes, and opens a fresh copy on each call. FuzzDocument
 * instead hands out one document shared by its callers. Setup failures abort the process, so they
 * are not mistaken for the result of an input.
 */
#include "tests/fuzz/targets/FuzzEnvironment.h"

#include "app/DBDoc.h"
#include "app/DocumentServices.h"
#include "foundation/LongText.h"
#include "model/Defect.h"
#include "model/DefectEvent.h"
#include "model/DefectTable.h"
#include "model/User.h"
#include "model/UserTable.h"
#include "reports/ReportService.h"
#include "tests/support/FixedKeyboardState.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryStores.h"
#include "tests/support/RecordingServices.h"
#include "app/SecurityDialogs.h"
#include "app/ShellServices.h"
#include "platform/Clock.h"
#include "platform/FileDialogs.h"
#include "platform/Keyboard.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "platform/Sound.h"
#include "platform/UserInterface.h"
#include "tests/support/ScratchHome.h"
#include "tests/support/ServiceGuard.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

// Returns at once from every call, so a run cannot wait on a message box.
class CCancellingUserInterface : public IUserInterface {
public:
    int MessageBox(const std::string& text, MsgIcon, MsgButtons buttons, int) override
    {
        // The two questions whose Yes leads somewhere worth reaching.
        if (text.find("Do you want to delete it?") != std::string::npos ||
            text.find("needs to update the database") != std::string::npos)
            return IDOK;
        // Other questions are declined: No where the choice is yes or no, Cancel for the remaining
        // button sets.
        switch (buttons) {
        case MsgButtons::ok: return IDOK;
        case MsgButtons::yesNo: return IDNO;
        default: return IDCANCEL;
        }
    }
    // All status boxes share the id 1, which works because the calls that take an id ignore it.
    StatusBoxId CreateStatusBox(const std::string&) override { return 1; }
    void SetStatusBoxText(StatusBoxId, const std::string&) override {}
    void DestroyStatusBox(StatusBoxId) override {}
    void SetStatusText(const std::string&) override {}
};

// Recovery writes where it is told: always the same scratch file, removed first.
class CScratchFileDialogs : public IFileDialogs {
public:
    std::optional<std::string> AskSaveFileName(const FileDialogRequest&) override
    {
        const std::string path = FuzzScratchPath("recovered.ovr");
        // With an error code, removing a file that is not there does not throw.
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return path;
    }
    // No file name, as when the dialog is cancelled.
    std::optional<std::string> AskOpenFileName(const FileDialogRequest&) override { return std::nullopt; }
};

// Member order matters. The guards come after the services they point to, so they are constructed
// after them and destroyed before them.
struct Environment {
    std::string scratch;
    CCancellingUserInterface ui;
    CScratchFileDialogs files;
    CMemorySecretStore secrets;
    CMemorySettingsStore settings;
    CScriptedDocumentDialogs dialogs;
    CFixedKeyboardState keys;
    CManualClock clock;
    CReportService reports;

    Environment()
    {
        scratch = MakeScratchHome("orv-fuzz");
        if (scratch.empty())
            std::abort();
    }
    // This body runs before any member is destroyed, so the folder goes while the services still
    // exist.
    ~Environment()
    {
        std::error_code ec;
        std::filesystem::remove_all(scratch, ec);
    }
    CServiceGuard<IUserInterface> uiGuard{SetUserInterface, &ui};
    CServiceGuard<IFileDialogs> filesGuard{SetFileDialogs, &files};
    CServiceGuard<ISecretStore> secretsGuard{SetSecretStore, &secrets};
    CServiceGuard<ISettingsStore> settingsGuard{SetSettingsStore, &settings};
    CServiceGuard<IDocumentDialogs> dialogsGuard{SetDocumentDialogs, &dialogs};
    CServiceGuard<IKeyboardState> keysGuard{SetKeyboardState, &keys};
    CServiceGuard<IClock> clockGuard{SetClock, &clock};
    CServiceGuard<IReportService> reportsGuard{SetReportService, &reports};
    std::vector<uint8_t> project;  // the bytes every OpenFuzzProject starts from
};

Environment* g_environment = nullptr;

}  // namespace

// Call this before scripting any dialog answers, since each call resets them. The reset assigns to
// the same object, so the pointer given to SetDocumentDialogs stays valid.
void EnsureFuzzEnvironment()
{
    if (!g_environment) {
        // Built on the first call and destroyed at normal exit, which removes the scratch folder.
        static Environment environment;
        g_environment = &environment;
    }
    // Whatever a run scripted or typed is gone before the next one.
    g_environment->dialogs = CScriptedDocumentDialogs();
}

// Goes through EnsureFuzzEnvironment, so asking for a path also clears scripted dialog answers.
std::string FuzzScratchPath(const std::string& name)
{
    EnsureFuzzEnvironment();
    return g_environment->scratch + "/" + name;
}

// Replaces any earlier file of that name. The stream closes on return, so the caller can open the
// path straight away.
std::string WriteFuzzFile(const uint8_t* data, size_t size, const std::string& name)
{
    const std::string path = FuzzScratchPath(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return path;
}

namespace {

std::vector<uint8_t> MakeProject()
{
    const std::string path = FuzzScratchPath("base.ovr");
    std::error_code ec;
    std::filesystem::remove(path, ec);
    {
        // The inner block destroys the document before its file is read back.
        CDBDoc doc;
        if (!doc.NewProject(path, 0))
            std::abort();
        doc.MailImport().account = "bugs@example.com";
        CUserTable* persons = doc.GetUserTable();
        // The cast relies on the user table creating CUser records. The object is used again after
        // AddRecord, for the id the events carry.
        auto* ann = static_cast<CUser*>(persons->NewRecord());
        ann->SetFirstName("Ann");
        ann->SetLastName("Lee");
        ann->SetEmailAddress("ann@example.org");
        ann->SetCustomerFlag(1);
        if (persons->AddRecord(ann) != dbOK)
            std::abort();
        // Defects for the reports to go over: one bare, one with a history.
        CDefectTable* defects = doc.GetDefectTable();
        auto* bare = static_cast<CDefect*>(defects->NewRecord());
        bare->SetNumber(1);
        bare->SetSummary("Typo in About");
        if (defects->AddRecord(bare) != dbOK)
            std::abort();
        auto* worked = static_cast<CDefect*>(defects->NewRecord());
        worked->SetNumber(2);
        worked->SetSummary("Crashes on save");
        const CLongText notes("Seen twice\rafter a restart");
        // Both events are given the same notes object, while the fix event below has none.
        worked->AddEvent(std::make_unique<CAssignEvent>(ann->GetId(), 100, &notes));
        worked->AddEvent(std::make_unique<CCommentEvent>(ann->GetId(), 200, &notes));
        worked->AddEvent(std::make_unique<CFixEvent>(ann->GetId(), 400, nullptr, 2.0, 1, 0, 0, "2.0"));
        if (defects->AddRecord(worked) != dbOK)
            std::abort();
        // The project must close successfully before its bytes are taken as the starting point for
        // later runs.
        if (!doc.CloseProject())
            std::abort();
    }
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::unique_ptr<CDBDoc> OpenFuzzProject()
{
    EnsureFuzzEnvironment();
    // An empty vector means the project has not been made yet, so only the first call pays for
    // building it.
    if (g_environment->project.empty())
        g_environment->project = MakeProject();
    const std::vector<uint8_t>& bytes = g_environment->project;
    // Each call overwrites the same work.ovr, so changes made by one run do not reach the next.
    // Let go of the previous document before calling again, as both would use this file.
    const std::string path = WriteFuzzFile(bytes.data(), bytes.size(), "work.ovr");
    auto doc = std::make_unique<CDBDoc>();
    if (!doc->OpenProject(path, nullptr, nullptr))
        std::abort();  // the program's own new project must open
    doc->MailImport().account = "bugs@example.com";
    return doc;
}

// Changes to this document carry over from one caller to the next.
CDBDoc& FuzzDocument()
{
    // The lambda runs once, with the services installed before the document is constructed. Later
    // calls therefore do not reset the scripted dialogs.
    static CDBDoc* doc = [] {
        EnsureFuzzEnvironment();
        return new CDBDoc();  // lives as long as the process
    }();
    return *doc;
}

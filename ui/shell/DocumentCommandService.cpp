/*
 * Tells the document which commands the shell can carry out and runs them through the mail
 * service, the editor service or a dialog. Offers depends on what is installed, such as an editor
 * for the kind or a report builder, and Run does not repeat those tests, so Offers is to be asked
 * first. Both look up the plain Create commands in one table and try the list field commands last.
 */
#include "ui/shell/DocumentCommandService.h"

#include "app/MailServices.h"
#include "app/DBDoc.h"
#include "app/DefectEditorModel.h"
#include "exchange/PellmarImport.h"
#include "model/ModelServices.h"
#include "resources/CommandIds.h"
#include "ui/exchange/PellmarDialogs.h"
#include "app/ListSetup.h"
#include "ui/editors/ListSetupDialog.h"
#include "foundation/ItemArray.h"
#include "reports/Report.h"
#include "reports/ReportTable.h"
#include "ui/lists/RecordListFrame.h"
#include "ui/reports/ReleaseNotesDlg.h"

#include <memory>
#include <vector>

namespace {

// The editor kind of a Create command (Create > Defect aside).
const EditorKind* CreatedKind(uint32_t commandId)
{
    static const struct {
        uint32_t command;
        EditorKind kind;
    } kinds[] = {
        {ID_CREATE_USER, EditorKind::User},           {ID_CREATE_CUSTOMER, EditorKind::Customer},
        {ID_CREATE_USER_GROUP, EditorKind::UserGroup}, {ID_CREATE_TEST_CONFIG, EditorKind::TestConfig},
        {ID_CREATE_TODO, EditorKind::Task},           {ID_CREATE_FILTER, EditorKind::Filter},
    };
    // The result points into the static table and stays valid; null means the command creates none
    // of these kinds.
    for (const auto& k : kinds)
        if (k.command == commandId)
            return &k.kind;
    return nullptr;
}

uint16_t ReportTypeOfCommand(uint32_t commandId)
{
    switch (commandId) {
    case ID_CREATE_REPORT_DETAIL: return kReportDetail;
    case ID_CREATE_REPORT_DISTRIBUTION: return kReportDistribution;
    case ID_CREATE_REPORT_LIST: return kReportList;
    // Every id not named above counts as a trend report, so only report commands may be passed in.
    default: return kReportTrend;
    }
}

// The defect list's selection goes with the command while the list is open.
void RunReleaseNotes(CDBDoc& doc)
{
    auto* list = dynamic_cast<CRecordListFrame*>(doc.GetListWindow(kListDefects));
    // Null tells the dialog that the defect list is not open; an open list with nothing selected
    // passes an empty vector instead.
    if (!list) {
        CreateReleaseNotes(doc, nullptr);
        return;
    }
    std::unique_ptr<CItemArray> selection(list->GetSelectedRecords());
    std::vector<CDBRecord*> selected;
    // The array counts from 1, so three selected defects are read at 1, 2 and 3. It may also be
    // null, which leaves the vector empty. It lives until CreateReleaseNotes has returned.
    for (uint32_t i = 1; selection && i <= selection->GetCount(); ++i) {
        void* item = nullptr;
        selection->GetAt(i, &item);
        selected.push_back(static_cast<CDBRecord*>(item));
    }
    CreateReleaseNotes(doc, &selected);
}

}  // namespace

bool CShellDocumentCommandService::Offers(uint32_t commandId)
{
    switch (commandId) {
    case ID_SEND_MAIL: return MailService().CanSendMail();
    case ID_EMAIL_TEMPLATES: return MailService().CanEditTemplates();
    // The document asks for the files and delivers the mail; the import is ours.
    case ID_LOAD_PELLMAR_FILES: return true;
    case ID_CUSTOMIZE_PELLMAR: return true;
    // The document runs these through the mail service, which needs the
    // imports installed at start-up.
    case ID_AUTO_LOAD_PELLMAR: return HasPellmarFolderImport();
    case ID_GET_MAIL_DEFECTS: return HasPop3Import();
    // Go To and Find open what they find through the editor service.
    case ID_CREATE_DEFECT:
    case ID_GOTO_DEFECT:
    case ID_FIND_DEFECTS: return EditorService().HasEditor(EditorKind::Defect);
    case ID_CREATE_REPORT_DETAIL:
    case ID_CREATE_REPORT_DISTRIBUTION:
    case ID_CREATE_REPORT_LIST:
    case ID_CREATE_REPORT_TREND:
        // A report needs both the editor and a builder for its type; with either one lacking, the
        // command is not offered.
        return EditorService().HasEditor(EditorKind::Report) &&
               GetReportKindBuilders(ReportTypeOfCommand(commandId)).make != nullptr;
    case ID_CREATE_RELEASE_NOTES: return true;
    default: break;
    }
    if (const EditorKind* kind = CreatedKind(commandId))
        return EditorService().HasEditor(*kind);
    return FindListFieldSpec(commandId) != nullptr;
}

void CShellDocumentCommandService::Run(uint32_t commandId, CDBDoc& doc)
{
    // Loading files, fetching mail, Go To and Find have no case here although Offers answers for
    // them, since the document runs those itself.
    switch (commandId) {
    case ID_SEND_MAIL: MailService().SendMail(doc, {}, std::string(), std::string()); break;
    case ID_EMAIL_TEMPLATES: MailService().EditTemplates(doc); break;
    case ID_CUSTOMIZE_PELLMAR: RunCustomizePellmar(doc); break;
    case ID_CREATE_DEFECT:
        EditorService().OpenEditor(EditorKind::Defect, doc, kEditorModeAddReset, nullptr, 0);
        break;
    case ID_CREATE_REPORT_DETAIL:
    case ID_CREATE_REPORT_DISTRIBUTION:
    case ID_CREATE_REPORT_LIST:
    case ID_CREATE_REPORT_TREND: doc.NewReport(ReportTypeOfCommand(commandId)); break;
    case ID_CREATE_RELEASE_NOTES: RunReleaseNotes(doc); break;
    default:
        // The two lookups are tried in turn, and an id known to neither does nothing.
        if (const EditorKind* kind = CreatedKind(commandId))
            EditorService().OpenEditor(*kind, doc, kEditorModeAddReset, nullptr, 0);
        else if (const ListFieldSpec* spec = FindListFieldSpec(commandId))
            ConfigureListValues(doc, *spec);
        break;
    }
}

bool CShellDocumentCommandService::ImportPellmarFile(CDBDoc& doc, const std::string& path)
{
    // The leading colons select the free function; without them the name would find this method,
    // which would call itself without end.
    return ::ImportPellmarFile(doc, path);
}

#include "ui/shell/DocumentCommandService.h"

#include "app/MailServices.h"
#include "app/DBDoc.h"
#include "app/DefectEditorModel.h"
#include "exchange/PellmarImport.h"
#include "model/ModelServices.h"
#include "resources/CommandIds.h"
#include "ui/exchange/PellmarDialogs.h"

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
    // Go To opens the defect it finds through the editor service.
    case ID_CREATE_DEFECT:
    case ID_GOTO_DEFECT: return EditorService().HasEditor(EditorKind::Defect);
    case ID_CREATE_FILTER: return EditorService().HasEditor(EditorKind::Filter);
    default: return false;
    }
}

void CShellDocumentCommandService::Run(uint32_t commandId, CDBDoc& doc)
{
    switch (commandId) {
    case ID_SEND_MAIL: MailService().SendMail(doc, {}, std::string(), std::string()); break;
    case ID_EMAIL_TEMPLATES: MailService().EditTemplates(doc); break;
    case ID_CUSTOMIZE_PELLMAR: RunCustomizePellmar(doc); break;
    case ID_CREATE_DEFECT:
        EditorService().OpenEditor(EditorKind::Defect, doc, kEditorModeAddReset, nullptr, 0, false);
        break;
    case ID_CREATE_FILTER:
        EditorService().OpenEditor(EditorKind::Filter, doc, kEditorModeAddReset, nullptr, 0, false);
        break;
    default: break;
    }
}

bool CShellDocumentCommandService::ImportPellmarFile(CDBDoc& doc, const std::string& path)
{
    return ::ImportPellmarFile(doc, path);
}

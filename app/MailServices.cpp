/*
 * Holds the mail service in use and two import hooks, which the default import methods call with
 * their arguments unchanged.
 */
#include "app/MailServices.h"

namespace {
IMailService g_defaultMail;
// Never null, since SetMailService puts the default's address in place of a null pointer;
// MailService relies on this.
IMailService* g_mail = &g_defaultMail;
Pop3ImportFunc g_pop3Import = nullptr;
PellmarFolderImportFunc g_pellmarFolderImport = nullptr;
}  // namespace

IMailService& MailService() { return *g_mail; }
void SetMailService(IMailService* s) { g_mail = s ? s : &g_defaultMail; }
void SetPop3Import(Pop3ImportFunc import) { g_pop3Import = import; }
void SetPellmarFolderImport(PellmarFolderImportFunc import) { g_pellmarFolderImport = import; }
bool HasPop3Import() { return g_pop3Import != nullptr; }
bool HasPellmarFolderImport() { return g_pellmarFolderImport != nullptr; }

uint32_t IMailService::ImportPop3Mail(CDBDoc& doc, const std::string& server, const std::string& account,
                                      const std::string& password)
{
    // The hook is looked up at each call, so it may be installed after the service.
    return g_pop3Import ? g_pop3Import(doc, server, account, password) : 0;
}

uint32_t IMailService::ImportPellmarFolder(CDBDoc& doc, const std::string& source, const std::string& destination,
                                           uint16_t afterImport)
{
    return g_pellmarFolderImport ? g_pellmarFolderImport(doc, source, destination, afterImport) : 0;
}

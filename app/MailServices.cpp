#include "app/MailServices.h"

namespace {
IMailService g_defaultMail;
IMailService* g_mail = &g_defaultMail;
Pop3ImportFunc g_pop3Import = nullptr;
}  // namespace

IMailService& MailService() { return *g_mail; }
void SetMailService(IMailService* s) { g_mail = s ? s : &g_defaultMail; }
void SetPop3Import(Pop3ImportFunc import) { g_pop3Import = import; }

uint32_t IMailService::ImportPop3Mail(CDBDoc& doc, const std::string& server, const std::string& account,
                                      const std::string& password)
{
    return g_pop3Import ? g_pop3Import(doc, server, account, password) : 0;
}

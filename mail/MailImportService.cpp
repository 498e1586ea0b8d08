/*
 * Answers the POP3 import itself, not through the wrapped service.
 */
#include "mail/MailImportService.h"

#include "mail/MailImport.h"

uint32_t CMailImportService::ImportPop3Mail(CDBDoc& doc, const std::string& server, const std::string& account,
                                            const std::string& password)
{
    // Without the leading :: this method would call itself endlessly.
    return ::ImportPop3Mail(doc, server, account, password);
}

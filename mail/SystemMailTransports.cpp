/*
 * Makes a new transport for the caller to own on each call; the SMTP client holds the warnings by
 * reference, so they must outlive it.
 */
#include "mail/SystemMailTransports.h"

#include "app/AppPrefs.h"
#include "mail/MapiSession.h"
#include "mail/SmtpClient.h"

std::unique_ptr<IMapiSession> CSystemMailTransports::CreateMapiSession(IMailWarnings&)
{
    return std::make_unique<CMapiSession>(gAppPrefs ? gAppPrefs->GetMailPrefs().m_mapiProvider : std::string());
}

std::unique_ptr<ISmtpClient> CSystemMailTransports::CreateSmtpClient(IMailWarnings& warnings)
{
    return std::make_unique<CSmtpClient>(warnings);
}

// The transports the program sends through: the MAPI session over the
// provider library of the "MAPIProvider" setting, and the SMTP client.
#pragma once

#include "mail/MailTransport.h"

class CSystemMailTransports : public IMailTransportFactory {
public:
    std::unique_ptr<IMapiSession> CreateMapiSession(IMailWarnings& warnings) override;
    std::unique_ptr<ISmtpClient> CreateSmtpClient(IMailWarnings& warnings) override;
};

/*
 * Keeps the process-wide factory pointer, which is never null: it starts at, and falls back to, a
 * factory that makes no transports.
 */
#include "mail/MailTransport.h"

namespace {

class CNoTransports : public IMailTransportFactory {
public:
    std::unique_ptr<IMapiSession> CreateMapiSession(IMailWarnings&) override { return nullptr; }
    std::unique_ptr<ISmtpClient> CreateSmtpClient(IMailWarnings&) override { return nullptr; }
};

CNoTransports g_noTransports;
IMailTransportFactory* g_transports = &g_noTransports;

}  // namespace

IMailTransportFactory& MailTransports() { return *g_transports; }
// Only the pointer is kept, so the caller's factory must outlive its use here.
void SetMailTransports(IMailTransportFactory* factory) { g_transports = factory ? factory : &g_noTransports; }

// Shared pieces of the mail tests.
#pragma once

#include <string>
#include <vector>

#include "mail/MailTransport.h"

class CRecordingWarnings : public IMailWarnings {
public:
    void Warning(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// The stored message's lines (CR LF split), from the aiosmtpd handler's
// file: HELO name, envelope, empty line, then the received bytes.
inline std::string Section(const std::string& stored, bool envelope)
{
    const size_t split = stored.find("\n\n");
    return envelope ? stored.substr(0, split) : stored.substr(split + 2);
}

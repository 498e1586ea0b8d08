// The MAPI transport: a provider library loaded at run time by path (the
// "MAPIProvider" setting), for the sender loop and the mail preferences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mail/MailTransport.h"
#include "platform/DynamicLibrary.h"
#include "platform/MapiProvider.h"

class CMapiSession : public IMapiSession {
public:
    // What the mail page shows when no provider is set.
    static constexpr const char* kNoProviderText = "MAPI is not available: no MAPI provider library is set.";

    // providerPath: the library to load; empty means no MAPI.
    explicit CMapiSession(std::string providerPath);
    ~CMapiSession() override;
    CMapiSession(const CMapiSession&) = delete;
    CMapiSession& operator=(const CMapiSession&) = delete;

    // True when the library passed the path checks, offers all eight entry
    // points and MAPIInitialize succeeded; nothing stays loaded otherwise.
    bool Load() override;
    bool Logon(const std::string& profile, const std::string& password) override;
    bool SendMessage(CMailMessage& message) override;
    bool Logoff() override;
    uint32_t GetLastError() const override { return m_lastError; }

    // Up to 20 profile names; false when the table could not be read.
    bool GetProfileNames(std::vector<std::string>& names);
    bool GetDefaultProfile(std::string& name);

    bool IsLoggedOn() const { return m_session != 0; }

private:
    bool ReadProfiles(std::vector<OrvMapiProfile>& rows, std::vector<std::string>& names);
    void Unload();

    std::string m_providerPath;
    CDynamicLibrary m_library;
    std::string m_password;  // at most 63 bytes
    std::string m_profile;   // at most 63 bytes
    OrvMapiSessionHandle m_session = 0;
    uint32_t m_lastError = 0;
    bool m_initialized = false;

    OrvMapiUninitializeFn m_uninitialize = nullptr;
    OrvMapiInitializeFn m_initialize = nullptr;
    OrvMapiAdminProfilesFn m_adminProfiles = nullptr;
    OrvMapiLogoffFn m_logoff = nullptr;
    OrvMapiSendMailFn m_sendMail = nullptr;
    OrvMapiLogonFn m_logon = nullptr;
    OrvMapiResolveNameFn m_resolveName = nullptr;
    OrvMapiFreeBufferFn m_freeBuffer = nullptr;
};

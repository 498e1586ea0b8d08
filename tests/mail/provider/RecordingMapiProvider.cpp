// A MAPI provider for the tests: records every call as a line of text and
// answers as the test configured it. Built without MAPIFreeBuffer when
// ORV_TEST_LACK_FREE_BUFFER is defined.
#include "platform/MapiProvider.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {
// State shared by all entry points below. It outlives a single test, so a test has to call
// OrvTestReset before it relies on the log or the results.
std::string g_log;
uint32_t g_initResult = 0;
uint32_t g_logonResult = 0;
uint32_t g_sendResult = 0;
std::set<std::string> g_unresolvable;
// Buffers handed out and not yet given back: MAPIAdminProfiles and MAPIResolveName add one each,
// MAPIFreeBuffer takes one off.
int g_outstanding = 0;

void Log(const std::string& line) { g_log += line + "\n"; }
// Quotes keep a null pointer (null) apart from an empty string ("") in the log.
std::string Text(const char* s) { return s ? "\"" + std::string(s) + "\"" : "null"; }
std::string Recipient(const OrvMapiRecipient& r)
{
    return "{class " + std::to_string(r.recipientClass) + " name " + Text(r.name) + " address " + Text(r.address) +
           "}";
}
}  // namespace

extern "C" {

// The tests' controls.
void OrvTestReset(uint32_t initResult, uint32_t logonResult, uint32_t sendResult, const char* unresolvable)
{
    g_log.clear();
    g_initResult = initResult;
    g_logonResult = logonResult;
    g_sendResult = sendResult;
    g_unresolvable.clear();
    // At most one name fails to resolve per reset, as the set was just cleared; null means that
    // every name resolves.
    if (unresolvable)
        g_unresolvable.insert(unresolvable);
    // Only the count is reset. Buffers still held by the caller are not freed, and freeing one
    // later takes the count below zero.
    g_outstanding = 0;
}
// The pointer leads into g_log itself, so copy the text before the next logged call or reset
// changes it.
const char* OrvTestLog() { return g_log.c_str(); }
int OrvTestOutstanding() { return g_outstanding; }

uint32_t MAPIInitialize(void* reserved)
{
    // Logged before the result is returned, so a call that is set to fail leaves a line too.
    Log(std::string("Initialize ") + (reserved ? "arg" : "null"));
    return g_initResult;
}
void MAPIUninitialize(void) { Log("Uninitialize"); }

uint32_t MAPIAdminProfiles(uint32_t maxRows, OrvMapiProfile** rows, uint32_t* count)
{
    Log("AdminProfiles " + std::to_string(maxRows));
    static const char* const kNames[] = {"Work", "Home", "Travel"};
    // maxRows is just logged; three rows come back whatever it says. The names are static
    // literals, so freeing the table releases everything.
    auto* table = static_cast<OrvMapiProfile*>(calloc(3, sizeof(OrvMapiProfile)));
    for (int i = 0; i < 3; ++i) {
        table[i].displayName = kNames[i];
        // "Home", the middle row, is the default, so taking the first row instead of the default
        // one shows up in a test.
        table[i].isDefault = i == 1;
    }
    ++g_outstanding;
    *rows = table;
    *count = 3;
    return 0;
}

uint32_t MAPILogon(uintptr_t parent, const char* profile, const char* password, uint32_t flags, uint32_t,
                   OrvMapiSessionHandle* session)
{
    Log("Logon parent " + std::to_string(parent) + " profile " + Text(profile) + " password " + Text(password) +
        " flags " + std::to_string(flags));
    // The handle is written on success only. The 77 turns up again in later log lines, which shows
    // that the caller passed its session on.
    if (g_logonResult == 0)
        *session = 77;
    return g_logonResult;
}

uint32_t MAPILogoff(OrvMapiSessionHandle session, uintptr_t, uint32_t, uint32_t)
{
    Log("Logoff " + std::to_string(session));
    return 0;
}

uint32_t MAPIResolveName(OrvMapiSessionHandle session, uintptr_t parent, const char* name, uint32_t flags, uint32_t,
                         OrvMapiRecipient** recipient)
{
    Log("ResolveName " + std::to_string(session) + " parent " + std::to_string(parent) + " " + Text(name) +
        " flags " + std::to_string(flags));
    // An unresolvable name leaves *recipient unwritten and adds nothing to the outstanding count.
    if (g_unresolvable.count(name ? name : ""))
        return 14;
    // One buffer: the description and its two texts behind it.
    const std::string shown = std::string("Resolved ") + name;
    const std::string address = std::string("SMTP:") + name;
    // The 2 is for the two terminators. For "Al", "Resolved Al" takes 11 characters and "SMTP:Al"
    // 7, so 20 bytes follow the structure and the address starts 12 bytes into them. A single free
    // releases all of it.
    char* block = static_cast<char*>(calloc(1, sizeof(OrvMapiRecipient) + shown.size() + address.size() + 2));
    auto* r = reinterpret_cast<OrvMapiRecipient*>(block);
    char* text = block + sizeof(OrvMapiRecipient);
    memcpy(text, shown.c_str(), shown.size() + 1);
    memcpy(text + shown.size() + 1, address.c_str(), address.size() + 1);
    r->recipientClass = ORV_MAPI_TO;
    r->name = text;
    r->address = text + shown.size() + 1;
    ++g_outstanding;
    *recipient = r;
    return 0;
}

uint32_t MAPISendMail(OrvMapiSessionHandle session, uintptr_t parent, const OrvMapiMessage* m, uint32_t flags,
                      uint32_t)
{
    // The date enters as its length, which keeps the line the same whenever the test runs. Date
    // and originator are read without a null check, so the caller must set both.
    std::string line = "SendMail " + std::to_string(session) + " parent " + std::to_string(parent) + " flags " +
                       std::to_string(flags) + " subject " + Text(m->subject) + " note " + Text(m->noteText) +
                       " type " + Text(m->messageType) + " date " + std::to_string(strlen(m->dateReceived)) +
                       " conversation " + Text(m->conversationId) + " mflags " + std::to_string(m->flags) +
                       " from " + Recipient(*m->originator) + " files " + std::to_string(m->fileCount);
    for (uint32_t i = 0; i < m->recipientCount; ++i)
        line += " to " + Recipient(m->recipients[i]);
    Log(line);
    return g_sendResult;
}

#ifndef ORV_TEST_LACK_FREE_BUFFER
uint32_t MAPIFreeBuffer(void* buffer)
{
    Log("FreeBuffer");
    // Counts every call, also one with null, which free itself ignores.
    --g_outstanding;
    free(buffer);
    return 0;
}
#endif
}

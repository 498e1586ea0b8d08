// Defects from customers' mail: the POP3 mailbox of the project and mail
// message files dropped on the defect list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CDBDoc;
class CPop3Client;

// One defect from one message, reported by the person whose address sent
// it (a new customer when nobody has that address). True when the defect
// was stored; a failed store leaves no customer made for it behind.
// A user who may not add customers makes none for an unknown sender: the
// defect is made without a reporter.
bool CreateDefectFromMail(CDBDoc& doc, std::string_view message);

// Whether the sender of a message gets no acknowledgement: an empty
// sender, this mailbox, the return address, a mailer daemon or postmaster,
// or a message marked automatic or from a list.
bool SuppressAcknowledgement(const std::string& address, std::string_view message, const std::string& account,
                             const std::string& returnAddress);

// Each message of the mailbox becomes a defect and leaves the mailbox only
// once stored. The number of defects made; failures are reported to the
// user. The queued mail is delivered at the end (sent, or the mail thread
// woken).
uint32_t ImportPop3Mail(CDBDoc& doc, const std::string& server, const std::string& account,
                        const std::string& password);
// The same over a given client (tests set its time limits).
uint32_t ImportPop3Mail(CDBDoc& doc, CPop3Client& client, const std::string& server, const std::string& account,
                        const std::string& password);

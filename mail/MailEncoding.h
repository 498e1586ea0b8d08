// Writing outgoing mail safely: header texts that can add no header line,
// non-ASCII as RFC 2047 words, bodies that no server refuses (CR LF line
// ends, quoted-printable when needed) and the checks of an address.
#pragma once

#include <string>
#include <string_view>

// An address that can be sent: exactly one '@', no control character, no
// blank, no '<' or '>'. The empty address (a null sender) is not one.
bool IsSendableAddress(std::string_view address);

// CR, LF and NUL become blanks.
std::string HeaderSafeText(std::string_view text);

// A header line "Name: value" (without the final CR LF) from UTF-8 text:
// ASCII words stay, runs of words with other bytes become UTF-8 encoded
// words, and the line is folded at blanks to keep lines short.
std::string FoldedHeader(std::string_view name, std::string_view text);

// The From line's mailbox: "\"name\" <address>" with '"' and '\' escaped,
// or an encoded word when the name is not ASCII.
std::string MailboxText(std::string_view name, std::string_view address);

// "%a, %d %b %Y %H:%M:%S %z" in the C locale, for the local time t.
std::string RfcDate(long long t);

// Every line end (CR, LF or CR LF) as CR LF.
std::string WithCrLfLineEnds(std::string_view text);
// Whether text (CR LF line ends) is ASCII with lines of at most 998 octets.
bool IsPlainSevenBit(std::string_view text);
// Quoted-printable with CR LF hard breaks and soft breaks at 76 columns.
std::string QuotedPrintable(std::string_view text);
// A '.' that begins a line doubled (text with CR LF line ends).
std::string DotStuffed(std::string_view text);

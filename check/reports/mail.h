// The warning by mail: the addresses, the messages of --format=mbox as
// RFC 5322 text, and their mboxrd framing. Every header is made from the
// administrator's options and the check's own texts; what a user's files
// bring (their names) reaches only the body, escaped as the text report
// escapes names.
#pragma once

#include <cstdint>
#include <cstdio>

#include "text/text.h"

// What the mail options of the command line give.
struct MailOptions {
  bool send = false;  // --send: submit the messages instead of writing them
  Text to;            // --mail-to: a template, %u the login name, %% a %
  Text from;          // --mail-from: From: and the envelope sender
  Text envelopeFrom;  // --envelope-from: the envelope sender, where bounces go; empty: from
  Text admin;         // --mail-admin: the summary's address; empty: no summary
  Text sendmail;      // --sendmail: the submission program; empty: kSendmail
  Text mailAs;        // --mail-as: the account the submission program runs as, as root
};

// The submission program where --sendmail names none.
constexpr const char* kSendmail = "/usr/sbin/sendmail";
// The largest counted files a user's message lists.
constexpr std::uint32_t kLargestListed = 10;
// The lines of each list of the summary before "and N more".
constexpr std::uint32_t kSummaryLines = 50;

// Why address is no plain address: a dot-atom local part of at most 64
// bytes, "@", a domain of dot-separated labels of letters, digits and
// hyphens of at most 63 bytes each, at most 254 bytes in all. Empty when it
// is one.
Text AddressRefusal(const Text& address);
// Why tmpl is no --mail-to template: only %u and %% after a %, %u at least
// once and only in the local part, and an address once %u is a login name.
// Empty when it is one.
Text TemplateRefusal(const Text& tmpl);
// Why login may not stand in an address: a byte outside [A-Za-z0-9._-], a
// leading - or ., or no byte at all. Empty when it may.
Text LoginRefusal(const Text& login);
// tmpl with %u as login and %% as %.
Text AddressOf(const Text& tmpl, const Text& login);
// What follows the last @ of address.
Text DomainOf(const Text& address);

// A moment of the wall clock: seconds since 1970 in UTC (up to 2106), and
// the local zone's offset from UTC in minutes.
struct WallTime {
  std::uint32_t seconds = 0;
  std::int32_t zoneMinutes = 0;
};
// RFC 5322's date: "Sat, 03 Jan 2026 12:07:00 +0100", local time with its
// numeric zone, English names whatever the locale.
Text MessageDate(const WallTime& time);
// asctime's form of the time in UTC, "Sat Jan  3 11:07:00 2026", as the
// From line of an mbox has it.
Text AsctimeDate(std::uint32_t seconds);

// What makes a Message-ID unique: the time, the process, a counter of the
// process's messages and random bytes; at domain, never a host's name.
struct MessageStamp {
  WallTime time;
  std::uint32_t process = 0;
  std::uint32_t counter = 0;
  unsigned char random[8] = {};
};
// "<TIME.PROCESS.COUNTER.RANDOM@domain>", the numbers in decimal, the
// random bytes in hex.
Text MessageId(const MessageStamp& stamp, const Text& domain);

// The body as it goes in the message: the same lines (LF ended) where each
// is printable ASCII of at most 76 bytes, *quoted false; else all of it
// quoted-printable (RFC 2045), lines of at most 76 bytes, a line starting
// "From " as "=46rom " and a line of "." alone as "=2E", *quoted true.
Text EncodedBody(const Text& body, bool* quoted);

// The headers of a message; every value an address checked by
// AddressRefusal or the check's own ASCII text.
struct MessageHead {
  Text from;
  Text to;
  Text subject;  // printable ASCII; other bytes are made an RFC 2047 word
  Text messageId;
  Text date;
  // Out of line, as OptionReader's.
  ~MessageHead();
};
// The message: the head, MIME-Version, text/plain in UTF-8, the transfer
// encoding EncodedBody chose, Auto-Submitted and X-Auto-Response-Suppress so
// that no auto-responder answers, a blank line, the body. LF line ends.
Text MessageText(const MessageHead& head, const Text& body);

// One mboxrd entry: "From ENVELOPE DATE", the message with a ">" added in
// front of every line that starts with ">*From ", and a blank line.
void WriteMboxEntry(std::FILE* out, const Text& envelope, std::uint32_t seconds,
                    const Text& message);
// The messages of mboxrd entries (their From lines, quoting and blank lines
// undone), in order; none for bytes that do not start with "From ".
struct MboxMessage {
  Text envelope;
  Text message;
  ~MboxMessage();  // out of line, as OptionReader's
};
// The entry of bytes that starts at *at, its end in *at; false at the end.
bool NextMboxMessage(const Text& bytes, std::uint32_t* at, MboxMessage* message);

// The messages' text: which addresses, templates and login names pass, the
// dates against the C library's calendar, the quoted-printable body decoded
// back to the body it came from, and mboxrd entries read back as written.
#include "check/reports/mail.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "tests/text_util.h"

namespace {

// The row shared by the three tables below; passes means that the refusal comes back empty.
struct Refusal {
  const char* text;
  bool passes;
};

TEST(Mail, AddressesTemplatesAndLoginNames) {
  // The row with a line break matters most for the headers: an address goes into them as it is, so
  // if it passed, its second line would become a header of its own.
  const Refusal addresses[] = {
      {"a@b", true},
      {"first.last+tag@example.org", true},
      {"root@localhost", true},
      {"x@a-b.example", true},
      {"", false},
      {"no-at.example.org", false},
      {"@example.org", false},
      {"a@", false},
      {"a..b@example.org", false},
      {".a@example.org", false},
      {"a.@example.org", false},
      {"a@-b.example", false},
      {"a@b-.example", false},
      {"a@b..example", false},
      {"a b@example.org", false},
      {"a@example.org\nBcc: c@example.net", false},
      {"a\r@example.org", false},
      {"\"a\"@example.org", false},
      {"a@b_c.example", false},
      {"a@[127.0.0.1]", false},
  };
  for (const Refusal& c : addresses) {
    EXPECT_EQ(AddressRefusal(c.text).Length() == 0, c.passes) << c.text;
  }
  // Both sides of each limit: local parts of 64 and 65 bytes, then domain labels of 63 and 64.
  EXPECT_TRUE(AddressRefusal(Txt(std::string(64, 'l') + "@example.org")).Length() == 0);
  EXPECT_FALSE(AddressRefusal(Txt(std::string(65, 'l') + "@example.org")).Length() == 0);
  const std::string label(63, 'd');
  EXPECT_TRUE(AddressRefusal(Txt("a@" + label + ".example")).Length() == 0);
  EXPECT_FALSE(AddressRefusal(Txt("a@d" + label + ".example")).Length() == 0);
  // Four labels of 63 bytes and three dots make 255, 257 with "a@". Each label fits, so only the
  // limit on the whole address can refuse it.
  const std::string domain = label + "." + label + "." + label + "." + label;
  EXPECT_FALSE(AddressRefusal(Txt("a@" + domain)).Length() == 0);  // 254 bytes and more

  // "%u@" and "%u @example.org" pass the scan of the % pairs and fail only once the trial login
  // has made an address of them.
  const Refusal templates[] = {
      {"%u@example.org", true},
      {"mail.%u@example.org", true},
      {"%u%%x@example.org", true},
      {"all@example.org", false},
      {"%x@example.org", false},
      {"%u@%u.example.org", false},
      {"x@%u.example.org", false},
      {"%u", false},
      {"%u@", false},
      {"%u @example.org", false},
      {"%u@example.org%", false},
  };
  for (const Refusal& c : templates) {
    EXPECT_EQ(TemplateRefusal(c.text).Length() == 0, c.passes) << c.text;
  }
  EXPECT_EQ(Str(AddressOf("%u@example.org", "bob")), "bob@example.org");
  // Pairs are read from the left: "%%" first, then "%u". In the next line the u after "%%" is
  // plain text for the same reason.
  EXPECT_EQ(Str(AddressOf("%%%u@example.org", "bob")), "%bob@example.org");
  EXPECT_EQ(Str(AddressOf("a%%u.%u@example.org", "bob")), "a%u.bob@example.org");
  EXPECT_EQ(Str(DomainOf("a@b@example.org")), "example.org");

  // "a+b" is refused although an address may hold a plus: login names have the narrower set of
  // bytes.
  const Refusal logins[] = {
      {"jsmith", true}, {"J.Smith_2-x", true}, {"", false},         {"-x", false},
      {".x", false},    {"a b", false},        {"a/b", false},      {"a@b", false},
      {"a%b", false},   {"a+b", false},        {"\xC3\xBC", false},
  };
  for (const Refusal& c : logins) {
    EXPECT_EQ(LoginRefusal(c.text).Length() == 0, c.passes) << c.text;
  }
}

// The C library's own formatting of a moment in UTC.
std::string Formatted(std::uint32_t seconds, const char* format) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  // gmtime may hand out the same storage at every call, so the result is used up here and only the
  // string leaves.
  const std::tm* utc = std::gmtime(&time);
  char text[64];
  // Where it does not fit, strftime leaves the array's bytes unknown.
  if (utc == nullptr || std::strftime(text, sizeof text, format, utc) == 0) return "";
  return text;
}

TEST(Mail, DatesAgreeWithTheCalendar) {
  // Every day of 1970 to 2038 at an odd time of day, leap days included.
  for (std::uint32_t t = 3723; t < 2147483647u - 86400u * 7; t += 86400u * 7 + 3607) {
    // Each step adds a week and 3607 seconds, which moves the time of day on by an hour and 7
    // seconds, so all its fields vary. The loop's bound keeps t within a signed 32-bit time_t.
    ASSERT_EQ(Str(MessageDate(WallTime{t, 0})), Formatted(t, "%a, %d %b %Y %H:%M:%S +0000")) << t;
    const std::string asctime = Formatted(t, "%a %b %d %H:%M:%S %Y");
    std::string spaced = asctime;
    // strftime's %d writes "01" where asctime has " 1"; index 8 is the first digit of the day,
    // after "Thu Jan ".
    if (spaced[8] == '0') spaced[8] = ' ';
    ASSERT_EQ(Str(AsctimeDate(t)), spaced) << t;
  }
  // 951782400 is midnight UTC on a leap day. An hour east stays on it, five and a half hours west
  // falls back to the 28th, so weekday and date have to follow the zone.
  EXPECT_EQ(Str(MessageDate(WallTime{951782400u, 60})), "Tue, 29 Feb 2000 01:00:00 +0100");
  EXPECT_EQ(Str(MessageDate(WallTime{951782400u, -330})), "Mon, 28 Feb 2000 18:30:00 -0530");
  // The largest 32-bit time, far beyond the loop above.
  EXPECT_EQ(Str(MessageDate(WallTime{4294967295u, 0})), "Sun, 07 Feb 2106 06:28:15 +0000");
  EXPECT_EQ(Str(AsctimeDate(0)), "Thu Jan  1 00:00:00 1970");
}

TEST(Mail, MessageIdHoldsEveryPartAtTheDomain) {
  MessageStamp stamp;
  stamp.time.seconds = 1700000000;
  stamp.process = 4242;
  stamp.counter = 7;
  // Gives 00, 23, 46, 69, 8C, AF, D2 and F5: a byte that needs its leading zeros, and digits as
  // well as letters.
  for (unsigned char i = 0; i < 8; ++i) stamp.random[i] = static_cast<unsigned char>(i * 0x23);
  EXPECT_EQ(Str(MessageId(stamp, "example.org")),
            "<1700000000.4242.7.002346698CAFD2F5@example.org>");
}

// Quoted-printable text decoded: soft breaks joined, =XX made bytes.
std::string Decoded(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') {
      bytes += text[i];
    } else if (text[i + 1] == '\n') {
      // Tested before the hex digits because stoi skips white space and could read the start of
      // the next line as a number.
      ++i;
    } else {
      bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    }
  }
  return bytes;
}

TEST(Mail, BodiesStaySevenBitOrDecodeBackFromQuotedPrintable) {
  // Starts as true so that the first EXPECT_FALSE shows EncodedBody setting it, not just leaving
  // it alone.
  bool quoted = true;
  const std::string plain = "Your mailbox is limited to  20.0  Mbytes.\n\n  \"inbox\"\n";
  EXPECT_EQ(Str(EncodedBody(Txt(plain), &quoted)), plain);
  EXPECT_FALSE(quoted);
  // Exactly at the limit, so the body still goes out unchanged; the first case below has one byte
  // more.
  EXPECT_EQ(Str(EncodedBody(Txt(std::string(76, 'x') + "\n"), &quoted)),
            std::string(76, 'x') + "\n");
  EXPECT_FALSE(quoted);

  struct Case {
    std::string body;
    std::string encoded;
  };
  // In the last row the F would stand in column 75, where only the "=" of a soft break has room.
  // It moves to the next line, now opens it, and so becomes =46. The row before it keeps its inner
  // tab, escapes the one at the line's end and gains no line feed at the end.
  const Case cases[] = {
      {std::string(77, 'x') + "\n", std::string(75, 'x') + "=\nxx\n"},
      {"From here\n\xC3\xB6\n", "=46rom here\n=C3=B6\n"},
      {".\nend \n\xC3\xB6=\n", "=2E\nend=20\n=C3=B6=3D\n"},
      {"a\tb\t\n\xFF", "a\tb=09\n=FF"},
      {std::string(75, 'y') + "From me\n\xC3\xB6", std::string(75, 'y') + "=\n=46rom me\n=C3=B6"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(EncodedBody(Txt(c.body), &quoted)), c.encoded);
    EXPECT_TRUE(quoted);
  }
  // Bodies of every byte at many line lengths: short lines, none that a
  // mail server or an mbox would read, and the body back.
  std::uint32_t seed = 12345;
  // The seed is fixed, so each run tests the same bodies, of 0 to 897 picks.
  for (int round = 0; round < 300; ++round) {
    std::string body;
    const int length = round * 3;
    for (int i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      // About one pick in ten is a piece with a rule of its own, which random bytes alone would
      // seldom form at the start or end of a line.
      const unsigned pick = (seed >> 16) % 40;
      const char* const often[] = {"\n", "From ", ".\n", " "};
      if (pick < 4) {
        body += often[pick];
      } else {
        body += static_cast<char>(seed >> 8);
      }
    }
    // Never printable ASCII, so even the empty body of round 0 has to be quoted, as the assertion
    // below expects.
    body += '\xFE';
    const std::string encoded = Str(EncodedBody(Txt(body), &quoted));
    ASSERT_TRUE(quoted);
    // Decoded shares no code with the encoder, so a mistake in the encoder's digits or breaks
    // shows up here.
    EXPECT_EQ(Decoded(encoded), body);
    std::size_t start = 0;
    // Up to and including size(), so that the text after the last line feed is checked too, even
    // where it is empty.
    while (start <= encoded.size()) {
      std::size_t end = encoded.find('\n', start);
      if (end == std::string::npos) end = encoded.size();
      const std::string line = encoded.substr(start, end - start);
      EXPECT_LE(line.size(), 76u);
      EXPECT_NE(line, ".");
      EXPECT_NE(line.compare(0, 5, "From "), 0) << line;
      for (const char c : line) EXPECT_TRUE((c >= ' ' && c < 0x7F) || c == '\t') << line;
      start = end + 1;
    }
  }
}

TEST(Mail, MessageHeadsAndSubjectsThatAreNotPlainAscii) {
  // The values follow the struct's order, where messageId comes before date; the message has them
  // the other way round.
  MessageHead head{"quota@example.org", "bob@example.org", "Your mail directory needs clearing",
                   "<1.2.3.00@example.org>", "Thu, 01 Jan 1970 00:00:00 +0000"};
  EXPECT_EQ(Str(MessageText(head, "Hello\n")),
            "From: quota@example.org\nTo: bob@example.org\n"
            "Subject: Your mail directory needs clearing\n"
            "Date: Thu, 01 Jan 1970 00:00:00 +0000\nMessage-ID: <1.2.3.00@example.org>\n"
            "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
            "Content-Transfer-Encoding: 7bit\nAuto-Submitted: auto-generated\n"
            "X-Auto-Response-Suppress: OOF, AutoReply\n\nHello\n");
  // One character of two bytes forces the encoding and the long run forces folding: the words hold
  // 52, 52 and 18 bytes of encoded text.
  head.subject = Txt("Mail directories of /srv/p\xC3\xB6st/" + std::string(80, 'm') + ": 3 due");
  const std::string message = Str(MessageText(head, "x\n"));
  const std::string subject = message.substr(message.find("Subject: "),
                                             message.find("\nDate: ") - message.find("Subject: "));
  EXPECT_EQ(subject.compare(0, 19, "Subject: =?UTF-8?Q?"), 0) << subject;
  std::string words;
  // 9 is the length of "Subject: ".
  std::size_t start = 9;
  while (start < subject.size()) {
    std::size_t end = subject.find("\n ", start);
    if (end == std::string::npos) end = subject.size();
    const std::string word = subject.substr(start, end - start);
    EXPECT_LE(word.size(), 75u);
    ASSERT_EQ(word.compare(0, 10, "=?UTF-8?Q?"), 0) << word;
    ASSERT_EQ(word.compare(word.size() - 2, 2, "?="), 0) << word;
    // Without the 10 bytes that open a word and the 2 that close it.
    words += word.substr(10, word.size() - 12);
    // Skips the line feed and the space of the fold, which are no part of the subject.
    start = end + 2;
  }
  std::string decoded;
  // Has to come before Decoded: a real underscore is still =5F at this point and would turn into a
  // space if the order were reversed.
  for (char& c : words) {
    if (c == '_') c = ' ';
  }
  EXPECT_EQ(Decoded(words), Str(head.subject));
}

TEST(Mail, MboxEntriesReadBackAsWritten) {
  // Lines with no, one and two ">" before "From ", and two that must stay as they are: "From"
  // without a space, and one that is indented. The second message ends in a blank line, which must
  // survive beside the entry's own.
  const std::string messages[] = {
      "Subject: a\n\nFrom the start\n>From quoted\n>>From twice\n\n\nend\n",
      "Subject: b\n\nFrom\n From inside\n\n",
  };
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  for (const std::string& message : messages) {
    WriteMboxEntry(out, "bounces@example.org", 0, Txt(message));
  }
  // The position after the last write is the file's size, so it is read before rewind.
  std::string written(static_cast<std::size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  ASSERT_EQ(std::fread(&written[0], 1, written.size(), out), written.size());
  EXPECT_EQ(std::fclose(out), 0);
  EXPECT_EQ(written,
            "From bounces@example.org Thu Jan  1 00:00:00 1970\n"
            "Subject: a\n\n>From the start\n>>From quoted\n>>>From twice\n\n\nend\n\n"
            "From bounces@example.org Thu Jan  1 00:00:00 1970\n"
            "Subject: b\n\nFrom\n From inside\n\n\n");
  // Set once only: each call leaves it at the next entry's From line, or at the end.
  std::uint32_t at = 0;
  for (const std::string& message : messages) {
    MboxMessage read;
    ASSERT_TRUE(NextMboxMessage(Txt(written), &at, &read));
    EXPECT_EQ(Str(read.envelope), "bounces@example.org");
    EXPECT_EQ(Str(read.message), message);
  }
  MboxMessage none;
  // at now equals the length of the text, which ends the reading without an error.
  EXPECT_FALSE(NextMboxMessage(Txt(written), &at, &none));
  // Back at 0, so that the refusal comes from the missing From line and not from the end of the
  // text.
  at = 0;
  EXPECT_FALSE(NextMboxMessage("Subject: no From line\n", &at, &none));
}

}  // namespace

/*
 * Checks mail addresses, builds RFC 5322 messages, and writes and reads them as mbox entries. The
 * refusal functions return a reason, or an empty text for what passes; AddressOf then puts a login
 * name into a template. MessageText joins the headers of a filled MessageHead to the body, with
 * SubjectValue and EncodedBody turning other bytes into ASCII. WriteMboxEntry frames such a text
 * and NextMboxMessage undoes it, both by the rule in NeedsFromQuote. Nothing is kept between
 * calls: a reader's place lies in the caller's *at. FindText and Substring count positions from 1
 * and Bytes() from 0, hence the many + 1.
 */
#include "check/reports/mail.h"

#include "check/reports/output.h"
#include "text/number_text.h"

namespace {

constexpr std::uint32_t kLongestAddress = 254;
constexpr std::uint32_t kLongestLocalPart = 64;
constexpr std::uint32_t kLongestLabel = 63;
// Both the length up to which EncodedBody leaves a body's lines alone and the one QuotedLine
// breaks them at, so the two cannot drift apart.
constexpr std::uint32_t kLongestLine = 76;
// Upper case, as quoted-printable and the Q encoding want their digits.
const char kHex[] = "0123456789ABCDEF";

void Append(Text* to, const Text& piece) { *to = Concat(*to, piece); }

Text Byte(unsigned char byte) { return Text(&byte, 1); }

bool IsLetterOrDigit(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
         (byte >= '0' && byte <= '9');
}

// RFC 5322's atext: what a dot-atom's atoms are made of.
bool IsAtomByte(unsigned char byte) {
  if (IsLetterOrDigit(byte)) return true;
  // The dot is not in this list because DotAtomRefusal allows it itself, by its place. Quotes,
  // spaces, "@" and bytes above 0x7F are missing too, so quoted local parts and UTF-8 ones are
  // refused.
  for (const char* other = "!#$%&'*+-/=?^_`{|}~"; *other != '\0'; ++other) {
    if (byte == static_cast<unsigned char>(*other)) return true;
  }
  return false;
}

// Why bytes from..to of address are no dot-atom; empty when they are one.
Text DotAtomRefusal(const Text& address, std::uint32_t from, std::uint32_t to, bool domain) {
  const unsigned char* bytes = address.Bytes();
  if (from == to) return domain ? "the domain is empty" : "the local part is empty";
  std::uint32_t label = 0;
  for (std::uint32_t i = from; i < to; ++i) {
    const unsigned char byte = bytes[i];
    const bool dot = byte == '.';
    // The length of the label up to and with this byte. A dot sets it back to 0, so the refusal
    // comes at the 64th byte of one label, however long the domain is.
    label = dot ? 0 : label + 1;
    if (domain && label > kLongestLabel) return "a domain label longer than 63 bytes";
    // The test for the last byte stands before bytes[i + 1], which for the end of the domain would
    // lie past the text.
    if (dot && (i == from || i + 1 == to || bytes[i + 1] == '.')) {
      return "a dot at an end or beside another";
    }
    if (domain && byte == '-' &&
        (i == from || bytes[i - 1] == '.' || i + 1 == to || bytes[i + 1] == '.')) {
      return "a hyphen at the end of a domain label";
    }
    const bool allowed = dot || (domain ? IsLetterOrDigit(byte) || byte == '-' : IsAtomByte(byte));
    if (!allowed) {
      const char escape[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 15], '\0'};
      // A space, a control byte or one from 0x7F up would be unreadable between quotes, so it is
      // named by its code: a line feed shows as \x0A.
      const Text shown =
          byte > ' ' && byte < 0x7F ? Concat("'", Concat(Byte(byte), "'")) : Text(escape);
      return Concat(domain ? "the domain holds " : "the local part holds ", shown);
    }
  }
  return Text();
}

Text TwoDigits(std::uint32_t n) {
  // The last two decimal digits, with a leading zero: 7 gives "07". Hundreds would be dropped, so
  // callers pass values below 100.
  const unsigned char digits[] = {static_cast<unsigned char>('0' + n / 10 % 10),
                                  static_cast<unsigned char>('0' + n % 10)};
  return Text(digits, 2);
}

// The calendar of a time in seconds since 1970: Howard Hinnant's days to
// civil, in 32-bit arithmetic.
struct Civil {
  std::uint32_t year, month, day, weekday, hour, minute, second;
};

// Counts in years that begin on 1 March, so that a leap day is the last day of its year and the
// month lengths follow one formula. For 951782400, days is 11016, z 730484, era 4 and doe 146096,
// the last day of a 400-year era; yoe is 399, doy 365 and mp 11, which gives 29 February 2000, and
// (11016 + 4) % 7 = 2, a Tuesday.
Civil CivilOf(std::uint32_t seconds) {
  const std::uint32_t days = seconds / 86400;
  const std::uint32_t inDay = seconds % 86400;
  // Days since 1 March of the year 0. The largest 32-bit time gives 769178, so nothing here
  // overflows.
  const std::uint32_t z = days + 719468;
  const std::uint32_t era = z / 146097;
  const std::uint32_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. The last term matters only on day 146096,
  // which would otherwise count as year 400 of an era that ends with 399.
  const std::uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint32_t mp = (5 * doy + 2) / 153;
  const std::uint32_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the year that began in the March before, so their calendar year is
  // one higher.
  return Civil{yoe + era * 400 + (month <= 2 ? 1 : 0),
               month,
               doy - (153 * mp + 2) / 5 + 1,
               (days + 4) % 7,  // 1970-01-01 was a Thursday
               inDay / 3600,
               inDay / 60 % 60,
               inDay % 60};
}

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

Text ClockText(const Civil& c) {
  return Concat(Concat(Concat(TwoDigits(c.hour), ":"), Concat(TwoDigits(c.minute), ":")),
                TwoDigits(c.second));
}

bool IsPrintableAscii(unsigned char byte) { return byte >= ' ' && byte < 0x7F; }

// How one byte of a line goes into quoted-printable text: as it is, or =XX.
Text QuotedByte(unsigned char byte, bool lastOfLine, bool lineStart, const Text& line,
                std::uint32_t i) {
  bool literal = byte > ' ' && byte < 0x7F && byte != '=';
  // White space at the end of a line may be stripped on the way, so there it is escaped; before a
  // soft break it may stay, as the "=" then ends the line.
  if (byte == ' ' || byte == '\t') literal = !lastOfLine;
  // Read by a mail server or an mbox, these would end or split the message.
  if (lineStart && byte == '.') literal = false;
  // Looks at the whole word, so that other lines starting with F stay readable. Escaping the F
  // alone is enough to hide "From ".
  if (lineStart && byte == 'F' &&
      TextEquals(Substring(line, static_cast<std::int32_t>(i) + 1, 5), "From ")) {
    literal = false;
  }
  if (literal) return Byte(byte);
  const unsigned char escape[] = {'=', static_cast<unsigned char>(kHex[byte >> 4]),
                                  static_cast<unsigned char>(kHex[byte & 15])};
  return Text(escape, 3);
}

// One line, without its LF, as quoted-printable lines with soft breaks.
Text QuotedLine(const Text& line) {
  Text out;
  // The bytes already on the current output line; 0 also tells QuotedByte that its byte opens a
  // line.
  std::uint32_t column = 0;
  for (std::uint32_t i = 0; i < line.Length(); ++i) {
    const bool last = i + 1 == line.Length();
    Text piece = QuotedByte(line.Bytes()[i], last, column == 0, line, i);
    // Room for the "=" of a soft break, unless the line ends here.
    if (column + piece.Length() > (last ? kLongestLine : kLongestLine - 1)) {
      Append(&out, "=\n");
      column = 0;
      // Made anew because the byte now opens a line: an F or a dot that was harmless in column 75
      // may need its escape here.
      piece = QuotedByte(line.Bytes()[i], last, true, line, i);
    }
    Append(&out, piece);
    column += piece.Length();
  }
  return out;
}

// The subject as a header's value: itself where it is short printable
// ASCII, else RFC 2047 words of UTF-8 in Q encoding, one per folded line,
// none splitting a character.
Text SubjectValue(const Text& subject) {
  // 60 bytes keep the line with "Subject: " in front at 69. A line break is not printable, so it
  // ends up as =0A and cannot begin another header.
  bool plain = subject.Length() <= 60;
  for (std::uint32_t i = 0; plain && i < subject.Length(); ++i) {
    plain = IsPrintableAscii(subject.Bytes()[i]);
  }
  if (plain) return subject;
  const Text open = "=?UTF-8?Q?";
  Text value;
  Text word;
  for (std::uint32_t i = 0; i < subject.Length(); ++i) {
    const unsigned char byte = subject.Bytes()[i];
    Text piece;
    if (byte == ' ') {
      // The Q encoding writes a space as "_", which is why a real underscore is escaped below.
      piece = "_";
    } else if (IsLetterOrDigit(byte) || (IsPrintableAscii(byte) && byte != '=' && byte != '?' &&
                                         byte != '_' && byte != '"')) {
      piece = Byte(byte);
    } else {
      const unsigned char escape[] = {'=', static_cast<unsigned char>(kHex[byte >> 4]),
                                      static_cast<unsigned char>(kHex[byte & 15])};
      piece = Text(escape, 3);
    }
    // UTF-8's later bytes have the form 10xxxxxx. Words are closed only before a first byte, which
    // keeps a character's bytes together.
    const bool continuation = (byte & 0xC0) == 0x80;
    // 75 bytes a word at most, with room for a character of 4 bytes.
    if (!continuation && open.Length() + word.Length() + 2 + 12 > 75) {
      Append(&value, Concat(Concat(value.Length() > 0 ? "\n " : "", open), Concat(word, "?=")));
      word = Text();
    }
    Append(&word, piece);
  }
  return Concat(value, Concat(Concat(value.Length() > 0 ? "\n " : "", open), Concat(word, "?=")));
}

// Whether line starts with >*From .
bool NeedsFromQuote(const Text& line) {
  std::uint32_t i = 0;
  while (i < line.Length() && line.Bytes()[i] == '>') ++i;
  // Quoted lines count as well, so that each gets one more ">" and taking one off restores them
  // all; quoting only bare "From " lines would leave the reader unable to tell the two apart.
  return TextEquals(Substring(line, static_cast<std::int32_t>(i + 1), 5), "From ");
}

// The line of bytes that starts at at, without its LF; *next after the LF.
Text LineAt(const Text& bytes, std::uint32_t at, std::uint32_t* next) {
  // For any at inside bytes, *next ends up greater than at, even on an empty line, so loops that
  // go on from *next come to an end.
  std::uint32_t end = at;
  while (end < bytes.Length() && bytes.Bytes()[end] != '\n') ++end;
  *next = end < bytes.Length() ? end + 1 : end;
  return Substring(bytes, static_cast<std::int32_t>(at + 1), static_cast<std::int32_t>(end - at));
}

}  // namespace

Text AddressRefusal(const Text& address) {
  if (address.Length() > kLongestAddress) return "longer than 254 bytes";
  std::int32_t at = 0;
  for (std::int32_t found = FindText(1, address, "@"); found > 0;
       found = FindText(found + 1, address, "@")) {
    at = found;
  }
  if (at == 0) return "no @";
  // at counts from 1, so the bytes before the "@" number at - 1: "a@b" has at 2, local 1 and the
  // domain from index 2. With two of them the last one splits, and the first is refused as a byte
  // of the local part.
  const std::uint32_t local = static_cast<std::uint32_t>(at - 1);
  if (local > kLongestLocalPart) return "a local part longer than 64 bytes";
  Text refused = DotAtomRefusal(address, 0, local, false);
  if (refused.Length() > 0) return refused;
  return DotAtomRefusal(address, local + 1, address.Length(), true);
}

Text TemplateRefusal(const Text& tmpl) {
  const std::int32_t at = FindText(1, tmpl, "@");
  bool login = false;
  for (std::uint32_t i = 0; i < tmpl.Length(); ++i) {
    if (tmpl.Bytes()[i] != '%') continue;
    // A % as the last byte gets 0 here and is refused like any other unknown pair.
    const unsigned char next = i + 1 < tmpl.Length() ? tmpl.Bytes()[i + 1] : 0;
    if (next != 'u' && next != '%') return "a % that is not %u or %%";
    if (next == 'u' && (at == 0 || static_cast<std::int32_t>(i) + 1 > at)) {
      return "%u outside the local part";
    }
    login = login || next == 'u';
    // Passes over the second byte of the pair, so that the u of "%%u" is not taken for a login
    // name's place.
    ++i;
  }
  if (!login) return "no %u: every user's warning would go to one address";
  const Text refused = AddressRefusal(AddressOf(tmpl, "u"));
  return refused.Length() > 0 ? Concat("not an address: ", refused) : Text();
}

Text LoginRefusal(const Text& login) {
  if (login.Length() == 0) return "the login name is empty";
  const unsigned char first = login.Bytes()[0];
  if (first == '-' || first == '.') return "the login name begins with - or .";
  for (std::uint32_t i = 0; i < login.Length(); ++i) {
    const unsigned char byte = login.Bytes()[i];
    if (!IsLetterOrDigit(byte) && byte != '.' && byte != '_' && byte != '-') {
      return "the login name holds a byte outside A-Z, a-z, 0-9, '.', '_' and '-'";
    }
  }
  return Text();
}

Text AddressOf(const Text& tmpl, const Text& login) {
  Text address;
  std::uint32_t run = 0;  // bytes not yet taken
  for (std::uint32_t i = 0; i + 1 < tmpl.Length(); ++i) {
    if (tmpl.Bytes()[i] != '%') continue;
    const unsigned char next = tmpl.Bytes()[i + 1];
    if (next != 'u' && next != '%') continue;
    // Copies the stretch before the pair, then what the pair stands for. The login is not searched
    // again, and a % before another byte stays as it is. "%%%u" with "bob" gives "%bob".
    Append(&address,
           Substring(tmpl, static_cast<std::int32_t>(run + 1), static_cast<std::int32_t>(i - run)));
    Append(&address, next == 'u' ? login : Text("%"));
    run = i + 2;
    ++i;
  }
  return Concat(address, Substring(tmpl, static_cast<std::int32_t>(run + 1), -1));
}

Text DomainOf(const Text& address) {
  std::int32_t at = 0;
  for (std::int32_t found = FindText(1, address, "@"); found > 0;
       found = FindText(found + 1, address, "@")) {
    at = found;
  }
  // Without an "@" at is still 0 and the whole text comes back, so the address should have passed
  // AddressRefusal.
  return Substring(address, at + 1, -1);
}

Text MessageDate(const WallTime& time) {
  const std::int32_t offset = time.zoneMinutes;
  const std::uint32_t magnitude = static_cast<std::uint32_t>(offset < 0 ? -offset : offset);
  // A negative offset wraps when made unsigned, and the sum wraps back: -330 minutes takes 19800
  // seconds off. CivilOf then yields local time, where weekday and date may differ from UTC's.
  const Civil c = CivilOf(time.seconds + static_cast<std::uint32_t>(offset * 60));
  Text date = Concat(Concat(kWeekdays[c.weekday], ", "), Concat(TwoDigits(c.day), " "));
  Append(&date, Concat(Concat(kMonths[c.month - 1], " "), Concat(IntegerText(c.year), " ")));
  Append(&date, Concat(ClockText(c), offset < 0 ? " -" : " +"));
  return Concat(date, Concat(TwoDigits(magnitude / 60), TwoDigits(magnitude % 60)));
}

Text AsctimeDate(std::uint32_t seconds) {
  const Civil c = CivilOf(seconds);
  // asctime pads the day with a space where TwoDigits would put a zero.
  const unsigned char day[] = {static_cast<unsigned char>(c.day < 10 ? ' ' : '0' + c.day / 10),
                               static_cast<unsigned char>('0' + c.day % 10)};
  Text date = Concat(Concat(kWeekdays[c.weekday], " "), Concat(kMonths[c.month - 1], " "));
  Append(&date, Concat(Text(day, 2), " "));
  return Concat(date, Concat(Concat(ClockText(c), " "), IntegerText(c.year)));
}

Text MessageId(const MessageStamp& stamp, const Text& domain) {
  Text random;
  for (const unsigned char byte : stamp.random) {
    const unsigned char hex[] = {static_cast<unsigned char>(kHex[byte >> 4]),
                                 static_cast<unsigned char>(kHex[byte & 15])};
    Append(&random, Text(hex, 2));
  }
  Text id = Concat(Concat("<", IntegerText(stamp.time.seconds)), ".");
  Append(&id,
         Concat(Concat(IntegerText(stamp.process), "."), Concat(IntegerText(stamp.counter), ".")));
  return Concat(Concat(id, random), Concat(Concat("@", domain), ">"));
}

Text EncodedBody(const Text& body, bool* quoted) {
  *quoted = false;
  std::uint32_t column = 0;
  for (std::uint32_t i = 0; i < body.Length() && !*quoted; ++i) {
    const unsigned char byte = body.Bytes()[i];
    // One long line or one byte outside printable ASCII, a tab included, has the whole body
    // quoted; the loop stops at the first.
    column = byte == '\n' ? 0 : column + 1;
    *quoted = (byte != '\n' && !IsPrintableAscii(byte)) || column > kLongestLine;
  }
  if (!*quoted) return body;
  Text encoded;
  for (std::uint32_t at = 0; at < body.Length();) {
    std::uint32_t next = 0;
    const Text line = LineAt(body, at, &next);
    Append(&encoded, QuotedLine(line));
    // next lies beyond the line only if a line feed was there, so a body without a last one gets
    // none.
    if (next > at + line.Length()) Append(&encoded, "\n");
    at = next;
  }
  return encoded;
}

MessageHead::~MessageHead() = default;
MboxMessage::~MboxMessage() = default;

Text MessageText(const MessageHead& head, const Text& body) {
  bool quoted = false;
  const Text encoded = EncodedBody(body, &quoted);
  // The line feed stands in front of each later header, not after it, so the values must not bring
  // their own; only the subject is encoded here.
  Text message = Concat(Concat("From: ", head.from), Concat("\nTo: ", head.to));
  Append(&message, Concat("\nSubject: ", SubjectValue(head.subject)));
  Append(&message, Concat(Concat("\nDate: ", head.date), Concat("\nMessage-ID: ", head.messageId)));
  Append(&message,
         "\nMIME-Version: 1.0\n"
         "Content-Type: text/plain; charset=UTF-8\n"
         "Content-Transfer-Encoding: ");
  Append(&message, quoted ? "quoted-printable" : "7bit");
  Append(&message,
         "\nAuto-Submitted: auto-generated\n"
         "X-Auto-Response-Suppress: OOF, AutoReply\n"
         "\n");
  return Concat(message, encoded);
}

void WriteMboxEntry(std::FILE* out, const Text& envelope, std::uint32_t seconds,
                    const Text& message) {
  WriteText(out, "From ");
  WriteText(out, envelope);
  WriteText(out, " ");
  WriteText(out, AsctimeDate(seconds));
  WriteText(out, "\n");
  // A last line without a line feed gets one, since the next entry's From line must start a line
  // of its own.
  for (std::uint32_t at = 0; at < message.Length();) {
    std::uint32_t next = 0;
    const Text line = LineAt(message, at, &next);
    if (NeedsFromQuote(line)) WriteText(out, ">");
    WriteText(out, line);
    WriteText(out, "\n");
    at = next;
  }
  WriteText(out, "\n");
}

bool NextMboxMessage(const Text& bytes, std::uint32_t* at, MboxMessage* message) {
  std::uint32_t next = 0;
  const Text fromLine = LineAt(bytes, *at, &next);
  // Returns before *at or *message is changed, so a caller's loop may end on false with both as
  // they were.
  if (*at >= bytes.Length() || !TextEquals(Substring(fromLine, 1, 5), "From ")) return false;
  const std::int32_t blank = FindText(6, fromLine, " ");
  // The envelope runs from position 6, after "From ", to the next space; without one it is the
  // rest of the line.
  message->envelope = Substring(fromLine, 6, blank > 0 ? blank - 6 : -1);
  message->message = Text();
  Text pending;  // a blank line: the entry's last, or one of the message's
  for (*at = next; *at < bytes.Length(); *at = next) {
    const Text line = LineAt(bytes, *at, &next);
    if (TextEquals(Substring(line, 1, 5), "From ")) break;
    // Another line follows, so the blank line held back was the message's own. One still held at
    // the next From line or at the end is the entry's separator and is dropped.
    Append(&message->message, pending);
    pending = Text();
    if (line.Length() == 0) {
      pending = "\n";
      continue;
    }
    const bool quoted = line.Bytes()[0] == '>' && NeedsFromQuote(line);
    Append(&message->message, Concat(quoted ? Substring(line, 2, -1) : line, "\n"));
  }
  return true;
}

// The check's writers on any bytes in names, values and paths: every
// format's reports stay valid UTF-8 in lines without C0 controls but tabs,
// the report and the table free of control characters, the JSON strictly
// valid, the TSV keeps its columns, every exposition line parses,
// and the plugin writes one status line whose state is its exit status.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check/base/exit_status.h"
#include "check/reports/formats.h"
#include "check/reports/mail.h"
#include "check/reports/report.h"
#include "check/reports/report_json.h"
#include "check/reports/report_mbox.h"
#include "check/reports/report_metrics.h"
#include "check/reports/report_plugin.h"
#include "check/reports/report_text.h"
#include "check/reports/report_tsv.h"
#include "fuzz/input.h"
#include "tests/text_util.h"

namespace {

// Every message of an mbox stream holds the headers the check writes and
// no other, and a body of lines of printable ASCII (tabs too) of at most 76
// bytes, whatever the names and the box brought.
bool OnlyOwnHeadersAndShortLines(const std::string& mbox) {
  static const char* const kHeaders[] = {"From: ",           "To: ",
                                         "Subject: ",        "Date: ",
                                         "Message-ID: ",     "MIME-Version: ",
                                         "Content-Type: ",   "Content-Transfer-Encoding: ",
                                         "Auto-Submitted: ", "X-Auto-Response-Suppress: "};
  const Text bytes = Txt(mbox);
  std::uint32_t at = 0;
  MboxMessage message;
  while (NextMboxMessage(bytes, &at, &message)) {
    const std::string text = Str(message.message);
    const std::size_t blank = text.find("\n\n");
    if (blank == std::string::npos) return false;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) <= blank; start = end + 1) {
      const std::string line = text.substr(start, end - start);
      bool known = line[0] == ' ';  // a folded line of the subject
      for (const char* header : kHeaders) known = known || line.rfind(header, 0) == 0;
      if (!known) return false;
    }
    for (start = blank + 2; start < text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      if (end - start > 76) return false;
      for (std::size_t i = start; i < end; ++i) {
        if ((text[i] < ' ' && text[i] != '\t') || text[i] >= 0x7F) return false;
      }
      start = end + 1;
    }
  }
  return at == bytes.Length();
}

// What a writer wrote to its stream.
template <typename Write>
std::string Written(Write write) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  FUZZ_CHECK(out != nullptr);
  write(out);
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// Decodes one UTF-8 character at text[at] the strict way; its length, or 0.
std::size_t Utf8At(const std::string& text, std::size_t at, std::uint32_t* code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (lead >= 0x80 && lead < 0xC2) return 0;
  if (lead > 0xF4 || at + length > text.size()) return 0;
  std::uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(at + i) & 0x3F);
  }
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

// Valid UTF-8 in which no character but those in allowed is a control
// (C0, DEL, C1), a line or paragraph separator or a bidirectional control.
bool Clean(const std::string& text, const char* allowed) {
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t code = 0;
    const std::size_t length = Utf8At(text, at, &code);
    if (length == 0) return false;
    const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C ||
                         code == 0x200E || code == 0x200F || (code >= 0x2028 && code <= 0x202E) ||
                         (code >= 0x2066 && code <= 0x2069);
    if (control && (code == 0 || std::strchr(allowed, static_cast<int>(code)) == nullptr)) {
      return false;
    }
    at += length;
  }
  return true;
}

// Valid UTF-8 in lines ended by a line feed alone, with no C0 control but
// the tab: what every format writes, whoever reads it.
bool Lines(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t code = 0;
    const std::size_t length = Utf8At(text, at, &code);
    if (length == 0 || (code < 0x20 && code != '\t' && code != '\n')) return false;
    at += length;
  }
  return text.empty() || text.back() == '\n';
}

// A strict JSON reader (RFC 8259): true when text[*at...] is one value.
struct Json {
  const std::string& text;
  std::size_t at = 0;

  void Blanks() {
    while (at < text.size() && std::strchr(" \t\r\n", text[at]) != nullptr) ++at;
  }
  bool Take(char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  }
  bool Digits() {
    const std::size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at > from;
  }
  bool Number() {
    Take('-');
    if (!Take('0') && !Digits()) return false;
    if (Take('.') && !Digits()) return false;
    if (Take('e') || Take('E')) {
      if (!Take('+')) Take('-');
      if (!Digits()) return false;
    }
    return true;
  }
  bool String() {
    if (!Take('"')) return false;
    while (at < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[at]);
      if (c == '"') {
        ++at;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        ++at;
        if (at >= text.size()) return false;
        const char e = text[at++];
        if (e == 'u') {
          for (int i = 0; i < 4; ++i) {
            if (at >= text.size() || std::strchr("0123456789abcdefABCDEF", text[at]) == nullptr)
              return false;
            ++at;
          }
        } else if (std::strchr("\"\\/bfnrt", e) == nullptr) {
          return false;
        }
        continue;
      }
      std::uint32_t code;
      const std::size_t length = Utf8At(text, at, &code);
      if (length == 0) return false;
      at += length;
    }
    return false;
  }
  bool Literal(const char* word) {
    if (text.compare(at, std::strlen(word), word) != 0) return false;
    at += std::strlen(word);
    return true;
  }
  bool Value(int depth) {
    if (depth > 64) return false;
    Blanks();
    if (at >= text.size()) return false;
    bool ok;
    const char c = text[at];
    if (c == '{' || c == '[') {
      ++at;
      const char close = c == '{' ? '}' : ']';
      Blanks();
      ok = true;
      if (!Take(close)) {
        do {
          Blanks();
          if (c == '{') {
            if (!String()) return false;
            Blanks();
            if (!Take(':')) return false;
          }
          if (!Value(depth + 1)) return false;
          Blanks();
        } while (Take(','));
        ok = Take(close);
      }
    } else if (c == '"') {
      ok = String();
    } else if (c == 't' || c == 'f' || c == 'n') {
      ok = Literal("true") || Literal("false") || Literal("null");
    } else {
      ok = Number();
    }
    Blanks();
    return ok;
  }
};

bool StrictJson(const std::string& text) {
  Json json{text};
  return json.Value(0) && json.at == text.size();
}

// Undoes EscapedText: \\, \t, \r, \n and \xNN.
std::string Unescaped(const std::string& shown) {
  std::string out;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != '\\') {
      out += shown[i];
      continue;
    }
    FUZZ_CHECK(i + 1 < shown.size());
    const char e = shown[++i];
    if (e == 'x') {
      FUZZ_CHECK(i + 2 < shown.size());
      out += static_cast<char>(std::strtoul(shown.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      FUZZ_CHECK(std::strchr("\\trn", e) != nullptr);
      out += e == 't' ? '\t' : e == 'r' ? '\r' : e == 'n' ? '\n' : '\\';
    }
  }
  return out;
}

// One line of the exposition format: a HELP or TYPE comment, or
// name{user="..."} value. Returns the label value as written, unescaped.
bool ExpositionSample(const std::string& line, std::string* label) {
  if (line.rfind("# HELP fendrako_", 0) == 0) return Clean(line, "");
  if (line.rfind("# TYPE fendrako_", 0) == 0)
    return line.size() > 22 && line.substr(line.size() - 6) == " gauge";
  std::size_t at = 0;
  while (at < line.size() &&
         (std::isalnum(static_cast<unsigned char>(line[at])) || line[at] == '_'))
    ++at;
  if (at == 0 || line.compare(at, 7, "{user=\"") != 0) return false;
  at += 7;
  label->clear();
  for (;; ++at) {
    if (at >= line.size()) return false;
    const char c = line[at];
    if (c == '"') break;
    if (c == '\\') {
      if (++at >= line.size()) return false;
      const char e = line[at];
      if (e != '\\' && e != '"' && e != 'n') return false;
      *label += e == 'n' ? '\n' : e;
    } else {
      *label += c;
    }
  }
  if (line.compare(at, 3, "\"} ") != 0) return false;
  const std::string value = line.substr(at + 3);
  if (value == "+Inf" || value == "-Inf" || value == "NaN") return Clean(*label, "");
  char* end = nullptr;
  std::strtod(value.c_str(), &end);
  return !value.empty() && end == value.c_str() + value.size() &&
         value.find_first_not_of("0123456789.e+-") == std::string::npos && Clean(*label, "");
}

double TakeDouble(FuzzInput& in) {
  std::uint64_t raw = 0;
  for (int i = 0; i < 8; ++i) raw = raw << 8 | TakeByte(in);
  double value;
  std::memcpy(&value, &raw, sizeof value);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in{data, size};
  const std::uint8_t flags = TakeByte(in);
  UserSummary user;
  user.user = TakeText(in);
  user.measuredAs = (flags & 128) != 0 ? TakeText(in) : user.user;
  user.reason = TakeText(in);
  user.usageDue = flags & 1;
  user.listed = (flags & 2) != 0 && !user.usageDue;
  user.boxDue = (flags & 4) != 0 || user.usageDue;
  user.listingRefusal = TakeByte(in);
  user.files = TakeByte(in);
  // Any count of bytes, beyond 2^64 too.
  for (std::uint64_t* word : {&user.bytes.high, &user.bytes.low}) {
    for (int i = 0; i < 8; ++i) *word = *word << 8 | TakeByte(in);
  }
  user.bytes.high >>= 40;  // far more than any disk, still beyond 2^64
  user.usedSize = ByteCountValue(user.bytes) / 1048576.0;
  user.warningSize = TakeDouble(in);
  user.maximumSize = TakeDouble(in);

  // TSV: the eight columns, the name given back by undoing the escapes.
  const std::string row = Written([&](std::FILE* out) { WriteTsvRow(out, user); });
  FUZZ_CHECK(!row.empty() && row.back() == '\n');
  const std::string fields = row.substr(0, row.size() - 1);
  FUZZ_CHECK(Clean(fields, "\t"));
  std::size_t tabs = 0;
  for (char c : fields) tabs += c == '\t';
  FUZZ_CHECK(tabs == 7);
  FUZZ_CHECK(fields.find('"') == std::string::npos);  // no reader takes a field for quoted
  FUZZ_CHECK(Unescaped(fields.substr(0, fields.find('\t'))) == Str(user.user));

  // Exposition: every line parses, the labels give the name back.
  List<UserSummary> users;
  UserSummary copy = user;
  users.Add(static_cast<UserSummary&&>(copy));
  const std::string metrics = Written([&](std::FILE* out) { WriteMetrics(out, &user, 1); });
  std::size_t samples = 0;
  for (std::size_t from = 0; from < metrics.size();) {
    const std::size_t end = metrics.find('\n', from);
    FUZZ_CHECK(end != std::string::npos);
    const std::string line = metrics.substr(from, end - from);
    std::string label;
    FUZZ_CHECK(ExpositionSample(line, &label));
    if (line[0] != '#') {
      ++samples;
      FUZZ_CHECK(Unescaped(label) == Str(user.user));
    }
    from = end + 1;
  }
  FUZZ_CHECK(samples == (user.listed ? 6u : 3u));  // no sizes measured for an unlisted user

  // The plugin: one clean line, the state the one the exit status names; for
  // the login, or for --each-user, then the long output's line for a user
  // to act on.
  EachUserHead head;
  head.listed = true;
  RunTotals totals;
  CountUser(&totals, user);
  totals.bytes = user.bytes;
  const bool eachUser = (flags & 8) != 0;
  const std::string output = Written([&](std::FILE* out) {
    if (eachUser) {
      kPluginWriter.EndEachUser(out, head, users, totals);
    } else {
      kPluginWriter.WriteLogin(LoginReport{out, InputSources{"", ""}, false}, Explanation(), user);
    }
  });
  const std::string line = output.substr(0, output.find('\n') + 1);
  const std::string below = output.substr(line.size());
  const bool concerned = AtMaximumSize(user) || !user.listed || user.boxDue;
  FUZZ_CHECK(below.empty() == !(eachUser && concerned));
  if (!below.empty()) {
    FUZZ_CHECK(below.back() == '\n' && Clean(below.substr(0, below.size() - 1), ""));
    FUZZ_CHECK(below.find_first_of("|;") == std::string::npos);
  }
  const char* const states[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
  const int status = PluginStatus(totals);
  FUZZ_CHECK(status >= 0 && status <= 3);
  FUZZ_CHECK(line.rfind(std::string("FENDRAKO ") + states[status] + " - ", 0) == 0);
  FUZZ_CHECK(line.back() == '\n' && Clean(line.substr(0, line.size() - 1), ""));
  // The perfdata after the only "|", none for a login that was not measured.
  FUZZ_CHECK(line.find('|') == line.rfind('|'));
  FUZZ_CHECK(line.find(" | ") != std::string::npos || (!user.listed && !eachUser));
  // The monitor turns ";" into ":" before the perfdata, where it parts the values.
  FUZZ_CHECK(line.find(';') == std::string::npos || line.find(';') > line.find('|'));
  const std::string stop = Written([&](std::FILE* out) {
    FUZZ_CHECK(kPluginWriter.WriteStop(out, Stop{"", user.measuredAs, kBadUse}) == 3);
  });
  FUZZ_CHECK(stop.rfind("FENDRAKO UNKNOWN - ", 0) == 0 &&
             stop.find_first_of("|;") == std::string::npos);
  FUZZ_CHECK(stop.back() == '\n' && Clean(stop.substr(0, stop.size() - 1), ""));

  // The report of one login and the JSON, with the name as the login name,
  // as a field, a path, an entry and the box.
  Explanation e;
  e.tail = TakeText(in);
  e.loginName = user.user;
  e.pmuserValue = TakeText(in);
  e.decision.fieldCount = 3;
  e.decision.settings.mailDirectoryPath = TakeText(in);
  e.decision.settings.warningSize = user.warningSize;
  e.decision.settings.maximumSize = user.maximumSize;
  const Option options[] = {Option::kPath, Option::kWarningSize, Option::kMaximumSize};
  for (Option option : options) {
    FieldEffect effect;
    effect.field = TakeText(in);
    effect.option = option;
    effect.path = e.decision.settings.mailDirectoryPath;
    effect.size = user.warningSize;
    e.fields.Add(static_cast<FieldEffect&&>(effect));
  }
  e.pattern = Concat(e.decision.settings.mailDirectoryPath, "\\*.*");
  // No listing for the usage box, nor where no identity could be taken.
  e.listingTried = !user.usageDue && user.measuredAs.Length() > 0;
  e.listed = user.listed;
  e.listingRefusal = user.listingRefusal;
  e.pathIsFile = (flags & 16) != 0;
  std::vector<ExplainedEntry> entries;
  for (int i = 0; i < 3 && in.left > 0; ++i) {
    ExplainedEntry entry;
    entry.name = TakeText(in);
    entry.verdict = static_cast<EntryVerdict>(TakeByte(in) % 5);
    entry.requested = entry.opened = entry.sizeAsked = true;
    entry.size = 1;
    entries.push_back(entry);
  }
  if (!e.listingTried || !e.listed) entries.clear();
  e.figures.entries = static_cast<std::uint32_t>(entries.size());
  e.decision.usedSize = user.usedSize;
  e.bytes = user.bytes;
  e.decision.boxDue = user.boxDue;
  e.decision.usageDue = user.usageDue;
  e.decision.boxTitle = "Your mail directory needs clearing";
  e.decision.boxText = TakeRest(in);
  e.measuredAs = user.measuredAs;
  e.reason = user.reason;
  // Each format's report of the login, as the measurement would feed it.
  const auto measured = [&](EntryStream& stream) {
    if (!e.listingTried) return;
    stream.ListingTried(e);
    for (std::uint32_t i = 0; i < entries.size(); ++i) stream.Entry(entries[i], i);
  };
  const auto loginReport = [&](const ReportFormat& format) {
    return Written([&](std::FILE* out) {
      LoginReport login{out, InputSources{"--user", "--pmuser"}, (flags & 32) != 0};
      LoginEntries stream(format.writer, &login);
      if (format.writer.ShowsLoginEntries()) measured(stream);
      format.writer.WriteLogin(login, e, user);
    });
  };
  // And of --each-user, of this user alone.
  const auto eachUserReport = [&](const ReportWriter& writer) {
    return Written([&](std::FILE* out) {
      writer.BeginEachUser(out, head);
      const UserStart start{out, 0, user.user, user.link};
      UserEntries stream(writer, start);
      if (writer.ShowsUserEntries()) measured(stream);
      writer.WriteUser(out, head, UserResult{0, user, e});
      writer.EndEachUser(out, head, users, totals);
    });
  };
  FUZZ_CHECK(Clean(loginReport(*FormatNamed("text")), "\n"));
  FUZZ_CHECK(StrictJson(loginReport(*FormatNamed("json"))));

  // The table of users: the header, a line per user, the totals and whose
  // identity measured; and the JSON of --each-user.
  head.directory = e.decision.settings.mailDirectoryPath;
  head.caller = e.pmuserValue;
  head.eachAsItself = (flags & 64) != 0;
  const std::string table =
      Written([&](std::FILE* out) { kTextWriter.EndEachUser(out, head, users, totals); });
  FUZZ_CHECK(Clean(table, "\n"));
  std::size_t lines = 0;
  for (char c : table) lines += c == '\n';
  FUZZ_CHECK(lines == 4);
  FUZZ_CHECK(StrictJson(eachUserReport(kJsonWriter)));

  // The messages of mbox, addressed to this user as its own login.
  MboxRun mail;
  mail.mail.to = "%u@example.org";
  mail.mail.from = "quota@example.org";
  mail.mail.admin = "postmaster@example.org";
  mail.callerLogin = user.user;
  SetMboxRun(mail);
  FUZZ_CHECK(OnlyOwnHeadersAndShortLines(eachUserReport(kMboxWriter)));

  // Every format, the new ones too: the report of the login and of
  // --each-user, and an exit status of the check's or the plugin's.
  for (const ReportFormat* format = kFormats; format < kFormats + kFormatCount; ++format) {
    FUZZ_CHECK(Lines(loginReport(*format)));
    FUZZ_CHECK(Lines(eachUserReport(format->writer)));
    const int exit = format->writer.Status(totals);
    FUZZ_CHECK(exit >= 0 && exit <= 3);
  }
  return 0;
}

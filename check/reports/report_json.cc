#include "check/reports/report_json.h"

#include <cmath>

#include "check/reports/hints.h"
#include "check/reports/output.h"
#include "text/utf8.h"

namespace {

// The writes here leave a failure to the stream's error indicator, as
// output.cc's do.

// One character of a JSON string, escaped where JSON wants it.
void PutCharacter(std::FILE* out, std::uint32_t code) {
  static const char kHex[] = "0123456789abcdef";
  if (code == '"' || code == '\\') {
    (void)std::fputc('\\', out);
    (void)std::fputc(static_cast<int>(code), out);
  } else if (code == '\n') {
    WriteText(out, "\\n");
  } else if (code == '\r') {
    WriteText(out, "\\r");
  } else if (code == '\t') {
    WriteText(out, "\\t");
  } else if (code < 0x20) {
    const char escaped[] = {'\\', 'u', '0', '0', kHex[code >> 4], kHex[code & 15], '\0'};
    WriteText(out, escaped);
  } else {
    unsigned char utf8[4];
    (void)std::fwrite(utf8, 1, EncodeUtf8(code, utf8), out);
  }
}

// A JSON string of the text's bytes, read as fendrako's box would show them
// on a desktop: UTF-8 when they are, Windows-1252 otherwise.
void PutString(std::FILE* out, const Text& text) {
  const bool utf8 = IsUtf8(text);
  (void)std::fputc('"', out);
  for (std::uint32_t i = 0; i < text.Length(); ++i) {
    const unsigned char byte = text.Bytes()[i];
    if (utf8 && byte >= 0x80) {
      (void)std::fputc(byte, out);  // within a sequence, which JSON takes as it is
    } else {
      PutCharacter(out, utf8 ? byte : Windows1252CodePoint(byte));
    }
  }
  (void)std::fputc('"', out);
}

void PutStringOrNull(std::FILE* out, const Text& text) {
  if (text.Length() == 0) {
    WriteText(out, "null");
  } else {
    PutString(out, text);
  }
}

// JSON has no infinities and no NaN.
void PutJsonNumber(std::FILE* out, double value) {
  if (std::isfinite(value)) {
    WriteNumber(out, value);
  } else {
    WriteText(out, "null");
  }
}

// "key": as an object's first member.
void PutFirstKey(std::FILE* out, const char* key) {
  (void)std::fputc('"', out);
  WriteText(out, key);
  WriteText(out, "\":");
}

// ,"key": after an earlier member.
void PutKey(std::FILE* out, const char* key) {
  WriteText(out, ",");
  PutFirstKey(out, key);
}

void PutField(std::FILE* out, const FieldEffect& effect) {
  WriteText(out, "{");
  PutFirstKey(out, "field");
  PutString(out, effect.field);
  PutKey(out, "option");
  PutStringOrNull(out, OptionLetter(effect.option));
  PutKey(out, "value");
  if (effect.option == Option::kNone) {
    WriteText(out, "null");
  } else if (effect.option == Option::kPath) {
    PutString(out, effect.path);
  } else {
    PutJsonNumber(out, effect.size);
  }
  WriteText(out, "}");
}

void PutEntry(std::FILE* out, const ExplainedEntry& entry) {
  WriteText(out, "{");
  PutFirstKey(out, "name");
  PutString(out, entry.name);
  PutKey(out, "size");
  WriteInteger(out, entry.size);
  PutKey(out, "counted");
  WriteText(out, ReasonOf(entry) == Reason::kCounted ? "true" : "false");
  PutKey(out, "reason");
  PutStringOrNull(out, ReasonText(entry));
  PutKey(out, "attributes");
  WriteInteger(out, entry.attributes);
  WriteText(out, "}");
}

template <typename Item, typename PutItem>
void PutArray(std::FILE* out, const List<Item>& items, PutItem putItem) {
  WriteText(out, "[");
  for (std::uint32_t i = 0; i < items.Count(); ++i) {
    if (i > 0) WriteText(out, ",");
    putItem(out, items[i]);
  }
  WriteText(out, "]");
}

// The members of one login's object before its entries' elements, without
// the brace: what is known once the listing is tried.
void PutHead(std::FILE* out, const Explanation& e) {
  PutFirstKey(out, "measuredAs");
  PutStringOrNull(out, e.measuredAs);
  PutKey(out, "reason");
  PutStringOrNull(out, e.reason);
  PutKey(out, "tail");
  PutString(out, e.tail);
  PutKey(out, "login");
  PutString(out, e.loginName);
  PutKey(out, "pmuser");
  PutStringOrNull(out, e.pmuserValue);
  PutKey(out, "fieldCount");
  WriteInteger(out, static_cast<std::uint64_t>(e.decision.fieldCount));
  PutKey(out, "usage");
  WriteText(out, e.decision.usageDue ? "true" : "false");
  PutKey(out, "fields");
  PutArray(out, e.fields, PutField);
  PutKey(out, "path");
  PutString(out, e.decision.settings.mailDirectoryPath);
  PutKey(out, "resolved");
  PutStringOrNull(out, e.resolved);
  PutKey(out, "pattern");
  PutStringOrNull(out, e.pattern);
  PutKey(out, "listed");
  WriteText(out, e.listed ? "true" : "false");
  PutKey(out, "listingError");
  PutStringOrNull(out, !e.listingTried || e.listed ? Text() : ErrorName(e.listingRefusal));
  PutKey(out, "entries");
  WriteText(out, "[");
}

void PutEntryAt(std::FILE* out, const ExplainedEntry& entry, std::uint32_t index) {
  if (index > 0) WriteText(out, ",");
  PutEntry(out, entry);
}

// The rest of the members after the entries' elements, without the brace.
void PutRest(std::FILE* out, const Explanation& e, const Text& checkOptionInTail) {
  WriteText(out, "]");
  PutKey(out, "files");
  WriteInteger(out, e.filesCounted);
  PutKey(out, "bytes");
  WriteText(out, ByteCountText(e.bytes));
  PutKey(out, "used");
  PutJsonNumber(out, e.decision.usedSize);
  PutKey(out, "warning");
  PutJsonNumber(out, e.decision.settings.warningSize);
  PutKey(out, "maximum");
  PutJsonNumber(out, e.decision.settings.maximumSize);
  PutKey(out, "box");
  if (e.decision.boxDue) {
    WriteText(out, "{");
    PutFirstKey(out, "title");
    PutString(out, e.decision.boxTitle);
    PutKey(out, "text");
    PutString(out, e.decision.boxText);
    WriteText(out, "}");
  } else {
    WriteText(out, "null");
  }
  PutKey(out, "hints");
  PutArray(out, HintsFor(e, checkOptionInTail), PutString);
}

// The user's members, after a comma but for the first user, up to the
// login's members: {"user":...,"link":...,
void PutUserStart(std::FILE* out, std::uint32_t index, const Text& user, bool link) {
  if (index > 0) WriteText(out, ",");
  WriteText(out, "{");
  PutFirstKey(out, "user");
  PutString(out, user);
  PutKey(out, "link");
  WriteText(out, link ? "true" : "false");
  WriteText(out, ",");
}

}  // namespace

const JsonWriter kJsonWriter{};

void JsonWriter::LoginListingTried(LoginReport* login, const Explanation& e) const {
  WriteText(login->out, "{");
  PutHead(login->out, e);
}

void JsonWriter::LoginEntry(LoginReport* login, const ExplainedEntry& entry,
                            std::uint32_t index) const {
  PutEntryAt(login->out, entry, index);
}

void JsonWriter::WriteLogin(const LoginReport& login, const Explanation& e,
                            const UserSummary&) const {
  if (!e.listingTried) {
    WriteText(login.out, "{");
    PutHead(login.out, e);
  }
  PutRest(login.out, e, login.checkOptionInTail);
  WriteText(login.out, "}\n");
}

// A directory that cannot be listed is the check's one line on standard
// error, not a report.
void JsonWriter::BeginEachUser(std::FILE* out, const EachUserHead& head) const {
  if (!head.listed) return;
  WriteText(out, "{");
  PutFirstKey(out, "directory");
  PutString(out, head.directory);
  PutKey(out, "listed");
  WriteText(out, head.listed ? "true" : "false");
  PutKey(out, "listingError");
  PutStringOrNull(out, head.listed ? Text() : ErrorName(head.listingRefusal));
  PutKey(out, "caller");
  PutString(out, head.caller);
  PutKey(out, "asEachUser");
  WriteText(out, head.eachAsItself ? "true" : "false");
  PutKey(out, "users");
  WriteText(out, "[");
}

// A user whose entries are streamed is measured.
void JsonWriter::UserListingTried(const UserStart& user, const Explanation& e) const {
  PutUserStart(user.out, user.index, user.user, user.link);
  PutHead(user.out, e);
}

void JsonWriter::UserEntry(const UserStart& user, const ExplainedEntry& entry,
                           std::uint32_t index) const {
  PutEntryAt(user.out, entry, index);
}

// The rest of the part of a user whose entries were streamed; all of it
// when its listing was never tried.
void JsonWriter::WriteUser(std::FILE* out, const EachUserHead& head, const UserResult& user) const {
  const Explanation& e = user.explanation;
  if (!e.listingTried) {
    PutUserStart(out, user.index, user.summary.user, user.summary.link);
    PutHead(out, e);
  }
  PutRest(out, e, head.checkOptionInTail);
  WriteText(out, "}");
}

void JsonWriter::EndEachUser(std::FILE* out, const EachUserHead& head, const List<UserSummary>&,
                             const RunTotals& totals) const {
  if (!head.listed) return;
  WriteText(out, "]");
  PutKey(out, "boxes");
  WriteInteger(out, totals.boxesDue);
  PutKey(out, "notListed");
  WriteInteger(out, totals.notListed);
  PutKey(out, "bytes");
  WriteText(out, ByteCountText(totals.bytes));
  WriteText(out, "}\n");
}

/*
 * Writes the explanation of one login, or a run over many users, straight to the stream as one
 * JSON object that is never held in memory as a whole. PutMembers writes the members both forms
 * share, without braces, so that each caller can put its own members in front. For many users,
 * BeginEachUser leaves an object and its "users" array open, PutEachUser adds one object per call,
 * and EndEachUser closes both; any other order breaks the document. Commas between members come
 * from PutKey, so an object has to start with PutFirstKey.
 */
#include "check/report_json.h"

#include <cmath>
#include <cstdlib>

#include "check/hints.h"
#include "check/output.h"
#include "platform/dialog-text.h"

namespace {

// A JSON string of the text's bytes, read as fendrako's box would show them
// on a desktop: UTF-8 when they are, Windows-1252 otherwise.
void PutString(std::FILE* out, const Text& text) {
  static const char kHex[] = "0123456789abcdef";
  const NulTerminated ansi(text);
  // The buffer belongs to this function from here on and is released with std::free after the
  // closing quote.
  char* utf8 = desktop::Utf8Text(ansi.Get());
  // Without the converted text there is no right value to write, so the process ends and leaves
  // the document cut off.
  if (utf8 == nullptr) std::abort();
  std::fputc('"', out);
  // Runs to the first zero byte, so nothing after one reaches the string.
  for (const char* at = utf8; *at != '\0'; ++at) {
    const unsigned char byte = static_cast<unsigned char>(*at);
    if (byte == '"' || byte == '\\') {
      std::fputc('\\', out);
      std::fputc(byte, out);
    } else if (byte == '\n') {
      Put(out, "\\n");
    } else if (byte == '\r') {
      Put(out, "\\r");
    } else if (byte == '\t') {
      Put(out, "\\t");
    } else if (byte < 0x20) {
      const char escaped[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 15], '\0'};
      Put(out, escaped);
    } else {
      // Bytes from 0x80 up are parts of UTF-8 characters, which JSON takes as they are.
      std::fputc(byte, out);
    }
  }
  std::fputc('"', out);
  std::free(utf8);
}

// For members where an empty text means that there is no value; members that may rightly be empty
// go through PutString and come out as "".
void PutStringOrNull(std::FILE* out, const Text& text) {
  if (text.Length() == 0) {
    Put(out, "null");
  } else {
    PutString(out, text);
  }
}

// JSON has no infinities and no NaN.
void PutJsonNumber(std::FILE* out, double value) {
  if (std::isfinite(value)) {
    PutNumber(out, value);
  } else {
    Put(out, "null");
  }
}

// "key": as an object's first member.
void PutFirstKey(std::FILE* out, const char* key) {
  // The key is not escaped, so it must be plain text without quotes, backslashes or control
  // characters, as the literals passed here are.
  std::fputc('"', out);
  Put(out, key);
  Put(out, "\":");
}

// ,"key": after an earlier member.
void PutKey(std::FILE* out, const char* key) {
  Put(out, ",");
  PutFirstKey(out, key);
}

// The quotes are part of the result, so it is written with Put; PutString would quote it a second
// time. An option outside the three letters gives a bare null.
const char* OptionLetter(Option option) {
  switch (option) {
    case Option::kPath:
      return "\"P\"";
    case Option::kWarningSize:
      return "\"W\"";
    case Option::kMaximumSize:
      return "\"S\"";
    case Option::kNone:
      break;
  }
  return "null";
}

// The JSON type of "value" follows the option: a string for P, a number for W and S (null when it
// is not finite), and null for a field without an option.
void PutField(std::FILE* out, const FieldEffect& effect) {
  Put(out, "{");
  PutFirstKey(out, "field");
  PutString(out, effect.field);
  PutKey(out, "option");
  Put(out, OptionLetter(effect.option));
  PutKey(out, "value");
  switch (effect.option) {
    case Option::kPath:
      PutString(out, effect.after.mailDirectoryPath);
      break;
    case Option::kWarningSize:
      PutJsonNumber(out, effect.after.warningSize);
      break;
    case Option::kMaximumSize:
      PutJsonNumber(out, effect.after.maximumSize);
      break;
    case Option::kNone:
      Put(out, "null");
      break;
  }
  Put(out, "}");
}

void PutEntry(std::FILE* out, const ExplainedEntry& entry) {
  Put(out, "{");
  PutFirstKey(out, "name");
  PutString(out, entry.name);
  PutKey(out, "size");
  PutInteger(out, static_cast<std::uint64_t>(entry.size));
  PutKey(out, "counted");
  Put(out, ReasonOf(entry) == Reason::kCounted ? "true" : "false");
  PutKey(out, "reason");
  PutStringOrNull(out, ReasonText(entry));
  PutKey(out, "attributes");
  PutInteger(out, entry.attributes);
  Put(out, "}");
}

// putItem writes one item and no comma; the commas are set here, before each item but the first.
// An empty list gives [].
template <typename Item, typename PutItem>
void PutArray(std::FILE* out, const List<Item>& items, PutItem putItem) {
  Put(out, "[");
  for (std::uint32_t i = 0; i < items.Count(); ++i) {
    if (i > 0) Put(out, ",");
    putItem(out, items[i]);
  }
  Put(out, "]");
}

// The members of one login's object, without the braces.
void PutMembers(std::FILE* out, const Explanation& e) {
  // No comma in front: a caller that has already written a member must write the comma itself, as
  // both callers do.
  PutFirstKey(out, "tail");
  PutString(out, e.tail);
  PutKey(out, "login");
  PutString(out, e.loginName);
  PutKey(out, "pmuser");
  PutStringOrNull(out, e.pmuserValue);
  PutKey(out, "fieldCount");
  PutInteger(out, static_cast<std::uint64_t>(e.fieldCount));
  PutKey(out, "usage");
  Put(out, e.usageDue ? "true" : "false");
  PutKey(out, "fields");
  PutArray(out, e.fields, PutField);
  PutKey(out, "path");
  PutString(out, e.settings.mailDirectoryPath);
  PutKey(out, "resolved");
  PutStringOrNull(out, e.resolved);
  PutKey(out, "pattern");
  PutStringOrNull(out, e.pattern);
  PutKey(out, "listed");
  Put(out, e.listed ? "true" : "false");
  PutKey(out, "listingError");
  // An error name is written only when the listing was due and failed. When the usage box is due,
  // "listed" can be false with no error behind it, and listingRefusal is not consulted.
  PutStringOrNull(out, e.usageDue || e.listed ? Text() : ErrorName(e.listingRefusal));
  PutKey(out, "entries");
  PutArray(out, e.entries, PutEntry);
  PutKey(out, "files");
  PutInteger(out, e.filesCounted);
  PutKey(out, "bytes");
  PutInteger(out, static_cast<std::uint64_t>(e.bytes));
  PutKey(out, "used");
  PutJsonNumber(out, e.usedSize);
  PutKey(out, "warning");
  PutJsonNumber(out, e.settings.warningSize);
  PutKey(out, "maximum");
  PutJsonNumber(out, e.settings.maximumSize);
  PutKey(out, "box");
  if (e.boxDue) {
    Put(out, "{");
    PutFirstKey(out, "title");
    PutString(out, e.boxTitle);
    PutKey(out, "text");
    PutString(out, e.boxText);
    Put(out, "}");
  } else {
    Put(out, "null");
  }
  PutKey(out, "hints");
  // The hints are plain texts, so PutString itself serves as the item writer.
  PutArray(out, HintsFor(e), PutString);
}

void BeginEachUser(std::FILE* out, const EachUserHead& head) {
  Put(out, "{");
  PutFirstKey(out, "directory");
  PutString(out, head.directory);
  PutKey(out, "listed");
  Put(out, head.listed ? "true" : "false");
  PutKey(out, "listingError");
  PutStringOrNull(out, head.listed ? Text() : ErrorName(head.listingRefusal));
  PutKey(out, "caller");
  PutString(out, head.caller);
  PutKey(out, "asEachUser");
  Put(out, head.eachAsItself ? "true" : "false");
  PutKey(out, "users");
  Put(out, "[");
}

void PutEachUser(std::FILE* out, const UserResult& user) {
  // The comma hangs on the index alone, so the first user written must have index 0 and the later
  // ones a higher one.
  if (user.index > 0) Put(out, ",");
  Put(out, "{");
  PutFirstKey(out, "user");
  PutString(out, user.summary.user);
  PutKey(out, "link");
  Put(out, user.summary.link ? "true" : "false");
  PutKey(out, "measuredAs");
  PutStringOrNull(out, user.summary.measuredAs);
  Put(out, ",");
  PutMembers(out, user.explanation);
  Put(out, "}");
}

// The two unnamed parameters are there only to fit EachUserWriter: the users are already written
// by now, and just the totals are still needed.
void EndEachUser(std::FILE* out, const EachUserHead&, const List<UserSummary>&,
                 const EachUserTotals& totals) {
  Put(out, "]");
  PutKey(out, "boxes");
  PutInteger(out, totals.boxesDue);
  PutKey(out, "notListed");
  PutInteger(out, totals.notListed);
  PutKey(out, "bytes");
  PutInteger(out, static_cast<std::uint64_t>(totals.bytes));
  Put(out, "}\n");
}

}  // namespace

void WriteJsonReport(std::FILE* out, const Explanation& explanation, const Text& measuredAs) {
  Put(out, "{");
  PutFirstKey(out, "measuredAs");
  PutStringOrNull(out, measuredAs);
  Put(out, ",");
  PutMembers(out, explanation);
  Put(out, "}\n");
}

EachUserWriter JsonEachUserWriter() {
  return EachUserWriter{BeginEachUser, PutEachUser, EndEachUser};
}

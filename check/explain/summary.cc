/*
 * Boils an Explanation down to one flat UserSummary, adds such records into run totals, and turns
 * a record into bytes for another process and back. Writing and reading both walk
 * USER_SUMMARY_FIELDS, so they agree on the order and the types without any tags in the bytes.
 * Numbers travel as they lie in memory, so both ends need the same field list and the same data
 * layout.
 */
#include "check/explain/summary.h"

#include <cstring>
#include <type_traits>

// link, timedOut and entryNotReached have no source in an Explanation and keep their zero values
// here.
UserSummary SummarizeUser(const Text& user, const Explanation& explanation) {
  UserSummary summary;
  summary.user = user;
  summary.usageDue = explanation.decision.usageDue;
  summary.listed = explanation.listed;
  summary.listingRefusal = explanation.listingRefusal;
  summary.files = explanation.filesCounted;
  summary.bytes = explanation.bytes;
  summary.usedSize = explanation.decision.usedSize;
  summary.warningSize = explanation.decision.settings.warningSize;
  summary.maximumSize = explanation.decision.settings.maximumSize;
  summary.boxDue = explanation.decision.boxDue;
  summary.measuredAs = explanation.measuredAs;
  summary.reason = explanation.reason;
  summary.measuredDirectory =
      explanation.resolved.Length() > 0 ? explanation.resolved : explanation.pattern;
  return summary;
}

bool AtMaximumSize(const UserSummary& user) {
  // A maximum of 0 sets no limit; without that test a listed user with nothing used would count,
  // as 0 >= 0.
  return user.listed && user.maximumSize > 0 && user.usedSize >= user.maximumSize;
}

void CountUser(RunTotals* totals, const UserSummary& user) {
  ++totals->users;
  if (user.boxDue) ++totals->boxesDue;
  // Asked before listed, since the usage box means nothing was listed either and the user must not
  // count as notListed too.
  if (user.usageDue) {
    ++totals->usageShown;
  } else if (!user.listed) {
    ++totals->notListed;
  }
  if (AtMaximumSize(user)) ++totals->atMaximum;
  if (user.timedOut == TimeLimit::kRun) totals->overtime = true;
}

namespace {

// The bytes of a summary, or just their count where at is null: a Text as
// its length and its bytes, any other field as it lies in memory.
struct Writer {
  unsigned char* at;
  std::uint64_t length;
};

template <typename Field>
void Put(Writer* writer, const Field& field) {
  static_assert(std::is_trivially_copyable<Field>::value, "a field copied as it lies in memory");
  if (writer->at != nullptr) std::memcpy(writer->at + writer->length, &field, sizeof field);
  writer->length += sizeof field;
}

void Put(Writer* writer, const Text& text) {
  // The length goes first so that Get knows where the Text ends: "ab" takes 4 + 2 = 6 bytes.
  Put(writer, text.Length());
  if (writer->at != nullptr && text.Length() > 0) {
    std::memcpy(writer->at + writer->length, text.Bytes(), text.Length());
  }
  writer->length += text.Length();
}

void PutFields(Writer* writer, const UserSummary& s) {
#define PUT_SUMMARY_FIELD(type, name) Put(writer, s.name);
  USER_SUMMARY_FIELDS(PUT_SUMMARY_FIELD)
#undef PUT_SUMMARY_FIELD
}

// Reads what Put wrote; ok turns false for bytes too short.
struct Reader {
  const unsigned char* at;
  std::uint32_t left;
  bool ok;
};

// Once ok is false it stays false and later calls read nothing, so ok need only be tested after
// the last field.
template <typename Field>
void Get(Reader* reader, Field* field) {
  reader->ok = reader->ok && reader->left >= sizeof *field;
  if (!reader->ok) return;
  std::memcpy(field, reader->at, sizeof *field);
  reader->at += sizeof *field;
  reader->left -= sizeof *field;
}

void Get(Reader* reader, Text* text) {
  std::uint32_t length = 0;
  Get(reader, &length);
  reader->ok = reader->ok && reader->left >= length;
  if (!reader->ok) return;
  *text = Text(reader->at, length);
  reader->ok = text->Length() == length;
  reader->at += length;
  reader->left -= length;
}

}  // namespace

Text SummaryBytes(const UserSummary& s) {
  // The first pass has no buffer and only adds up lengths, in 64 bits so that several long Texts
  // cannot wrap the sum before it is held against kLongestText.
  Writer counting{nullptr, 0};
  PutFields(&counting, s);
  Text bytes = counting.length <= kLongestText
                   ? Text::Uninitialized(static_cast<std::uint32_t>(counting.length))
                   : Text();
  // The fixed-size fields alone take some bytes, so an empty Text can only mean failure.
  if (bytes.Length() == 0) return bytes;
  Writer writing{bytes.Bytes(), 0};
  PutFields(&writing, s);
  return bytes;
}

// On false, s may already hold some of the fields.
bool ReadSummaryBytes(const unsigned char* bytes, std::uint32_t length, UserSummary* s) {
  Reader reader{bytes, length, true};
#define GET_SUMMARY_FIELD(type, name) Get(&reader, &s->name);
  USER_SUMMARY_FIELDS(GET_SUMMARY_FIELD)
#undef GET_SUMMARY_FIELD
  return reader.ok && reader.left == 0;
}

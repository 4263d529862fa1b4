/*
 * Condenses an Explanation into a UserSummary, counts it in the totals, and packs it into flat
 * bytes and back. The bytes are a Figures record followed by the user, measuredAs and
 * measuredDirectory texts with nothing between them; their lengths stand in Figures. SummaryBytes
 * and ReadSummaryBytes must agree on that layout and on the order of the texts, so a change to one
 * needs the same change in the other.
 */
#include "check/summary.h"

#include <cstring>

#include "text/fields.h"

UserSummary SummarizeUser(const Text& user, const Explanation& explanation) {
  // link and measuredAs are not filled here and keep their defaults.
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
  // A directory that was not measured (not even with the decision run,
  // where no identity could be taken) still has the tail's sizes, the same
  // for every login.
  const std::int32_t fields = explanation.listed ? 0 : CountFields(explanation.tail, "-");
  if (fields >= 2) {
    const Settings settings =
        InterpretOptions(explanation.tail, fields, explanation.loginName, explanation.pmuserValue);
    summary.warningSize = settings.warningSize;
    summary.maximumSize = settings.maximumSize;
  }
  summary.measuredDirectory =
      explanation.resolved.Length() > 0 ? explanation.resolved : explanation.pattern;
  return summary;
}

bool AtMaximumSize(const UserSummary& user) {
  // Without the test above 0, a maximum of 0 would put each listed user at it. With 100, a use of
  // 100.0 counts and 99.9 does not.
  return user.listed && user.maximumSize > 0 && user.usedSize >= user.maximumSize;
}

void CountUser(EachUserTotals* totals, const UserSummary& user) {
  ++totals->users;
  if (user.boxDue) ++totals->boxesDue;
  // usageDue goes first: such a user is not counted in notListed, even where listed is false.
  if (user.usageDue) {
    ++totals->usageShown;
  } else if (!user.listed) {
    ++totals->notListed;
  }
  if (AtMaximumSize(user)) ++totals->atMaximum;
}

namespace {

// The summary's fields other than its Texts, as they lie in memory.
struct Figures {
  // SummaryBytes fills Figures by position, so its initializer must follow the order here; two
  // swapped bools would still compile.
  bool usageDue, listed, boxDue, link;
  win::Dword listingRefusal;
  std::uint32_t files;
  ByteCount bytes;
  double usedSize, warningSize, maximumSize;
  std::uint32_t lengths[3];  // of user, measuredAs, measuredDirectory
};

}  // namespace

Text SummaryBytes(const UserSummary& s) {
  const Text* texts[] = {&s.user, &s.measuredAs, &s.measuredDirectory};
  const Figures figures{s.usageDue,
                        s.listed,
                        s.boxDue,
                        s.link,
                        s.listingRefusal,
                        s.files,
                        s.bytes,
                        s.usedSize,
                        s.warningSize,
                        s.maximumSize,
                        {s.user.Length(), s.measuredAs.Length(), s.measuredDirectory.Length()}};
  // Summed in 64 bits, since three 32-bit lengths could wrap a 32-bit sum and pass the limit
  // below.
  std::uint64_t length = sizeof figures;
  for (const Text* text : texts) length += text->Length();
  Text bytes =
      length <= kLongestText ? Text::Uninitialized(static_cast<std::uint32_t>(length)) : Text();
  // Empty means failure, as a real record holds at least the figures; a pool worker then exits
  // with 1.
  if (bytes.Length() == 0) return bytes;
  unsigned char* at = bytes.Bytes();
  std::memcpy(at, &figures, sizeof figures);
  at += sizeof figures;
  for (const Text* text : texts) {
    if (text->Length() > 0) std::memcpy(at, text->Bytes(), text->Length());
    at += text->Length();
  }
  return bytes;
}

bool ReadSummaryBytes(const unsigned char* bytes, std::uint32_t length, UserSummary* s) {
  Figures figures;
  if (length < sizeof figures) return false;
  std::memcpy(&figures, bytes, sizeof figures);
  std::uint64_t expected = sizeof figures;
  for (const std::uint32_t textLength : figures.lengths) expected += textLength;
  // Lengths of 3, 0 and 10 need exactly 13 bytes after the figures. This match keeps the reads
  // below within bytes.
  if (expected != length) return false;
  s->usageDue = figures.usageDue;
  s->listed = figures.listed;
  s->boxDue = figures.boxDue;
  s->link = figures.link;
  s->listingRefusal = figures.listingRefusal;
  s->files = figures.files;
  s->bytes = figures.bytes;
  s->usedSize = figures.usedSize;
  s->warningSize = figures.warningSize;
  s->maximumSize = figures.maximumSize;
  Text* texts[] = {&s->user, &s->measuredAs, &s->measuredDirectory};
  const unsigned char* at = bytes + sizeof figures;
  for (int i = 0; i < 3; ++i) {
    *texts[i] = Text(at, figures.lengths[i]);
    // The figures and earlier texts are already overwritten here, so after false *s is a mixture.
    if (texts[i]->Length() != figures.lengths[i]) return false;
    at += figures.lengths[i];
  }
  return true;
}

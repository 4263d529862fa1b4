/*
 * Writes the summaries of a run as tab-separated rows to the stream it is given. A single login
 * and a run over many users share the same header and row functions, so both print the same
 * columns. Each row goes out as its summary arrives; no state is kept, and the end of a run adds
 * nothing.
 */
#include "check/report_tsv.h"

#include "check/output.h"
#include "check/visible.h"
#include "text/number_text.h"

// The order of the tests decides which reason shows: a due usage box hides the others, and an
// empty measuredAs tells a user who was not measured from one whose directory was refused.
Text SummaryError(const UserSummary& user) {
  if (user.usageDue) return "usage box: the tail holds no \"-\"";
  if (!user.listed && user.measuredAs.Length() == 0) return Concat("not measured: ", user.reason);
  if (!user.listed) return Concat("not listed: ", ErrorName(user.listingRefusal));
  return Text();
}

namespace {

// The error column: why nothing was measured or listed, and why nobody
// measured a user whose path did not reach its entry.
Text TsvError(const UserSummary& user) {
  Text error = SummaryError(user);
  // A user not measured has that reason in the error already.
  if (!user.entryNotReached || user.measuredAs.Length() == 0) return error;
  // With a refused listing, both reasons share the column: "measured as nobody: ...; not listed:
  // ...".
  const Text nobody = Concat("measured as nobody: ", user.reason);
  return error.Length() > 0 ? Concat(Concat(nobody, "; "), error) : nobody;
}

}  // namespace

void WriteTsvHeader(std::FILE* out) {
  WriteText(out, "user\tfiles\tbytes\tused\twarning\tmaximum\tbox\terror\n");
}

void WriteTsvRow(std::FILE* out, const UserSummary& user) {
  WriteText(out, FieldText(user.user));
  WriteText(out, "\t");
  WriteInteger(out, user.files);
  WriteText(out, "\t");
  WriteText(out, ByteCountText(user.bytes));
  const double sizes[] = {user.usedSize, user.warningSize, user.maximumSize};
  for (double size : sizes) {
    WriteText(out, "\t");
    WriteNumber(out, size);
  }
  WriteText(out, user.boxDue ? "\tyes\t" : "\tno\t");
  WriteText(out, FieldText(TsvError(user)));
  WriteText(out, "\n");
}

void WriteTsvReport(const LoginReport& login, const Explanation&, const UserSummary& summary) {
  WriteTsvHeader(login.out);
  WriteTsvRow(login.out, summary);
}

namespace {

void Begin(std::FILE* out, const EachUserHead& head) {
  // When the users could not be listed, not even the header is written.
  if (head.listed) WriteTsvHeader(out);
}
void Row(std::FILE* out, const UserResult& user) { WriteTsvRow(out, user.summary); }
void End(std::FILE*, const EachUserHead&, const List<UserSummary>&, const EachUserTotals&) {}

}  // namespace

EachUserWriter TsvEachUserWriter() { return EachUserWriter{Begin, Row, End}; }

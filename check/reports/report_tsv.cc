/*
 * Turns user summaries into tab-separated rows. A single login and an --each-user run both end in
 * WriteTsvRow, whose last column extends SummaryError, the text the plugin line also prints.
 */
#include "check/reports/report_tsv.h"

#include "check/reports/output.h"
#include "check/reports/visible.h"
#include "text/number_text.h"

// The order decides: the usage box hides the other reasons, and an empty measuredAs tells a user
// nobody measured from a directory that refused listing.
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
  // With reason R and a refused listing E the column reads "measured as nobody: R; not listed: E".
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
  // Same order as used, warning and maximum in WriteTsvHeader; scripts go by position.
  const double sizes[] = {user.usedSize, user.warningSize, user.maximumSize};
  for (double size : sizes) {
    WriteText(out, "\t");
    WriteNumber(out, size);
  }
  WriteText(out, user.boxDue ? "\tyes\t" : "\tno\t");
  WriteText(out, FieldText(TsvError(user)));
  WriteText(out, "\n");
}

const TsvWriter kTsvWriter{};

void TsvWriter::WriteLogin(const LoginReport& login, const Explanation&,
                           const UserSummary& summary) const {
  WriteTsvHeader(login.out);
  WriteTsvRow(login.out, summary);
}

// Without a listed spool no header is written here.
void TsvWriter::BeginEachUser(std::FILE* out, const EachUserHead& head) const {
  if (head.listed) WriteTsvHeader(out);
}

void TsvWriter::WriteUser(std::FILE* out, const EachUserHead&, const UserResult& user) const {
  WriteTsvRow(out, user.summary);
}

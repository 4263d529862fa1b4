/*
 * Writes one summary per line with tabs between the columns; the same row code serves a single
 * login and a run over many users, whose rows go out one by one.
 */
#include "check/report_tsv.h"

#include "check/output.h"
#include "check/visible.h"
#include "text/number_text.h"

// The earliest cause is tested first: an unlisted user without measuredAs was never measured, so
// no listing error is named. WriteTsvRow escapes the result.
Text SummaryError(const UserSummary& user) {
  if (user.usageDue) return "usage box: the tail holds no \"-\"";
  if (!user.listed && user.measuredAs.Length() == 0) return Concat("not measured: ", user.reason);
  if (!user.listed) return Concat("not listed: ", ErrorName(user.listingRefusal));
  return Text();
}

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
  WriteText(out, FieldText(SummaryError(user)));
  WriteText(out, "\n");
}

void WriteTsvReport(const LoginReport& login, const Explanation&, const UserSummary& summary) {
  WriteTsvHeader(login.out);
  WriteTsvRow(login.out, summary);
}

namespace {

void Begin(std::FILE* out, const EachUserHead& head) {
  // Without a list of users not even the header is written.
  if (head.listed) WriteTsvHeader(out);
}
void Row(std::FILE* out, const UserResult& user) { WriteTsvRow(out, user.summary); }
void End(std::FILE*, const EachUserHead&, const List<UserSummary>&, const EachUserTotals&) {}

}  // namespace

EachUserWriter TsvEachUserWriter() { return EachUserWriter{Begin, Row, End}; }

#include "check/report_tsv.h"

#include "check/output.h"
#include "check/visible.h"

Text SummaryError(const UserSummary& user) {
  if (user.usageDue) return "usage box: the tail holds no \"-\"";
  if (!user.listed) return Concat("not listed: ", ErrorName(user.listingRefusal));
  return Text();
}

void WriteTsvHeader(std::FILE* out) {
  Put(out, "user\tfiles\tbytes\tused\twarning\tmaximum\tbox\terror\n");
}

void WriteTsvRow(std::FILE* out, const UserSummary& user) {
  Put(out, EscapedText(user.user));
  Put(out, "\t");
  PutInteger(out, user.files);
  Put(out, "\t");
  PutInteger(out, static_cast<std::uint64_t>(user.bytes));
  const double sizes[] = {user.usedSize, user.warningSize, user.maximumSize};
  for (double size : sizes) {
    Put(out, "\t");
    PutNumber(out, size);
  }
  Put(out, user.boxDue ? "\tyes\t" : "\tno\t");
  Put(out, EscapedText(SummaryError(user)));
  Put(out, "\n");
}

namespace {

void Begin(void*, std::FILE* out) { WriteTsvHeader(out); }
void Row(void*, std::FILE* out, const UserSummary& user) { WriteTsvRow(out, user); }
void End(void*, std::FILE*) {}

}  // namespace

SummaryWriter TsvWriter() { return SummaryWriter{nullptr, Begin, Row, End}; }

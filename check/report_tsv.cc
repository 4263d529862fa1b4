#include "check/report_tsv.h"

#include "check/output.h"
#include "check/visible.h"
#include "text/number_text.h"

Text SummaryError(const UserSummary& user) {
  if (user.usageDue) return "usage box: the tail holds no \"-\"";
  if (!user.listed) return Concat("not listed: ", ErrorName(user.listingRefusal));
  return Text();
}

void WriteTsvHeader(std::FILE* out) {
  WriteText(out, "user\tfiles\tbytes\tused\twarning\tmaximum\tbox\terror\n");
}

void WriteTsvRow(std::FILE* out, const UserSummary& user) {
  WriteText(out, EscapedText(user.user));
  WriteText(out, "\t");
  WriteInteger(out, user.files);
  WriteText(out, "\t");
  WriteInteger(out, static_cast<std::uint64_t>(user.bytes));
  const double sizes[] = {user.usedSize, user.warningSize, user.maximumSize};
  for (double size : sizes) {
    WriteText(out, "\t");
    WriteNumber(out, size);
  }
  WriteText(out, user.boxDue ? "\tyes\t" : "\tno\t");
  WriteText(out, EscapedText(SummaryError(user)));
  WriteText(out, "\n");
}

namespace {

void Begin(void*, std::FILE* out) { WriteTsvHeader(out); }
void Row(void*, std::FILE* out, const UserSummary& user) { WriteTsvRow(out, user); }
void End(void*, std::FILE*) {}

}  // namespace

SummaryWriter TsvWriter() { return SummaryWriter{nullptr, Begin, Row, End}; }

/*
 * Splits a text at each occurrence of a delimiter. FieldCursor::Advance does the scanning; Next
 * and Skip wrap it, and CountFields and ExtractField each run a cursor of their own from the start
 * of the text.
 */
#include "text/fields.h"

namespace {

// 0-based start of the first delimiter at or after from, or -1.
std::int64_t NextDelimiter(const Text& text, std::uint32_t from, const Text& delimiter) {
  // An empty delimiter matches nowhere, so the whole text is one field.
  if (from >= text.Length() || delimiter.Length() == 0) return -1;
  // FindText counts positions from 1 and this file from 0, hence the shifts.
  const std::int32_t at = FindText(static_cast<std::int32_t>(from + 1), text, delimiter);
  return at > 0 ? at - 1 : -1;
}

}  // namespace

bool FieldCursor::Advance(std::uint32_t* start, std::uint32_t* end) {
  if (pastEnd_) return false;
  const std::int64_t at = NextDelimiter(text_, fieldStart_, delimiter_);
  *start = fieldStart_;
  *end = at >= 0 ? static_cast<std::uint32_t>(at) : text_.Length();
  fieldStart_ = *end + delimiter_.Length();
  // A text ending in a delimiter still has an empty last field, so the flag, not the position,
  // ends the scan.
  pastEnd_ = at < 0;
  return true;
}

bool FieldCursor::Next(Text* field) {
  std::uint32_t start, end;
  if (!Advance(&start, &end)) return false;
  *field = Text(text_.Bytes() + start, end - start);
  return true;
}

bool FieldCursor::Skip() {
  std::uint32_t start, end;
  return Advance(&start, &end);
}

std::int32_t CountFields(const Text& text, const Text& delimiter) {
  FieldCursor cursor(text, delimiter);
  std::int32_t count = 0;
  while (count < INT32_MAX && cursor.Skip()) ++count;
  return count;
}

Text ExtractField(const Text& text, const Text& delimiter, std::int32_t index) {
  std::int64_t wanted = index;
  // In 64 bits INT32_MIN cannot overflow. With three fields, -1 becomes 3.
  if (wanted < 0) wanted += std::int64_t{CountFields(text, delimiter)} + 1;
  if (wanted < 1) return Text();
  FieldCursor cursor(text, delimiter);
  for (std::int64_t i = 1; i < wanted; ++i) {
    if (!cursor.Skip()) return Text();
  }
  Text field;
  cursor.Next(&field);
  return field;
}

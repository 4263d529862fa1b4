#include "text/fields.h"

namespace {

// 0-based start of the first delimiter at or after from, or -1.
std::int64_t NextDelimiter(const Text& text, std::uint32_t from, const Text& delimiter) {
  if (from >= text.Length() || delimiter.Length() == 0) return -1;
  const std::int32_t at = FindText(static_cast<std::int32_t>(from + 1), text, delimiter);
  return at > 0 ? at - 1 : -1;
}

// Moves the cursor over its next field, whose bytes are [*start, *end).
bool Advance(FieldCursor& cursor, std::uint32_t* start, std::uint32_t* end) {
  if (cursor.pastEnd) return false;
  const std::int64_t at = NextDelimiter(cursor.text, cursor.fieldStart, cursor.delimiter);
  *start = cursor.fieldStart;
  *end = at >= 0 ? static_cast<std::uint32_t>(at) : cursor.text.Length();
  cursor.fieldStart = *end + cursor.delimiter.Length();
  cursor.pastEnd = at < 0;
  return true;
}

}  // namespace

bool NextField(FieldCursor& cursor, Text* field) {
  std::uint32_t start, end;
  if (!Advance(cursor, &start, &end)) return false;
  *field = Text(cursor.text.Bytes() + start, end - start);
  return true;
}

std::int32_t CountFields(const Text& text, const Text& delimiter) {
  FieldCursor cursor{text, delimiter};
  std::uint32_t start, end;
  std::int32_t count = 0;
  while (count < INT32_MAX && Advance(cursor, &start, &end)) ++count;
  return count;
}

Text ExtractField(const Text& text, const Text& delimiter, std::int32_t index) {
  std::int64_t wanted = index;
  if (wanted < 0) wanted += std::int64_t{CountFields(text, delimiter)} + 1;
  FieldCursor cursor{text, delimiter};
  std::uint32_t start, end;
  for (std::int64_t i = 1; i <= wanted && Advance(cursor, &start, &end); ++i) {
    if (i == wanted) return Text(text.Bytes() + start, end - start);
  }
  return Text();
}

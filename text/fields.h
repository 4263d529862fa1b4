// The command tail as fields between delimiters. Every occurrence of the
// delimiter, matched whole and never overlapping, ends a field; nothing is
// trimmed and quotes group nothing. "a--b" has the fields "a", "" and "b".
#pragma once

#include <cstdint>

#include "text/text.h"

// One more than the number of delimiters in text; at least 1.
std::int32_t CountFields(const Text& text, const Text& delimiter);
// Field index (1-based; negative counts from the end, -1 the last); the
// empty Text for an index outside the fields.
Text ExtractField(const Text& text, const Text& delimiter, std::int32_t index);

// Fields 1, 2, ... in turn, as ExtractField gives them, in one scan of the
// text; for callers that want every field of a long text.
struct FieldCursor {
  const Text& text;
  const Text& delimiter;
  std::uint32_t fieldStart = 0;
  bool pastEnd = false;
};
// The next field into *field; false once the last field has been given.
bool NextField(FieldCursor& cursor, Text* field);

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
// text; for callers that want every field of a long text. It keeps its own
// copy of the delimiter (callers pass literals) and refers to the text, which
// must outlive it; a temporary text does not compile.
class FieldCursor {
 public:
  FieldCursor(const Text& text, Text delimiter)
      : text_(text), delimiter_(static_cast<Text&&>(delimiter)) {}
  FieldCursor(Text&& text, Text delimiter) = delete;

  // The next field into *field; false once the last field has been given.
  bool Next(Text* field);
  // Steps over the next field; false once the last field has been given.
  bool Skip();

 private:
  // Moves over the next field, whose bytes are [*start, *end).
  bool Advance(std::uint32_t* start, std::uint32_t* end);

  const Text& text_;
  const Text delimiter_;
  std::uint32_t fieldStart_ = 0;
  bool pastEnd_ = false;
};

// The text operations on any bytes, with positions and lengths anywhere in
// the 32-bit range.
#include <cstdint>
#include <string>

#include "fuzz/input.h"
#include "tests/text_util.h"
#include "text/text.h"

namespace {

// Counts matches leftmost first without overlap, so "aa" occurs once in "aaa". An empty find
// counts as 0; searching for it would match at the same place forever.
std::int64_t Occurrences(const std::string& text, const std::string& find) {
  std::int64_t count = 0;
  for (std::size_t at = text.find(find); !find.empty() && at != std::string::npos;
       at = text.find(find, at + find.size())) {
    ++count;
  }
  return count;
}

// text with every non-overlapping find replaced, built without the code under test.
std::string Replaced(const std::string& text, const std::string& find,
                     const std::string& replacement) {
  // Replacing an empty find must leave the text as it is. The loop below also relies on this,
  // since from would not move past an empty match.
  if (find.empty()) return text;
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(find); at != std::string::npos; at = text.find(find, from)) {
    out += text.substr(from, at - from) + replacement;
    from = at + find.size();
  }
  return out + text.substr(from);
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// start is 1-based from the front, or counts back from the end when negative: with 5 bytes, -2
// gives offset 3. The sum is taken in 64 bits so that INT32_MIN cannot overflow. A start of 0, or
// one outside the text, must give an empty result.
void CheckSubstring(const Text& text, std::int32_t start, std::int32_t length) {
  const std::string bytes = Str(text);
  const std::int64_t n = text.Length();
  const std::int64_t offset = start > 0 ? std::int64_t{start} - 1 : n + start;
  std::string expected;
  if (start != 0 && offset >= 0 && offset < n) {
    // A negative length turns into a count of at least 2^31, which substr cuts at the end of the
    // text, so -1 means "the rest".
    expected = bytes.substr(static_cast<std::size_t>(offset), static_cast<std::uint32_t>(length));
  }
  FUZZ_CHECK(Str(Substring(text, start, length)) == expected);

  // Cutting anywhere and joining the two pieces gives the text back.
  const std::int64_t cut = offset < 0 ? 0 : offset > n ? n : offset;
  const Text head = Substring(text, 1, static_cast<std::int32_t>(cut));
  const Text tail = Substring(text, static_cast<std::int32_t>(cut + 1), -1);
  FUZZ_CHECK(Str(Concat(head, tail)) == bytes);
  FUZZ_CHECK(TextEquals(Substring(text, 1, -1), text));
  // For an empty text -n is 0, a start that gives an empty result, so the equality still holds.
  FUZZ_CHECK(TextEquals(Substring(text, static_cast<std::int32_t>(-n), INT32_MAX), text));
}

void CheckFindText(std::int32_t start, const Text& text, const Text& pattern) {
  const std::string bytes = Str(text), wanted = Str(pattern);
  const std::int32_t found = FindText(start, text, pattern);
  // This case comes before the empty pattern: a start outside the text gives 0 even when there is
  // nothing to look for.
  if (bytes.empty() || start <= 0 || std::int64_t{start} > text.Length()) {
    FUZZ_CHECK(found == 0);
  } else if (wanted.empty()) {
    FUZZ_CHECK(found == start);
  } else {
    const std::size_t at = bytes.find(wanted, static_cast<std::size_t>(start) - 1);
    // Positions are 1-based and 0 means not found: "abc" sought in "abcabc" from 2 gives 4.
    FUZZ_CHECK(found == (at == std::string::npos ? 0 : static_cast<std::int64_t>(at) + 1));
  }
}

void CheckReplaceAll(const Text& text, const Text& find, const Text& replacement) {
  const std::string bytes = Str(text), findBytes = Str(find);
  const Text result = ReplaceAll(text, find, replacement);
  const std::int64_t count = Occurrences(bytes, findBytes);
  // Lengths are widened to signed 64 bits because a shorter replacement makes the difference
  // negative: removing both X from "aXbX" gives 4 + 2 * (0 - 1) = 2.
  FUZZ_CHECK(std::int64_t{result.Length()} ==
             std::int64_t{text.Length()} +
                 count * (std::int64_t{replacement.Length()} - std::int64_t{find.Length()}));
  FUZZ_CHECK(Str(result) == Replaced(bytes, findBytes, Str(replacement)));
  FUZZ_CHECK(TextEquals(ReplaceAll(text, find, find), text));
}

void CheckTrims(const Text& text, const Text& set) {
  const std::string bytes = Str(text), setBytes = Str(set);
  const auto inSet = [&](char c) { return setBytes.find(c) != std::string::npos; };

  const std::string left = Str(TrimLeftAny(text, set));
  // Must hold before the loop, whose size subtraction would wrap if left were longer than bytes.
  FUZZ_CHECK(EndsWith(bytes, left));
  for (std::size_t i = 0; i < bytes.size() - left.size(); ++i) FUZZ_CHECK(inSet(bytes[i]));
  // With the loop above this fixes the exact cut: only bytes of the set went, and none was left in
  // front.
  FUZZ_CHECK(left.empty() || !inSet(left.front()));

  const std::string right = Str(TrimRightAny(text, set));
  FUZZ_CHECK(bytes.compare(0, right.size(), right) == 0);
  for (std::size_t i = right.size(); i < bytes.size(); ++i) FUZZ_CHECK(inSet(bytes[i]));
  FUZZ_CHECK(right.empty() || !inSet(right.back()));

  // What TrimRightPattern leaves, followed by whole copies of the pattern, is the text.
  const std::string kept = Str(TrimRightPattern(text, set));
  if (setBytes.empty() || setBytes.size() > bytes.size()) {
    FUZZ_CHECK(kept == bytes);
  } else {
    FUZZ_CHECK(!EndsWith(kept, setBytes));
    // The pattern counts as a whole here, not as a set: "xabab" without "ab" leaves "x", and two
    // copies restore it. Had a partial copy been cut, the rebuilt text would overshoot or differ.
    std::string rebuilt = kept;
    while (rebuilt.size() < bytes.size()) rebuilt += setBytes;
    FUZZ_CHECK(rebuilt == bytes);
  }
}

void CheckUpperCase(const Text& text) {
  const Text upper = UpperCase(text);
  FUZZ_CHECK(upper.Length() == text.Length());
  for (std::uint32_t i = 0; i < text.Length(); ++i) {
    FUZZ_CHECK(upper.Bytes()[i] == UpperCaseByte(text.Bytes()[i]));
  }
  FUZZ_CHECK(TextEquals(UpperCase(upper), upper));
}

void CheckConcatAndEquals(const Text& a, const Text& b) {
  const Text joined = Concat(a, b);
  FUZZ_CHECK(Str(joined) == Str(a) + Str(b));
  FUZZ_CHECK(TextEquals(a, b) == (Str(a) == Str(b)));
  FUZZ_CHECK(TextEquals(Concat(a, Text()), a) && TextEquals(Concat(Text(), b), b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in{data, size};
  // The texts come first because TakeInteger needs the length to pick values around it. If the
  // input ends within them, both integers become INT32_MIN, the first pick.
  const Text text = TakeText(in);
  const Text pattern = TakeText(in);
  const Text replacement = TakeText(in);
  const std::int32_t start = TakeInteger(in, text.Length());
  const std::int32_t length = TakeInteger(in, text.Length());

  CheckSubstring(text, start, length);
  CheckFindText(start, text, pattern);
  CheckReplaceAll(text, pattern, replacement);
  CheckTrims(text, pattern);
  CheckUpperCase(text);
  CheckConcatAndEquals(text, pattern);
  return 0;
}

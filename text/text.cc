/*
 * Builds each result of the text operations in its own malloc block, owned by one Text. The
 * operations that compose new bytes work out the length first, cap it, take an Uninitialized Text
 * and write through Filler, which goes no further than the length really obtained. The trims and
 * Substring just narrow a range and copy it through the bytes-and-length constructor. Allocation
 * goes through Allocate, so a failure shows both as an empty result and in memoryRanOut, which is
 * not cleared here.
 */
#include "text/text.h"

#include <cstdlib>
#include <cstring>

namespace {

// First position (0-based) at or after from where pattern lies wholly inside
// text, or -1. pattern must not be empty.
std::int64_t Find(const Text& text, std::uint32_t from, const Text& pattern) {
  const std::uint32_t n = text.Length();
  const std::uint32_t m = pattern.Length();
  // Must come before n - m below, which is unsigned and would wrap for a pattern longer than the
  // text.
  if (m > n) return -1;
  const unsigned char* bytes = text.Bytes();
  const unsigned char first = pattern.Bytes()[0];
  for (std::uint32_t i = from; i <= n - m; ++i) {
    // memchr covers just the starts that leave room for the whole pattern. For "~U" in "x~Uy" from
    // 0 that is 4 - 2 - 0 + 1 = 3 bytes; it hits index 1, where memcmp confirms the match.
    const void* hit = std::memchr(bytes + i, first, n - m - i + 1);
    if (hit == nullptr) return -1;
    i = static_cast<std::uint32_t>(static_cast<const unsigned char*>(hit) - bytes);
    if (std::memcmp(bytes + i, pattern.Bytes(), m) == 0) return i;
  }
  return -1;
}

bool InSet(unsigned char byte, const Text& set) {
  // An empty set has null Bytes(), which memchr must not be given.
  return set.Length() > 0 && std::memchr(set.Bytes(), byte, set.Length()) != nullptr;
}

// Whether the first end bytes finish with pattern. Compared in place, byte
// by byte: an expanded path may end in millions of copies of a short pattern.
bool EndsWith(const unsigned char* bytes, std::uint32_t end, const Text& pattern) {
  const std::uint32_t m = pattern.Length();
  // Keeps end - m from wrapping; it also ends TrimRightPattern's loop once less than one pattern
  // is left.
  if (end < m) return false;
  for (std::uint32_t i = 0; i < m; ++i) {
    if (bytes[end - m + i] != pattern.Bytes()[i]) return false;
  }
  return true;
}

// Set once an allocation of a Text or a NulTerminated copy has failed.
bool memoryRanOut = false;

// std::malloc, noting a failure.
void* Allocate(std::size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr) memoryRanOut = true;
  return block;
}

// The length a result of length bytes gets: at most kLongestText.
std::uint32_t Capped(std::uint64_t length) {
  // The comparison is made in 64 bits, before narrowing, so a huge length cannot wrap to a small
  // one.
  return static_cast<std::uint32_t>(length < kLongestText ? length : kLongestText);
}

// Writes a result from its start; what would pass its end is dropped.
struct Filler {
  unsigned char* out;
  std::uint32_t left;

  void Put(const unsigned char* bytes, std::uint32_t n) {
    if (n > left) n = left;
    // Also covers null pointers: an empty source has no bytes, and a failed result has left at 0.
    if (n == 0) return;
    std::memcpy(out, bytes, n);
    out += n;
    left -= n;
  }
};

}  // namespace

Text::Text(const char* string)
    : Text(reinterpret_cast<const unsigned char*>(string),
           string != nullptr ? static_cast<std::uint32_t>(std::strlen(string)) : 0) {}

// A length above kLongestText gives the empty Text, not a cut one. length_ is set only after the
// copy, so a nonzero length means there is storage.
Text::Text(const unsigned char* bytes, std::uint32_t length) {
  if (length == 0 || length > kLongestText) return;
  bytes_ = static_cast<unsigned char*>(Allocate(length));
  if (bytes_ == nullptr) return;
  std::memcpy(bytes_, bytes, length);
  length_ = length;
}

Text::Text(const Text& other) : Text(other.bytes_, other.length_) {}

Text::Text(Text&& other) noexcept : bytes_(other.bytes_), length_(other.length_) {
  other.bytes_ = nullptr;
  other.length_ = 0;
}

Text& Text::operator=(const Text& other) {
  // The temporary copy is moved in, so the old block is freed only after other has been copied. If
  // that copy fails, this Text becomes empty.
  if (this != &other) *this = Text(other);
  return *this;
}

Text& Text::operator=(Text&& other) noexcept {
  // Without this test a self-move would free the block and then forget it, losing the value.
  if (this != &other) {
    std::free(bytes_);
    bytes_ = other.bytes_;
    length_ = other.length_;
    other.bytes_ = nullptr;
    other.length_ = 0;
  }
  return *this;
}

Text::~Text() { std::free(bytes_); }

Text Text::Uninitialized(std::uint32_t length) {
  Text text;
  if (length == 0 || length > kLongestText) return text;
  text.bytes_ = static_cast<unsigned char*>(Allocate(length));
  if (text.bytes_ != nullptr) text.length_ = length;
  return text;
}

// The extra byte holds the NUL, so even an empty Text allocates one byte here.
NulTerminated::NulTerminated(const Text& text)
    : string_(static_cast<char*>(Allocate(std::size_t{text.Length()} + 1))) {
  if (string_ == nullptr) return;
  if (text.Length() > 0) std::memcpy(string_, text.Bytes(), text.Length());
  string_[text.Length()] = '\0';
}

NulTerminated::~NulTerminated() { std::free(string_); }

bool TextMemoryRanOut() { return memoryRanOut; }

Text Concat(const Text& a, const Text& b) {
  Text result = Text::Uninitialized(Capped(std::uint64_t{a.Length()} + b.Length()));
  Filler fill{result.Bytes(), result.Length()};
  fill.Put(a.Bytes(), a.Length());
  fill.Put(b.Bytes(), b.Length());
  return result;
}

Text CharFromCode(std::int32_t code) {
  const unsigned char byte = static_cast<unsigned char>(code & 0xFF);
  return Text(&byte, 1);
}

Text Substring(const Text& text, std::int32_t start, std::int32_t length) {
  const std::int64_t n = text.Length();
  if (start == 0) return Text();
  // Worked in 64 bits so that INT32_MIN cannot overflow. In "abc", start 2 gives offset 1 and
  // start -1 gives 3 - 1 = 2.
  const std::int64_t offset = start > 0 ? std::int64_t{start} - 1 : n + start;
  if (offset < 0 || offset >= n) return Text();
  // A negative length turns into at least 2^31, more than a Text can hold, so the line below
  // settles on the rest.
  const std::uint32_t wanted = static_cast<std::uint32_t>(length);
  const std::int64_t count = n - offset < wanted ? n - offset : wanted;
  return Text(text.Bytes() + offset, static_cast<std::uint32_t>(count));
}

unsigned char UpperCaseByte(unsigned char byte) {
  // The range test is on plain byte values, so the locale has no influence.
  if (byte >= 'a' && byte <= 'z') return static_cast<unsigned char>(byte - 0x20);
  switch (byte) {
    case 0x81:
      return 0x9A;  // u-umlaut
    case 0x82:
      return 0x90;  // e-acute
    case 0x84:
      return 0x8E;  // a-umlaut
    case 0x86:
      return 0x8F;  // a-ring
    case 0x87:
      return 0x80;  // c-cedilla
    case 0x94:
      return 0x99;  // o-umlaut
    case 0xA4:
      return 0xA5;  // n-tilde
    default:
      return byte;
  }
}

Text UpperCase(const Text& text) {
  Text result = Text::Uninitialized(text.Length());
  // Bounded by the result's length, which is 0 after a failed allocation, so nothing is written
  // through null.
  for (std::uint32_t i = 0; i < result.Length(); ++i) {
    result.Bytes()[i] = UpperCaseByte(text.Bytes()[i]);
  }
  return result;
}

Text TrimLeftAny(const Text& text, const Text& set) {
  std::uint32_t begin = 0;
  while (begin < text.Length() && InSet(text.Bytes()[begin], set)) ++begin;
  return Text(text.Bytes() + begin, text.Length() - begin);
}

Text TrimRightAny(const Text& text, const Text& set) {
  std::uint32_t end = text.Length();
  while (end > 0 && InSet(text.Bytes()[end - 1], set)) --end;
  return Text(text.Bytes(), end);
}

Text TrimRightPattern(const Text& text, const Text& pattern) {
  // An empty pattern matches at every end and takes nothing off, so the loop below would never
  // finish.
  if (pattern.Length() == 0) return text;
  std::uint32_t end = text.Length();
  while (EndsWith(text.Bytes(), end, pattern)) end -= pattern.Length();
  return Text(text.Bytes(), end);
}

std::int32_t FindText(std::int32_t start, const Text& text, const Text& pattern) {
  if (text.Length() == 0 || start <= 0 || static_cast<std::uint32_t>(start) > text.Length()) {
    return 0;
  }
  if (pattern.Length() == 0) return start;
  const std::int64_t at = Find(text, static_cast<std::uint32_t>(start - 1), pattern);
  // Find's -1 becomes 0, the value for no match, and its 0-based index becomes a 1-based position.
  return static_cast<std::int32_t>(at + 1);
}

Text ReplaceAll(const Text& text, const Text& find, const Text& replacement) {
  const std::uint32_t m = find.Length();
  // Find reads the pattern's first byte, so an empty one must not reach it.
  if (m == 0) return text;
  std::uint64_t count = 0;
  for (std::int64_t at = Find(text, 0, find); at >= 0;
       at = Find(text, static_cast<std::uint32_t>(at + m), find)) {
    ++count;
  }
  if (count == 0) return text;
  // Adding before subtracting keeps the unsigned sum from going below zero. "x~Uy~Uz" with
  // "LONGER" for "~U" gives 7 + 2 * 6 - 2 * 2 = 15.
  const std::uint64_t total =
      std::uint64_t{text.Length()} + count * replacement.Length() - count * m;
  Text result = Text::Uninitialized(Capped(total));
  if (result.Length() == 0) return result;
  Filler fill{result.Bytes(), result.Length()};
  std::uint32_t from = 0;
  // Repeats the counting pass's matches, but stops searching once a capped result is full.
  for (std::int64_t at = Find(text, 0, find); at >= 0 && fill.left > 0;
       at = Find(text, from, find)) {
    fill.Put(text.Bytes() + from, static_cast<std::uint32_t>(at) - from);
    fill.Put(replacement.Bytes(), replacement.Length());
    from = static_cast<std::uint32_t>(at) + m;
  }
  fill.Put(text.Bytes() + from, text.Length() - from);
  return result;
}

bool TextEquals(const Text& a, const Text& b) {
  // Equal lengths are needed before memcmp may read that many bytes; two empty Texts are settled
  // without passing it null.
  return a.Length() == b.Length() &&
         (a.Length() == 0 || std::memcmp(a.Bytes(), b.Bytes(), a.Length()) == 0);
}

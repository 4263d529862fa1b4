// Text: fendrako's byte string, and the operations on it.
//
// A Text is a value: zero or more bytes of any value (NUL included) with a
// 32-bit count. Positions count bytes, 1 being the first. The empty Text
// holds no storage. Every operation returns a new Text made in one
// allocation of its exact size and leaves its inputs alone; when memory runs
// out the result is the empty Text.
//
// A Text holds at most kLongestText bytes; a longer result of Concat or
// ReplaceAll keeps its first kLongestText bytes. The program's inputs are far
// shorter (a command line, an environment value), but ReplaceAll can
// multiply them: 30,000 "~E" in a path with a PMUSER of 64 KiB would
// otherwise ask for 2 GB. Only the first 256 bytes of a path ever reach the
// system, so a cut path is measured as the whole one would be.
#pragma once

#include <cstdint>

constexpr std::uint64_t kLongestText = std::uint64_t{1} << 26;  // 64 MiB

class Text {
 public:
  Text() = default;
  // The bytes of a NUL-terminated string, without the NUL.
  Text(const char* string);  // NOLINT(google-explicit-constructor): literals read as Texts.
  Text(const unsigned char* bytes, std::uint32_t length);
  Text(const Text& other);
  Text(Text&& other) noexcept;
  Text& operator=(const Text& other);
  Text& operator=(Text&& other) noexcept;
  ~Text();

  // A Text of length bytes to be filled through Bytes(); empty when memory runs
  // out or length is above kLongestText.
  static Text Uninitialized(std::uint32_t length);

  std::uint32_t Length() const { return length_; }
  const unsigned char* Bytes() const { return bytes_; }
  unsigned char* Bytes() { return bytes_; }

 private:
  unsigned char* bytes_ = nullptr;
  std::uint32_t length_ = 0;
};

// Whether memory has run out for a Text or a NulTerminated copy since the
// process started. fendrako goes on with the empty result, as with every
// failure; a program that reports on fendrako's work tells by this that its
// report would no longer be fendrako's.
bool TextMemoryRanOut();

// A NUL-terminated copy of a Text, for handing to the system; a NUL inside
// the Text ends the string there.
class NulTerminated {
 public:
  explicit NulTerminated(const Text& text);
  NulTerminated(const NulTerminated&) = delete;
  NulTerminated& operator=(const NulTerminated&) = delete;
  ~NulTerminated();
  const char* Get() const { return string_ != nullptr ? string_ : ""; }

 private:
  char* string_;
};

// a then b.
Text Concat(const Text& a, const Text& b);
// One byte: the low 8 bits of code.
Text CharFromCode(std::int32_t code);
// length bytes from start; a negative start counts from the end (-1 is the
// last byte), start 0 gives empty; length is read as unsigned, so -1 takes
// the rest. Substring("abc", -1, 5) is "c", Substring("abc", 2, -1) is "bc".
Text Substring(const Text& text, std::int32_t start, std::int32_t length);
// The byte after folding: a-z to A-Z and seven code page 437 letters.
unsigned char UpperCaseByte(unsigned char byte);
// Every byte through UpperCaseByte.
Text UpperCase(const Text& text);
// Without the leading (trailing) bytes that occur in set.
Text TrimLeftAny(const Text& text, const Text& set);
Text TrimRightAny(const Text& text, const Text& set);
// Without every whole copy of pattern at the end: "aabab", "ab" gives "a".
Text TrimRightPattern(const Text& text, const Text& pattern);
// 1-based position of the first pattern at or after start; 0 for none, for
// an empty text and for a start outside 1 to the length; an empty pattern
// gives start.
std::int32_t FindText(std::int32_t start, const Text& text, const Text& pattern);
// Every non-overlapping find, left to right, replaced; the replacement is
// never searched again: "~U~U", "~U", "a~Ub" gives "a~Uba~Ub".
Text ReplaceAll(const Text& text, const Text& find, const Text& replacement);
// Same length, same bytes.
bool TextEquals(const Text& a, const Text& b);

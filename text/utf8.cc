/*
 * Recognises and writes UTF-8, and turns other texts into it by reading them as Windows-1252.
 * DecodeUtf8 holds the strict rules; IsUtf8 steps through a text with it, by way of
 * Utf8SequenceLength, and its answer decides whether Utf8Text returns the text unchanged or maps
 * each byte through Windows1252CodePoint and EncodeUtf8. Utf8Lines shortens the line ends before
 * that choice is made.
 */
#include "text/utf8.h"

namespace {

// Code points of Windows-1252 bytes 0x80 to 0x9F; from 0xA0 up it is Latin-1.
constexpr std::uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  //
};

}  // namespace

std::uint32_t DecodeUtf8(const unsigned char* bytes, std::uint32_t length, std::uint32_t* code) {
  if (length == 0) return 0;
  const unsigned char lead = bytes[0];
  if (lead < 0x80) {
    *code = lead;
    return 1;
  }
  std::uint32_t sequence;
  std::uint32_t value;
  // Only the second byte's range depends on the lead. E0 80 AF fails because 0x80 is below the
  // 0xA0 that E0 requires.
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of codes below 0x80.
  if (lead >= 0xC2 && lead <= 0xDF) {
    sequence = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    sequence = 3;
    value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // overlong below
    if (lead == 0xED) high = 0x9F;  // surrogates above
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    sequence = 4;
    value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;   // overlong below
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF above
  } else {
    return 0;
  }
  // Must come before the loop, which reads up to sequence bytes.
  if (length < sequence) return 0;
  for (std::uint32_t i = 1; i < sequence; ++i) {
    const unsigned char next = bytes[i];
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
    // Each further byte adds six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
    value = value << 6 | (next & 0x3Fu);
  }
  *code = value;
  return sequence;
}

std::uint32_t Utf8SequenceLength(const unsigned char* bytes, std::uint32_t length) {
  std::uint32_t code;
  return DecodeUtf8(bytes, length, &code);
}

bool IsUtf8(const Text& text) {
  const unsigned char* bytes = text.Bytes();
  std::uint32_t left = text.Length();
  while (left > 0) {
    const std::uint32_t sequence = Utf8SequenceLength(bytes, left);
    if (sequence == 0) return false;
    bytes += sequence;
    // A sequence is never longer than left, so this cannot wrap.
    left -= sequence;
  }
  return true;
}

std::uint32_t EncodeUtf8(std::uint32_t code, unsigned char* out) {
  if (code < 0x80) {
    out[0] = static_cast<unsigned char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 2;
  }
  // For example 0x20AC splits into 2, 0x02 and 0x2C, written as E2 82 AC.
  if (code < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
  return 4;
}

std::uint32_t Windows1252CodePoint(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte;
}

Text Utf8Text(const Text& text) {
  if (IsUtf8(text)) return text;
  unsigned char character[4];
  std::uint64_t length = 0;
  std::uint32_t taken = 0;  // bytes of text whose characters fit
  for (; taken < text.Length(); ++taken) {
    const std::uint32_t n = EncodeUtf8(Windows1252CodePoint(text.Bytes()[taken]), character);
    // Stops at the first character that does not fit, even if a later one is shorter, so the
    // result stands for an unbroken start of the text.
    if (length + n > kLongestText) break;
    length += n;
  }
  Text utf8 = Text::Uninitialized(static_cast<std::uint32_t>(length));
  if (utf8.Length() == 0) return utf8;
  unsigned char* out = utf8.Bytes();
  // Runs over the same taken bytes as the measuring pass, so it writes exactly length bytes.
  for (std::uint32_t i = 0; i < taken; ++i) {
    out += EncodeUtf8(Windows1252CodePoint(text.Bytes()[i]), out);
  }
  return utf8;
}

// Replacing first cannot split a character, since CR and LF do not occur inside a multi-byte
// sequence.
Text Utf8Lines(const Text& text) { return Utf8Text(ReplaceAll(text, "\r\n", "\n")); }

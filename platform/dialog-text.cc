#include "platform/dialog-text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace desktop {
namespace {

// Code points of Windows-1252 bytes 0x80 to 0x9F; the five bytes the code
// page leaves unassigned keep their Latin-1 (C1 control) value, as Windows
// converts them. Bytes from 0xA0 up are Latin-1.
constexpr std::uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  //
};

// Length of the well-formed UTF-8 sequence at bytes, 0 for none: no overlong
// forms, no surrogates, nothing above U+10FFFF. The NUL ends every sequence.
int SequenceLength(const unsigned char* bytes) {
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return 1;
  int length;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes[1] < low || bytes[1] > high) return 0;
  for (int i = 2; i < length; ++i) {
    if (bytes[i] < 0x80 || bytes[i] > 0xBF) return 0;
  }
  return length;
}

bool IsUtf8(const unsigned char* bytes) {
  while (*bytes != '\0') {
    const int length = SequenceLength(bytes);
    if (length == 0) return false;
    bytes += length;
  }
  return true;
}

char* PutCodePoint(char* out, std::uint32_t code) {
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code >> 6));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out++ = static_cast<char>(0xE0 | (code >> 12));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

std::uint32_t Windows1252(unsigned char byte) {
  return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte;
}

char* Converted(const char* ansi, bool foldLineEnds) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(ansi);
  const bool utf8 = IsUtf8(bytes);
  // A Windows-1252 byte takes at most three bytes of UTF-8.
  char* text = static_cast<char*>(std::malloc(std::strlen(ansi) * (utf8 ? 1 : 3) + 1));
  if (text == nullptr) return nullptr;
  char* out = text;
  for (const unsigned char* in = bytes; *in != '\0'; ++in) {
    if (foldLineEnds && in[0] == '\r' && in[1] == '\n') continue;
    if (utf8) {
      *out++ = static_cast<char>(*in);
    } else {
      out = PutCodePoint(out, Windows1252(*in));
    }
  }
  *out = '\0';
  return text;
}

}  // namespace

char* Utf8Text(const char* ansi) { return Converted(ansi, false); }

char* DialogText(const char* ansi) { return Converted(ansi, true); }

}  // namespace desktop

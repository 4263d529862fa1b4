/*
 * Puts bytes, quoted text, padded text and numbers on a C stream. The writers end in the two
 * WriteText overloads or in std::fputc, and numbers are first turned into Text. No result of a
 * write is checked or returned here.
 */
#include "check/output.h"

#include "text/number_text.h"

void WriteText(std::FILE* out, const char* string) { std::fputs(string, out); }

void WriteText(std::FILE* out, const Text& text) {
  if (text.Length() > 0) std::fwrite(text.Bytes(), 1, text.Length(), out);
}

void WriteQuoted(std::FILE* out, const Text& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::fputc('"', out);
  for (std::uint32_t i = 0; i < text.Length(); ++i) {
    const unsigned char byte = text.Bytes()[i];
    if (byte == '\t') {
      WriteText(out, "\\t");
    } else if (byte == '\r') {
      WriteText(out, "\\r");
    } else if (byte == '\n') {
      WriteText(out, "\\n");
    } else if (byte < 0x20 || byte == 0x7F) {
      // High half of the byte first: 0x1B is written as \x1B. Bytes from 0x80 up take the branch
      // below unchanged.
      const char escaped[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 15], '\0'};
      WriteText(out, escaped);
    } else {
      std::fputc(byte, out);
    }
  }
  std::fputc('"', out);
}

void WritePadded(std::FILE* out, const Text& text, std::uint32_t width) {
  WriteText(out, text);
  // Nothing is cut: a text of width bytes or more gets no blanks.
  for (std::uint32_t n = text.Length(); n < width; ++n) std::fputc(' ', out);
}

void WriteInteger(std::FILE* out, std::uint64_t value) { WriteText(out, IntegerText(value)); }

void WriteNumber(std::FILE* out, double value) { WriteText(out, NumberText(value)); }

#include "check/reports/output.h"

#include "check/reports/visible.h"
#include "text/number_text.h"

bool OutputWritten(std::FILE* out) { return std::fflush(out) == 0 && !std::ferror(out); }

void WriteText(std::FILE* out, const char* string) { std::fputs(string, out); }

void WriteText(std::FILE* out, const Text& text) {
  if (text.Length() > 0) std::fwrite(text.Bytes(), 1, text.Length(), out);
}

void WriteQuoted(std::FILE* out, const Text& text) {
  std::fputc('"', out);
  WriteText(out, TerminalText(text));
  std::fputc('"', out);
}

void WritePadded(std::FILE* out, const Text& text, std::uint32_t width) {
  const Text shown = TerminalText(text);
  WriteText(out, shown);
  for (std::uint32_t n = CharacterCount(shown); n < width; ++n) std::fputc(' ', out);
}

void WriteInteger(std::FILE* out, std::uint64_t value) { WriteText(out, IntegerText(value)); }

void WriteNumber(std::FILE* out, double value) { WriteText(out, NumberText(value)); }

void Complain(const Text& message) {
  WriteText(stderr, "fendrako-check: ");
  WriteText(stderr, TerminalText(message));
  WriteText(stderr, "\n");
}

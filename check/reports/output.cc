#include "check/reports/output.h"

#include "check/reports/visible.h"
#include "text/number_text.h"

bool OutputWritten(std::FILE* out) { return std::fflush(out) == 0 && !std::ferror(out); }

// The writes below leave their results alone: a failed one sets the
// stream's error indicator, which the check reads once a report or a user's
// part is written; a complaint that standard error refuses has no one else
// to go to.
void WriteText(std::FILE* out, const char* string) { (void)std::fputs(string, out); }

void WriteText(std::FILE* out, const Text& text) {
  if (text.Length() > 0) (void)std::fwrite(text.Bytes(), 1, text.Length(), out);
}

void WriteQuoted(std::FILE* out, const Text& text) {
  (void)std::fputc('"', out);
  WriteText(out, TerminalText(text));
  (void)std::fputc('"', out);
}

void WritePadded(std::FILE* out, const Text& text, std::uint32_t width) {
  const Text shown = TerminalText(text);
  WriteText(out, shown);
  for (std::uint32_t n = CharacterCount(shown); n < width; ++n) (void)std::fputc(' ', out);
}

void WriteInteger(std::FILE* out, std::uint64_t value) { WriteText(out, IntegerText(value)); }

void WriteNumber(std::FILE* out, double value) { WriteText(out, NumberText(value)); }

void Complain(const Text& message) {
  WriteText(stderr, "fendrako-check: ");
  WriteText(stderr, TerminalText(message));
  WriteText(stderr, "\n");
}

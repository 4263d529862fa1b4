#include "check/reports/visible.h"

#include "check/base/memory.h"
#include "text/utf8.h"

namespace {

// What an escape is for: the terminal, undoing it, or a field of the rows.
enum class Escapes { kTerminal, kReversible, kField };

bool Shown(std::uint32_t code) {
  if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return false;
  if (code == 0x061C || code == 0x200E || code == 0x200F) return false;
  if (code >= 0x2028 && code <= 0x202E) return false;
  return code < 0x2066 || code > 0x2069;
}

// The escape of one byte, without the backslash: "t", "xNN".
std::uint32_t EscapeOf(unsigned char byte, char* escape) {
  static const char kHex[] = "0123456789ABCDEF";
  if (byte == '\t' || byte == '\r' || byte == '\n') {
    escape[0] = byte == '\t' ? 't' : byte == '\r' ? 'r' : 'n';
    return 1;
  }
  escape[0] = 'x';
  escape[1] = kHex[byte >> 4];
  escape[2] = kHex[byte & 15];
  return 3;
}

// Writes the escaped form to out when out is not null; its length either
// way.
std::uint64_t Escape(const Text& text, Escapes escapes, unsigned char* out) {
  const unsigned char* bytes = text.Bytes();
  const std::uint32_t n = text.Length();
  std::uint64_t length = 0;
  auto put = [&](unsigned char byte) {
    if (out != nullptr) out[length] = byte;
    ++length;
  };
  for (std::uint32_t i = 0; i < n;) {
    std::uint32_t code = 0;
    const std::uint32_t sequence = DecodeUtf8(bytes + i, n - i, &code);
    // A field's double quote would start a quoted field for most readers.
    if (sequence > 0 && Shown(code) && !(code == '"' && escapes == Escapes::kField)) {
      if (code == '\\' && escapes != Escapes::kTerminal) put('\\');
      for (std::uint32_t k = 0; k < sequence; ++k) put(bytes[i + k]);
      i += sequence;
      continue;
    }
    const std::uint32_t escaped = sequence > 0 ? sequence : 1;
    for (std::uint32_t k = 0; k < escaped; ++k) {
      char escape[3];
      const std::uint32_t size = EscapeOf(bytes[i + k], escape);
      put('\\');
      for (std::uint32_t c = 0; c < size; ++c) put(static_cast<unsigned char>(escape[c]));
    }
    i += escaped;
  }
  return length;
}

Text Escaped(const Text& text, Escapes escapes) {
  const std::uint64_t length = Escape(text, escapes, nullptr);
  if (length == text.Length()) return text;  // nothing to escape
  // Beyond a Text's room the name is cut: only the check's own long
  // inputs (a 64 MiB value) come near it.
  if (length > kLongestText) {
    return Escaped(Substring(text, 1, static_cast<std::int32_t>(kLongestText / 4)), escapes);
  }
  Text result = Text::Uninitialized(static_cast<std::uint32_t>(length));
  if (result.Length() != length) ExitOutOfMemory();  // a name left out would mislead
  Escape(text, escapes, result.Bytes());
  return result;
}

}  // namespace

Text TerminalText(const Text& text) { return Escaped(text, Escapes::kTerminal); }

Text EscapedText(const Text& text) { return Escaped(text, Escapes::kReversible); }

Text FieldText(const Text& text) { return Escaped(text, Escapes::kField); }

std::uint32_t CharacterCount(const Text& utf8) {
  std::uint32_t count = 0;
  for (std::uint32_t i = 0; i < utf8.Length(); ++i) {
    if ((utf8.Bytes()[i] & 0xC0) != 0x80) ++count;
  }
  return count;
}

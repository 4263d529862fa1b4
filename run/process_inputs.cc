/*
 * Extracts the command tail, environment values and login name from NUL-terminated process data.
 * ProcessStart holds only pointers, which the later lookups scan in place, so the command line and
 * the block must outlive its use. A value or login name that cannot be had comes out as an empty
 * Text, not as an error.
 */
#include "run/process_inputs.h"

#include <cstring>

#include "platform/win32.h"

namespace {

constexpr char kBlank = ' ';
constexpr std::uint32_t kMaximumNameLength = 256;
constexpr win::Dword kLoginNameCapacity = kLongestLoginName + 1;

unsigned char AsciiUpper(unsigned char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 0x20) : byte;
}

const char* SkipBlanks(const char* p) {
  while (*p == kBlank) ++p;
  return p;
}

}  // namespace

ProcessStart TakeProcessStart() {
  return ProcessStart{CommandTailStart(win::GetCommandLineA()), win::GetEnvironmentStringsA()};
}

const char* CommandTailStart(const char* commandLine) {
  const char* p = commandLine;
  if (*p == '\0') return p;
  if (*p == '"') {
    const char* closing = std::strchr(p + 1, '"');
    // An unclosed quote makes the whole line the program's name, so the tail is the empty string
    // at its NUL.
    return closing != nullptr ? SkipBlanks(closing + 1) : p + std::strlen(p);
  }
  if (*p == kBlank) return SkipBlanks(p);
  do {
    // The cast keeps bytes above 127 in the name where char is signed; the NUL also stops the
    // loop.
    ++p;
  } while (static_cast<unsigned char>(*p) > 32);
  return *p == kBlank ? SkipBlanks(p) : p;
}

Text CommandTail(const ProcessStart& start) { return Text(start.commandTailStart); }

Text EnvironmentValueIn(const char* block, const Text& name) {
  std::uint32_t nameLength = 0;
  while (nameLength < name.Length() && nameLength < kMaximumNameLength) {
    const unsigned char byte = name.Bytes()[nameLength];
    if (byte == '\0' || byte == '=' || byte == kBlank) break;
    ++nameLength;
  }
  if (nameLength == 0) return Text();
  for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
    std::uint32_t i = 0;
    // The compared name bytes are never NUL, so a shorter entry mismatches at its own NUL and is
    // not read past.
    while (i < nameLength &&
           AsciiUpper(static_cast<unsigned char>(entry[i])) == AsciiUpper(name.Bytes()[i])) {
      ++i;
    }
    if (i < nameLength) continue;
    const char after = entry[nameLength];
    // A bare name ends the search, even if a later entry has a value. Any other following byte, as
    // in PMUSERX, lets the search go on.
    if (after == '\0') return Text();
    if (after == '=' || after == kBlank) return Text(entry + nameLength + 1);
  }
  return Text();
}

Text EnvironmentValue(const ProcessStart& start, const Text& name) {
  return EnvironmentValueIn(start.environmentBlock, name);
}

Text LoginName() {
  char area[kLoginNameCapacity] = {};
  win::Dword capacity = kLoginNameCapacity;
  if (!win::GetUserNameA(area, &capacity)) return Text();
  // Text(area) needs a NUL to stop at, so an area without one gives an empty name.
  const void* end = std::memchr(area, '\0', kLoginNameCapacity);
  return end != nullptr ? Text(area) : Text();
}

Text LoginNameOf(const Text& accountName) {
  return accountName.Length() > kLongestLoginName ? Text() : accountName;
}

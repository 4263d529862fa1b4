// Helpers shared by the unit tests.
#pragma once

#include <string>

#include "text/text.h"

// Texts as std::string for readable comparisons and messages.
inline std::string Str(const Text& text) {
  return text.Length() == 0
             ? std::string()
             : std::string(reinterpret_cast<const char*>(text.Bytes()), text.Length());
}

inline Text Txt(const std::string& bytes) {
  return Text(reinterpret_cast<const unsigned char*>(bytes.data()),
              static_cast<std::uint32_t>(bytes.size()));
}

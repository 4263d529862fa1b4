// Reads a fuzzer's bytes as the arguments of one call: small integers,
// signed 32-bit integers biased towards the extremes, and Texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/text.h"

struct FuzzInput {
  const std::uint8_t* bytes;
  std::size_t left;
};

// The next byte; 0 once the input has run out.
inline std::uint8_t TakeByte(FuzzInput& in) {
  if (in.left == 0) return 0;
  --in.left;
  return *in.bytes++;
}

// A signed 32-bit integer. A first byte below 32 picks one of the values
// where off-by-one and overflow faults live, relative to the length n of the
// Text under test; any other first byte is followed by four raw bytes.
inline std::int32_t TakeInteger(FuzzInput& in, std::int64_t n) {
  const std::int64_t picks[] = {INT32_MIN,   INT32_MIN + 1,
                                -0x40000000, -n - 2,
                                -n - 1,      -n,
                                -n + 1,      -2,
                                -1,          0,
                                1,           2,
                                n - 1,       n,
                                n + 1,       n + 2,
                                0x40000000,  INT32_MAX - 1,
                                INT32_MAX};
  const std::uint8_t first = TakeByte(in);
  if (first < 32) {
    const std::int64_t value = picks[first % (sizeof picks / sizeof picks[0])];
    return static_cast<std::int32_t>(value);
  }
  std::uint32_t raw = 0;
  for (int i = 0; i < 4; ++i) raw = raw << 8 | TakeByte(in);
  std::int32_t value;
  std::memcpy(&value, &raw, sizeof value);
  return value;
}

// The bytes up to the next NUL (which is consumed) or the end of the input.
inline Text TakeText(FuzzInput& in) {
  const void* nul = std::memchr(in.bytes, 0, in.left);
  const std::size_t n =
      nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - in.bytes)
                     : in.left;
  const Text text(in.bytes, static_cast<std::uint32_t>(n));
  in.bytes += n;
  in.left -= n;
  if (in.left > 0) TakeByte(in);
  return text;
}

// The rest of the input, NULs included.
inline Text TakeRest(FuzzInput& in) {
  const Text text(in.bytes, static_cast<std::uint32_t>(in.left));
  in.bytes += in.left;
  in.left = 0;
  return text;
}

// A failed property: says which, then aborts so the fuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)

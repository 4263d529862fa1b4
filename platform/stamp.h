// What dates a message and makes its Message-ID unique: the wall clock and
// its zone, the process, and random bytes.
#pragma once

#include <cstdint>

// Seconds since 1970 in UTC (until 2106); the local zone's offset from UTC
// at that moment, in minutes, in *zoneMinutes.
std::uint32_t WallSeconds(std::int32_t* zoneMinutes);

// The process's number.
std::uint32_t ProcessNumber();

// n bytes of the system's random generator into into; false where it gave
// fewer.
bool RandomBytes(unsigned char* into, std::uint32_t n);

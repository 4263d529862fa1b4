// Windows: the C library's clock, the zone's bias, the process id and
// RtlGenRandom (ADVAPI32's SystemFunction036).
#include <windows.h>

#include <ctime>

#include "platform/stamp.h"

// C linkage and WINAPI have to match the export, or the call would not link.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

std::uint32_t WallSeconds(std::int32_t* zoneMinutes) {
  TIME_ZONE_INFORMATION zone;
  const DWORD kind = GetTimeZoneInformation(&zone);
  // Windows counts bias as UTC minus local time, hence the negation below: Bias -60 with
  // DaylightBias -60 makes -120, given out as 120.
  LONG bias = zone.Bias;
  if (kind == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
  // Where the zone keeps no daylight time (TIME_ZONE_ID_UNKNOWN), neither is added and Bias stands
  // alone.
  if (kind == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
  *zoneMinutes = kind == TIME_ZONE_ID_INVALID ? 0 : static_cast<std::int32_t>(-bias);
  return static_cast<std::uint32_t>(std::time(nullptr));
}

std::uint32_t ProcessNumber() { return GetCurrentProcessId(); }

bool RandomBytes(unsigned char* into, std::uint32_t n) { return SystemFunction036(into, n) != 0; }

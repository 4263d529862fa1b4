// Numbers read from text: the values of -S and -W.
//
// ParseDecimal reads the longest number at the start of a Text in one pass,
// without allocating, and ignores whatever follows. Leading blanks, tabs and
// line feeds are skipped. Two notations:
//
// Decimal: an optional sign, digits with at most one point, then optionally
// E, e, D or d, an optional sign and digits (the exponent stops growing at
// 9999). The first 18 significant digits form an integer N (later digits are
// dropped, not rounded); with X the decimal exponent of 0.s1s2... and
// k = X - min(n, 18), the value is N (as its nearest double) times
// PowerOfTen(k) or divided by PowerOfTen(-k), one double operation. For
// |k| <= 22 and N below 2^53 that is the double nearest to the decimal value. X >= 4933 gives
// 2^127, X <= -4933 gives zero; beyond the double range in between the value is infinity, and below
// the normal range a denormal or zero. No digit in the mantissa gives zero (-0 after a "-").
//
// Radix: "&", a base letter (H hex; O or Q octal; B binary; any other byte
// is left in place and means octal), digits 0-9 and A-Z below the base
// into an unsigned 64-bit v (overflow gives zero), then one optional suffix
// "%", "&", "&&" or "?". The value is v read as the narrowest signed type
// that the suffix and v call for: "?" unsigned (zero when bit 63 is set); a
// leading 0 digit, bit 63 set, or v >= 2^32: 64-bit; "&&": unsigned; v >= 2^16:
// 32-bit; "&": v itself; otherwise 16-bit.
//
// Worked examples:
//   ParseDecimal(" 12.5 ")         is 12.5
//   ParseDecimal("1.2.3")          is 1.2      (a second point ends the number)
//   ParseDecimal("1e5.5")          is 100000
//   ParseDecimal("1D2")            is 100
//   ParseDecimal("--5")            is -0.0     (the second sign is not a digit)
//   ParseDecimal("\r9")            is 0        (a carriage return is not skipped)
//   ParseDecimal("0.0012")         is 0.0012   (X = -2, N = 12, k = -4: 12 / 10^4)
//   ParseDecimal("123456789012345678901234")
//                                  is 123456789012345678 * 10^6, rounded twice:
//                                     1.2345678901234569e23
//   ParseDecimal("1e4931")         is infinity
//   ParseDecimal("1e4932")         is 2^127 = 1.7014118346046923e38
//   ParseDecimal("1e-400")         is 0
//   ParseDecimal("&HFFFF")         is -1       (16-bit)
//   ParseDecimal("&HFFFF&")        is 65535
//   ParseDecimal("&H0FFFFFFFF")    is 4294967295 (leading 0: 64-bit)
//   ParseDecimal("&HFFFFFFFF&")    is -1       (v >= 2^16 wins over "&")
//   ParseDecimal("&17")            is 15
//   ParseDecimal("-&H10")          is -0.0     (no sign before "&")
#pragma once

#include <cstdint>

#include "text/text.h"

// The Number at the start of text; zero when there is none. *lengthRead,
// when given, is the length of the start that holds the number, blanks in
// front included (that start alone reads as the same value), or 0 when no
// number stands there: no digit, or no digit of the base after "&".
//   ParseDecimal(" 12.5 ", &n)  is 12.5, n = 5
//   ParseDecimal("1e+x", &n)    is 1,    n = 3    (the letter and sign were read)
//   ParseDecimal("&HFF&&1", &n) is 255,  n = 6
//   ParseDecimal(" -.", &n)     is -0.0, n = 0    (no digit: no number)
//   ParseDecimal("&H", &n)      is 0,    n = 0
double ParseDecimal(const Text& text, std::uint32_t* lengthRead = nullptr);

// 10^n for n >= 0 (a negative n gives infinity). Exact up to 10^22; beyond,
// the product of the exact 10^(n mod 8) and the stored 10^8, 10^16, 10^32,
// ..., 10^256 for the set bits of n div 8, each product rounded; infinity
// from 10^309 on. PowerOfTen(308) is the double nearest 10^308.
double PowerOfTen(int n);

// value * 10^k as one multiplication or division by PowerOfTen(|k|) while
// that is a double (|k| <= 308); beyond, two steps through 10^300, so that
// a result that is still a double (a denormal, say) is not lost to an
// infinite power.
double ScaleByPowerOfTen(double value, int k);

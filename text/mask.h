// Numbers shown through a digit mask: the two figures of the warning box.
//
// A mask is I "#" places, optionally followed by "." and D "#" places; its
// width W is I + 1 + D with the point, I without. The number goes through
// DecimalDigits, whose digits are those of the double product
// |value| * 10^(17 - E) (E the estimated decimal exponent), not those of the
// exact binary value. The layout then rounds half up on those digits at the
// last place shown, puts "-" before the first digit (the sign takes one of
// the I places), and right-aligns in W places, widening rather than cutting.
// Fixed form: every integer digit and D decimals, "0" before the point below
// one. Exponent form, when the digit string has point position P >= 0 and
// P + D > 19: I integer digits (I - 1 when negative), D decimals, then E, the
// sign and at least two exponent digits.
//
// Worked examples:
//   DecimalDigits(5.25)    is 5250000000000000000, P = 1
//   DecimalDigits(0.05)    is 5000000000000000000, P = -1
//   DecimalDigits(9.95)    is 9949999999999998720, P = 1: the product
//                             9.949999999999999289... * 10^17 rounds to
//                             994999999999999872
//   DecimalDigits(0.95)    is 9500000000000000000, P = 0, though 0.95 is held
//                             as 0.949999999999999955...
//   FormatWithMask("###.#", 9.95)        is "  9.9"
//   FormatWithMask("###.#", 0.95)        is "  1.0"   (carry makes the integer digit)
//   FormatWithMask("###.#", 0.35)        is "  0.4"   (the product is 350000000000000000)
//   FormatWithMask("###.#", 1.15)        is "  1.1"   (the product is 114999999999999984)
//   FormatWithMask("###.#", -0.04)       is " -0.0"   (the sign stays)
//   FormatWithMask("###.#", -0.0)        is "  0.0"   (negative zero has no sign)
//   FormatWithMask("###.#", 999.95)      is "1000.0"  (the field widens)
//   FormatWithMask("###.#", 1e18)        is "100.0E+16"
//   FormatWithMask("###.#", -1e20)       is "-10.0E+19"
//   FormatWithMask("###.#", infinity)    is "100.0E+997"
//   FormatWithMask("##", 2.5)            is " 3"
#pragma once

#include "text/text.h"

// A magnitude as 19 decimal digits and a point: |value| = 0.d1d2...d19 * 10^point.
struct DigitString {
  char digits[19];  // '0' to '9'
  int point;
  bool negative;  // below zero; clear for either zero
};

// The digits of value: 18 from the scaled double product, then a '0'. Zero
// and NaN give nineteen '0' with point 1; an infinity nineteen '9' with
// point 999.
DigitString DecimalDigits(double value);

// value through mask, right-aligned in the mask's width or wider; never cut.
Text FormatWithMask(const Text& mask, double value);

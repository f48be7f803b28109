// Number formatting for the prediction lines.
#pragma once

#include <cstddef>

// Longest text format_fixed6 writes: sign, 39 integer digits of the largest
// float, the point and six decimals.
inline constexpr std::size_t kFixed6MaxLen = 48;

// Writes v exactly as printf("%8.6f", (double)v) would (right-aligned in at
// least 8 characters; "-0.000000" for negative zero; "     nan", "    -nan",
// "     inf", "    -inf" for the non-finite values) at out, which must have
// room for kFixed6MaxLen characters. Writes no terminating NUL; returns the
// end of the text.
char* format_fixed6(float v, char* out);

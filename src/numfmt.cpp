#include "numfmt.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace {

constexpr int kWidth = 8;

// Copies text right-aligned in kWidth columns; returns the end.
char* pad_left(const char* text, std::size_t len, char* out) {
  std::size_t pad = len < kWidth ? kWidth - len : 0;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, text, len);
  return out + pad + len;
}

// |v| times 10^6 rounded to an integer as printf rounds it (the exact binary
// value, ties to even) into q, for |v| below 2^44 (about 1.8e13, which
// covers every prediction); false for larger values. v = m * 2^e exactly,
// with m below 2^24, so m * 10^6 fits in 64 bits and one shift divides by
// the power of two; what is shifted out decides the rounding.
bool scaled_micro(float v, std::uint64_t& q) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
  const int field = static_cast<int>((bits >> 23) & 0xFFu);
  const std::uint64_t m = field != 0 ? (bits & 0x7FFFFFu) | 0x800000u : bits & 0x7FFFFFu;
  const int e = field != 0 ? field - 150 : -149;
  const std::uint64_t n = m * 1000000u;  // below 2^44
  if (e >= 0) {
    if (e > 20) return false;  // m * 2^e * 10^6 would pass 2^64
    q = n << e;
    return true;
  }
  const int s = -e;
  if (s > 44) {  // n is below half a unit of the last place kept: rounds to 0
    q = 0;
    return true;
  }
  q = n >> s;
  const std::uint64_t rest = n & ((std::uint64_t{1} << s) - 1);
  const std::uint64_t half = std::uint64_t{1} << (s - 1);
  if (rest > half || (rest == half && (q & 1u) != 0)) ++q;
  return true;
}

}  // namespace

char* format_fixed6(float v, char* out) {
  if (std::isnan(v)) return std::signbit(v) ? pad_left("-nan", 4, out) : pad_left("nan", 3, out);
  if (std::isinf(v)) return v < 0 ? pad_left("-inf", 4, out) : pad_left("inf", 3, out);
  std::uint64_t q = 0;
  if (scaled_micro(v, q)) {
    if (q < 10000000u && !std::signbit(v)) {
      // The usual prediction, "d.dddddd": exactly the 8 columns, built in a
      // register and stored at once.
      const std::uint64_t frac = q % 1000000u;
      const std::uint64_t hi = frac / 1000u;
      const std::uint64_t lo = frac % 1000u;
      const std::uint64_t digits[8] = {q / 1000000u, 0, hi / 100u, hi / 10u % 10u, hi % 10u, lo / 100u, lo / 10u % 10u,
                                       lo % 10u};
      // Character k goes to the byte stored k-th.
      constexpr bool little = std::endian::native == std::endian::little;
      std::uint64_t word = 0;
      for (int k = 0; k < 8; ++k) word |= (k == 1 ? std::uint64_t{'.'} : '0' + digits[k]) << (8 * (little ? k : 7 - k));
      std::memcpy(out, &word, 8);
      return out + 8;
    }
    // Written backwards into a buffer of blanks, ending at its middle: six
    // decimals, the point, the integer digits (at least one), the sign (also
    // of a value that rounds to zero, as printf writes it). The text is at
    // most 22 characters, so one copy of a fixed 24 bytes from where the
    // 8-column field or the longer text begins moves it (and some blanks
    // that the caller's next characters overwrite, inside the room it gave).
    constexpr std::size_t kCopy = 24;
    char text[64];
    std::memset(text, ' ', sizeof text);
    char* const end = text + 32;
    char* p = end;
    std::uint64_t frac = q % 1000000u;
    std::uint64_t whole = q / 1000000u;
    for (int k = 0; k < 6; ++k, frac /= 10) *--p = static_cast<char>('0' + frac % 10);
    *--p = '.';
    do {
      *--p = static_cast<char>('0' + whole % 10);
      whole /= 10;
    } while (whole != 0);
    if (std::signbit(v)) *--p = '-';
    const char* from = std::min<const char*>(p, end - kWidth);
    std::memcpy(out, from, kCopy);
    return out + (end - from);
  }
  char buf[kFixed6MaxLen + 16];
  // Both printf and to_chars round the exact binary value correctly, ties to even.
  auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, 6);
  std::size_t len = res.ec == std::errc{} ? static_cast<std::size_t>(res.ptr - buf) : 0;
  return pad_left(buf, len, out);
}

char* format_prediction_line(const PredictionLine& line, char* out) {
  *out++ = line.label;
  *out++ = ' ';
  *out++ = line.letter;
  *out++ = ' ';
  std::memcpy(out, line.name.data(), line.name.size());
  out += line.name.size();
  *out++ = ' ';
  out = std::to_chars(out, out + 11, line.number).ptr;
  *out++ = ' ';
  for (std::size_t o = 0; o < line.mean.size(); ++o) {
    out = format_fixed6(line.mean[o], out);
    *out++ = ' ';
    if (!line.sdev.empty()) {
      std::memcpy(out, "Sdev= ", 6);
      out = format_fixed6(line.sdev[o], out + 6);
      *out++ = ' ';
    }
  }
  if (line.with_class) *out++ = line.klass;
  *out++ = '\n';
  return out;
}

std::size_t prediction_line_room(std::size_t name_length, std::size_t outputs) {
  return 4 + name_length + 1 + 11 + 1 + outputs * (2 * kFixed6MaxLen + 8) + 2;
}

void append_prediction_line(std::string& out, const PredictionLine& line) {
  const std::size_t at = out.size();
  out.resize(at + prediction_line_room(line.name.size(), line.mean.size()));
  char* end = format_prediction_line(line, out.data() + at);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

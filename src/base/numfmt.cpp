#include "numfmt.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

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

// "00" to "99".
constexpr auto kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

std::uint64_t digit_pair(std::uint32_t n) {
  std::uint16_t p;
  std::memcpy(&p, kDigitPairs.data() + 2 * n, 2);
  return p;
}

// The eight decimal digits of x (below 10^8, leading zeros kept), the first
// digit in the lowest byte.
std::uint64_t eight_digits(std::uint64_t x) {
  const std::uint32_t hi = static_cast<std::uint32_t>(x / 10000u);
  const std::uint32_t lo = static_cast<std::uint32_t>(x % 10000u);
  return digit_pair(hi / 100u) | (digit_pair(hi % 100u) << 16) | (digit_pair(lo / 100u) << 32) |
         (digit_pair(lo % 100u) << 48);
}

// The common prediction, 0 <= v < 9.9999995 (so "d.dddddd", exactly eight
// columns), written at out; false for every other value (negative, NaN and
// infinite ones included). v * 10^6 is exact in double (24 bits times 15625
// times a power of two), and adding and taking away 2^52 rounds it to an
// integer, ties to even, as printf rounds the exact value.
inline bool fixed6_unit(float v, char* out) {
  if constexpr (std::endian::native != std::endian::little) return false;
  if (std::bit_cast<std::uint32_t>(v) >= std::bit_cast<std::uint32_t>(10.0f)) return false;
  constexpr double kRound = 4503599627370496.0;  // 2^52
  const double scaled = static_cast<double>(v) * 1e6;
  const std::uint64_t q = static_cast<std::uint64_t>((scaled + kRound) - kRound);
  if (q >= 10000000u) return false;
  // "0Dabcdef" becomes "D.abcdef".
  const std::uint64_t digits = eight_digits(q);
  const std::uint64_t word = ((digits >> 8) & 0xFFu) | (std::uint64_t{'.'} << 8) | (digits & ~std::uint64_t{0xFFFF});
  std::memcpy(out, &word, 8);
  return true;
}

}  // namespace

char* format_fixed6(float v, char* out) {
  if (fixed6_unit(v, out)) return out + 8;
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
      const std::uint64_t digits[8] = {q / 1000000u, 0,         hi / 100u,      hi / 10u % 10u,
                                       hi % 10u,     lo / 100u, lo / 10u % 10u, lo % 10u};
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
    out = fixed6_unit(line.mean[o], out) ? out + 8 : format_fixed6(line.mean[o], out);
    *out++ = ' ';
    if (!line.sdev.empty()) {
      std::memcpy(out, "Sdev= ", 6);
      out += 6;
      out = fixed6_unit(line.sdev[o], out) ? out + 8 : format_fixed6(line.sdev[o], out);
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

char* TextBuffer::room(std::size_t n) {
  if (capacity_ - size_ < n) {
    const std::size_t want = std::max(size_ + n, 2 * capacity_);
    std::unique_ptr<char[]> bigger(new char[want]);
    if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = want;
  }
  return data_.get() + size_;
}

void TextBuffer::append(std::string_view s) {
  char* at = room(s.size());
  if (!s.empty()) std::memcpy(at, s.data(), s.size());
  extend(at + s.size());
}

void append_prediction_line(TextBuffer& out, const PredictionLine& line) {
  out.extend(format_prediction_line(line, out.room(prediction_line_room(line.name.size(), line.mean.size()))));
}

bool write_texts(std::FILE* to, std::span<const std::string_view> texts) {
  const int fd = fileno(to);
  if (fd < 0) {
    for (const std::string_view t : texts) {
      if (!t.empty() && std::fwrite(t.data(), 1, t.size(), to) != t.size()) return false;
    }
    return std::fflush(to) == 0 && std::ferror(to) == 0;
  }
  if (std::fflush(to) != 0 || std::ferror(to) != 0) return false;
  std::vector<iovec> parts;
  parts.reserve(texts.size());
  for (const std::string_view t : texts) {
    if (!t.empty()) parts.push_back(iovec{const_cast<char*>(t.data()), t.size()});
  }
  std::size_t next = 0;  // the first part not yet written in full
  while (next < parts.size()) {
    const int count = static_cast<int>(std::min<std::size_t>(parts.size() - next, IOV_MAX));
    const ssize_t n = ::writev(fd, parts.data() + next, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Skips what was written: whole parts, then the start of the next.
    std::size_t done = static_cast<std::size_t>(n);
    while (next < parts.size() && done >= parts[next].iov_len) done -= parts[next++].iov_len;
    if (done > 0) {
      parts[next].iov_base = static_cast<char*>(parts[next].iov_base) + done;
      parts[next].iov_len -= done;
    }
  }
  return true;
}

#include "numfmt.h"

#include <charconv>
#include <cmath>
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

}  // namespace

char* format_fixed6(float v, char* out) {
  if (std::isnan(v)) return std::signbit(v) ? pad_left("-nan", 4, out) : pad_left("nan", 3, out);
  if (std::isinf(v)) return v < 0 ? pad_left("-inf", 4, out) : pad_left("inf", 3, out);
  char buf[kFixed6MaxLen + 16];
  // Both printf and to_chars round the exact binary value correctly, ties to even.
  auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, 6);
  std::size_t len = res.ec == std::errc{} ? static_cast<std::size_t>(res.ptr - buf) : 0;
  return pad_left(buf, len, out);
}

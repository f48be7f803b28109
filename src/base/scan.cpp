// Formatted-scanning primitives.
#include "scan.h"

#include <cerrno>
#include <cstdlib>

namespace {

// White space of the "C" locale, the only one the program runs in.
bool is_space(char c) { return c == ' ' || static_cast<unsigned>(c - '\t') < 5u; }

// An integer conversion: strtoll on the text (it skips white space itself).
bool scan_integer(const char*& p, int base, long long& v) {
  // The usual case, a short decimal number (a leading 1 to 9 is decimal in
  // every base asked for here), needs no call.
  if (static_cast<unsigned>(*p - '1') < 9u && (base == 0 || base == 10)) {
    const char* q = p;
    long long x = 0;
    for (int n = 0; n < 18 && static_cast<unsigned>(*q - '0') < 10u; ++n, ++q) x = x * 10 + (*q - '0');
    if (static_cast<unsigned>(*q - '0') >= 10u) {
      v = x;
      p = q;
      errno = 0;
      return true;
    }
  }
  char* end = nullptr;
  errno = 0;
  v = std::strtoll(p, &end, base);
  if (end == p) return false;
  p = end;
  return true;
}

}  // namespace

void scan_ws(const char*& p) {
  while (is_space(*p)) ++p;
}

bool scan_i(const char*& p, int& v) {
  long long x = 0;
  if (!scan_integer(p, 0, x)) return false;
  v = static_cast<int>(x);  // modular narrowing, as scanf stores a long into an int
  return true;
}

bool scan_d(const char*& p, int& v) {
  long long x = 0;
  if (!scan_integer(p, 10, x)) return false;
  v = static_cast<int>(x);
  return true;
}

bool scan_ld(const char*& p, long& v) {
  char* end = nullptr;
  long x = std::strtol(p, &end, 10);
  if (end == p) return false;
  p = end;
  v = x;
  return true;
}

bool scan_f(const char*& p, float& v) {
  char* end = nullptr;
  float x = std::strtof(p, &end);
  if (end == p) return false;
  p = end;
  v = x;
  return true;
}

bool scan_lf(const char*& p, double& v) {
  char* end = nullptr;
  double x = std::strtod(p, &end);
  if (end == p) return false;
  p = end;
  v = x;
  return true;
}

bool scan_s(const char*& p, std::string& w) {
  scan_ws(p);
  if (*p == '\0') return false;
  const char* b = p;
  while (*p != '\0' && !is_space(*p)) ++p;
  w.assign(b, static_cast<std::size_t>(p - b));
  return true;
}

bool scan_lit(const char*& p, std::string_view text) {
  for (char c : text) {
    if (is_space(c)) {
      scan_ws(p);
    } else {
      if (c == '\0' || *p != c) return false;
      ++p;
    }
  }
  return true;
}

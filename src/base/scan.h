// Formatted-scanning primitives with the semantics of the C scanf
// conversions. Each works on a NUL-terminated text, advances `p` past what
// it consumed and returns true on success; on failure `p` is unspecified.
#pragma once

#include <string>
#include <string_view>

void scan_ws(const char*& p);                          // a blank in a pattern
bool scan_i(const char*& p, int& v);                   // %i: sign, 0x hex, 0 octal
bool scan_d(const char*& p, int& v);                   // %d
bool scan_ld(const char*& p, long& v);                 // %ld
bool scan_f(const char*& p, float& v);                 // %f
bool scan_lf(const char*& p, double& v);               // %lf
bool scan_s(const char*& p, std::string& w);           // %s: a run of non-white characters
bool scan_lit(const char*& p, std::string_view text);  // literal pattern text; blanks match any white space

/*
 * Turns bytes from input files into displayable UTF-8 and escapes text for XML or HTML and for
 * JSON inside a script element. A strict UTF-8 decoder feeds every path: clean_text and
 * first_unprintable use it to judge a whole input, and the JSON writer uses it per character.
 * displayable maps forbidden code points to U+FFFD and append_utf8 re-encodes them, while
 * chain_name_fault builds its error text from first_unprintable.
 */
#include "web_text.h"

#include <cstdio>
#include <vector>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point of a valid UTF-8 sequence at `at` (advanced past it), or
// false when there is none there.
bool decode_utf8(std::string_view s, std::size_t& at, char32_t& cp) {
  // Lead bytes C0, C1, F5 to FF and stray continuation bytes 80 to BF start no sequence and fail
  // at once.
  const auto b0 = static_cast<unsigned char>(s[at]);
  int n = 0;
  char32_t min = 0;
  if (b0 < 0x80) {
    cp = b0;
    ++at;
    return true;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 1;
    cp = b0 & 0x1Fu;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 2;
    cp = b0 & 0x0Fu;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 3;
    cp = b0 & 0x07u;
    min = 0x10000;
  } else {
    return false;
  }
  // The last continuation byte sits at at+n and must lie inside s, so a sequence cut off at the
  // end fails instead of reading past it.
  if (at + static_cast<std::size_t>(n) >= s.size()) return false;
  for (int i = 1; i <= n; ++i) {
    const auto b = static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    if ((b & 0xC0u) != 0x80u) return false;
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // Rejects overlong forms, values beyond U+10FFFF and UTF-16 surrogates: E0 80 80 decodes to 0,
  // below the minimum 0x800, and F4 90 80 80 decodes to 0x110000.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  at += static_cast<std::size_t>(n) + 1;
  return true;
}

// Of the controls XML 1.0 allows tab, line feed and carriage return; lines
// from a file keep their tabs, and none has the other two.
char32_t displayable(char32_t cp) {
  // Line feed and carriage return are replaced too, as are DEL, the C1 range 0x80 to 0x9F and the
  // non-characters U+FFFE and U+FFFF.
  if ((cp < 0x20 && cp != '\t') || (cp >= 0x7F && cp <= 0x9F) || cp == 0xFFFE || cp == 0xFFFF) return kReplacement;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void append_u_escape(std::string& out, unsigned unit) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\u%04x", unit & 0xFFFFu);
  out += hex;
}

}  // namespace

std::string clean_text(std::string_view bytes) {
  std::vector<char32_t> cps;
  bool valid = true;
  // All or nothing: one invalid sequence anywhere makes the whole input Latin-1, so a valid C3 A9
  // next to a stray E9 comes out as the two characters Ã and ©.
  for (std::size_t at = 0; at < bytes.size();) {
    char32_t cp = 0;
    if (!decode_utf8(bytes, at, cp)) {
      valid = false;
      break;
    }
    cps.push_back(cp);
  }
  if (!valid) {
    cps.clear();
    for (char b : bytes) cps.push_back(static_cast<unsigned char>(b));
  }
  std::string out;
  for (char32_t cp : cps) append_utf8(out, displayable(cp));
  return out;
}

std::size_t first_unprintable(std::string_view bytes, char32_t& control) {
  control = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t start = at;
    char32_t cp = 0;
    // control stays 0 for a byte that starts no valid sequence, which is how chain_name_fault
    // tells non-UTF-8 bytes from a control character.
    if (!decode_utf8(bytes, at, cp)) return start;
    if (displayable(cp) != cp) {
      control = cp;
      return start;
    }
  }
  return std::string_view::npos;
}

std::string chain_name_fault(std::string_view name) {
  char text[96];
  if (name.empty()) return "the chain name is empty";
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // Space and the bytes tab through carriage return (0x09 to 0x0D) are checked before decoding,
    // so they get their own message; byte positions in every message count from 1.
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      std::snprintf(text, sizeof text, "the chain name holds white space (0x%02X at byte %zu)",
                    static_cast<unsigned>(c), i + 1);
      return text;
    }
  }
  char32_t control = 0;
  const std::size_t at = first_unprintable(name, control);
  if (at == std::string_view::npos) return "";
  if (control == 0) {
    std::snprintf(text, sizeof text, "the chain name is not UTF-8 text (byte 0x%02X at byte %zu)",
                  static_cast<unsigned>(static_cast<unsigned char>(name[at])), at + 1);
  } else if (control < 0x80) {
    std::snprintf(text, sizeof text, "the chain name holds the control character 0x%02X (at byte %zu)",
                  static_cast<unsigned>(control), at + 1);
  } else {
    std::snprintf(text, sizeof text, "the chain name holds the %s U+%04X (at byte %zu)",
                  control < 0xA0 ? "control character" : "non-character", static_cast<unsigned>(control), at + 1);
  }
  return text;
}

std::string clean_char(unsigned char byte) {
  std::string out;
  append_utf8(out, displayable(byte));
  return out;
}

void append_xml_escaped(std::string& out, std::string_view text) {
  // Works byte by byte: the bytes of multi-byte UTF-8 sequences match no case and pass through
  // unchanged.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

std::string xml_escape(std::string_view text) {
  std::string out;
  append_xml_escaped(out, text);
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    char32_t cp = 0;
    // A byte that starts no valid sequence advances by one and stands for itself as Latin-1, so
    // invalid input still yields valid JSON.
    if (!decode_utf8(text, at,
                     cp)) {  // not from clean_text: keep the byte as Latin-1
      cp = static_cast<unsigned char>(text[at++]);
    }
    if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp >= 0x20 && cp < 0x7F && cp != '<' && cp != '>' && cp != '&' && cp != '\'') {
      out += static_cast<char>(cp);
    } else if (cp < 0x10000) {
      append_u_escape(out, static_cast<unsigned>(cp));
    } else {
      const char32_t v = cp - 0x10000;
      append_u_escape(out, static_cast<unsigned>(0xD800 + (v >> 10)));
      append_u_escape(out, static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
    }
  }
  out += '"';
}

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

void append_json_chars(std::string& out, std::string_view bytes) {
  out += '"';
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '<' && b != '>' && b != '&' && b != '\'') {
      out += ch;
    } else if (b == '"' || b == '\\') {
      out += '\\';
      out += ch;
    } else {
      append_u_escape(out, static_cast<unsigned>(displayable(b)));
    }
  }
  out += '"';
}

// Text from input files made safe for a web page or a picture: names turned
// into valid Unicode without control characters, and escaped for XML or
// HTML text and attributes, and for JSON inside a <script> element.
#pragma once

#include <string>
#include <string_view>

// The text of bytes from an input file as UTF-8: valid UTF-8 stays as it
// is, anything else is read as Latin-1; control characters but tab (and
// the characters XML forbids) become U+FFFD.
std::string clean_text(std::string_view bytes);
// Where `bytes` stop being printable UTF-8 text: the offset of the first
// byte that is no part of valid UTF-8, or that begins a control character
// (C0 but tab, DEL, C1; the code point goes to `control`); npos for text
// that is all printable.
std::size_t first_unprintable(std::string_view bytes, char32_t& control);
// Why `name` cannot be a chain name in a residue file ("" when it can): a
// chain name is one word (no white space) of printable UTF-8 text. The text
// reads "the chain name holds ..." or "the chain name is ...".
std::string chain_name_fault(std::string_view name);
// One byte of a one-character column (a letter or a label) as UTF-8, by the
// same rules as clean_text read byte by byte.
std::string clean_char(unsigned char byte);

// `text` (UTF-8) with & < > " ' as character references: safe as XML or
// HTML element text and inside attribute values in either quotes.
std::string xml_escape(std::string_view text);
void append_xml_escaped(std::string& out, std::string_view text);

// `text` (UTF-8) as a JSON string in quotes, pure ASCII: every character
// outside printable ASCII and every < > & ' as \uXXXX, so that it can stand
// inside a <script> element and never end it.
std::string json_string(std::string_view text);
void append_json_string(std::string& out, std::string_view text);

// Bytes of one-character columns as a JSON string in quotes, one character
// per byte (by clean_char's rules), escaped as json_string does.
void append_json_chars(std::string& out, std::string_view bytes);

// Appends each piece (text or a whole number) to `out`.
inline void put_piece(std::string& out, std::string_view text) { out += text; }
inline void put_piece(std::string& out, int v) { out += std::to_string(v); }
template <class... Pieces>
void put(std::string& out, const Pieces&... pieces) {
  (put_piece(out, pieces), ...);
}

// Number formatting for the prediction lines.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// Longest text format_fixed6 writes: sign, 39 integer digits of the largest
// float, the point and six decimals.
inline constexpr std::size_t kFixed6MaxLen = 48;

// Writes v exactly as printf("%8.6f", (double)v) would (right-aligned in at
// least 8 characters; "-0.000000" for negative zero; "     nan", "    -nan",
// "     inf", "    -inf" for the non-finite values) at out, which must have
// room for kFixed6MaxLen characters (the room after the text may be
// written over). Writes no terminating NUL; returns the end of the text.
char* format_fixed6(float v, char* out);

// One residue's prediction line: "LABEL LETTER NAME NUMBER ", then for each
// output its mean in format_fixed6's form and a blank, followed, when sdev is
// not empty, by "Sdev= ", the deviation and a blank; then the class letter
// when there is one, and the line end.
struct PredictionLine {
  char label = '?';
  char letter = '?';
  std::string_view name;
  int number = 0;               // the residue's number, from 1
  std::span<const float> mean;  // one value per output
  std::span<const float> sdev;  // empty, or as many values as mean
  bool with_class = false;      // the predicted class follows the values
  char klass = '?';
};

// Most characters format_prediction_line writes for a name of that length
// and that many outputs.
std::size_t prediction_line_room(std::size_t name_length, std::size_t outputs);
// Writes the line at out (room for prediction_line_room characters; no
// terminating NUL) and returns its end.
char* format_prediction_line(const PredictionLine& line, char* out);
// Appends the line to `out`.
void append_prediction_line(std::string& out, const PredictionLine& line);

// A growing text whose new room is not cleared first (as resizing a
// std::string clears it): room() makes space for n more characters after the
// text and returns where they go, and extend() then takes the characters
// written there into the text, up to the given end.
class TextBuffer {
 public:
  char* room(std::size_t n);
  void reserve(std::size_t n) { room(n); }
  void extend(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
  void append(std::string_view s);
  void clear() { size_ = 0; }
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Appends the line to `out`.
void append_prediction_line(TextBuffer& out, const PredictionLine& line);

// Writes the texts, in order, after whatever `to` holds: flushes `to`, then
// hands the texts to its file descriptor in as few write calls as it can
// (one, unless the system takes less); a stream without a descriptor (a
// memory stream) gets them through stdio, flushed. Returns false when a
// write fails.
bool write_texts(std::FILE* to, std::span<const std::string_view> texts);

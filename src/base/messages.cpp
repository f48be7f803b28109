/*
 * Formats a message once and hands the text to the sink's own write; the process-wide stdout and
 * null sinks are function-local statics.
 */
#include "messages.h"

#include <cstdarg>
#include <cstdio>

#include "fatal.h"
#include "numfmt.h"

void MessageSink::print(const char* fmt, ...) {
  char small[512];
  std::va_list ap;
  va_start(ap, fmt);
  std::va_list ap2;
  va_copy(ap2, ap);
  const int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0) {
    va_end(ap2);
    return;
  }
  // Short texts go out straight from the stack buffer; longer ones are formatted again from the
  // copy into a string of exactly n characters, vsnprintf writing its terminator into the string's
  // closing byte.
  if (static_cast<std::size_t>(n) < sizeof small) {
    va_end(ap2);
    write(std::string_view(small, static_cast<std::size_t>(n)));
    return;
  }
  std::string big(static_cast<std::size_t>(n), '\0');
  std::vsnprintf(big.data(), big.size() + 1, fmt, ap2);
  va_end(ap2);
  write(big);
}

void StdoutSink::write(std::string_view text) { out_write(text.data(), text.size()); }

void StdoutSink::write_all(std::span<const std::string_view> texts) {
  if (!write_texts(out_stream(), texts)) end_process(1, "Error. Cannot write to standard output\n", Channel::err);
}

MessageSink& stdout_sink() {
  static StdoutSink sink;
  return sink;
}

MessageSink& null_sink() {
  static NullSink sink;
  return sink;
}

/*
 * TextInput wraps one stream from stream_input and reads it line by line or in blocks. next()
 * copies each line from read_line_raw into raw_, records in chomped_ where the text ends without
 * its line end, and counts lines in line_no_. The constructor runs the checks that opened_name
 * picks before stream_input opens file_. Read errors go through read_failed under read_name_,
 * while fail and fail_at report under name_. After close() the stream is empty, so next() gives
 * false and read_bytes gives 0.
 */
#include "textinput.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <utility>

#include "alloc.h"
#include "fatal.h"
#include "readerr.h"

void check_readable(const std::string& name) {
  // Such names are left to stream_input, which expands "$" and reads "--" as standard input.
  if (name.starts_with("--") || name.find('$') != std::string::npos) return;
  // Checked here for a message that says why; the stream layer's own
  // message would not.
  std::FILE* probe = std::fopen(name.c_str(), "re");
  if (probe == nullptr) fatal_err("Error. Cannot open %s: %s\n", name.c_str(), std::strerror(errno));
  struct stat st {};
  // Opening a folder for reading can succeed, so fstat is what tells a folder apart.
  const bool is_dir = fstat(fileno(probe), &st) == 0 && S_ISDIR(st.st_mode);
  std::fclose(probe);
  if (is_dir) fatal_err("Error. Cannot open %s: %s\n", name.c_str(), std::strerror(EISDIR));
}

namespace {

// The name for stream_input, after the checks `opening` asks for.
std::string opened_name(const std::string& name, TextInput::Opening opening) {
  using Opening = TextInput::Opening;
  if (opening == Opening::dash_stdin) {
    // "--" is the name stream_input takes for standard input.
    if (name == "-") return "--";
    if (name.starts_with("--")) {
      fatal_err("Error. Cannot open %s: a file name may not begin with \"--\" (use ./%s)\n", name.c_str(),
                name.c_str());
    }
  }
  if (opening != Opening::plain) check_readable(name);
  return name;
}

}  // namespace

// Relies on declaration order: name_ is set before file_ copies it, and stream_input then expands
// "$" in file_ in place, which is why read_name_ is set only afterwards.
TextInput::TextInput(std::string name, Opening opening) : name_(std::move(name)), file_(opened_name(name_, opening)) {
  int compression = 0;
  stream_ = stream_input(file_, &is_pipe_, &compression);
  read_name_ = file_.starts_with("--") ? "standard input" : file_;
}

TextInput::TextInput(InputStream stream, std::string name)
    : name_(std::move(name)), file_(name_), read_name_(name_), stream_(std::move(stream)) {}

bool TextInput::next() {
  std::string_view text;
  // A closed stream reads as the end of the input.
  const int got = stream_.is_open() ? read_line_raw(stream_.get(), text) : 0;
  // -1 comes with errno set by read_line_raw.
  if (got < 0) read_failed(errno);
  if (got == 0) {
    raw_.clear();
    chomped_ = 0;
    return false;
  }
  allocate([&] { raw_.assign(text); }, "Error. Cannot allocate a line buffer\n");
  ++line_no_;
  chomped_ = raw_.size();
  // Example: "ab\r\n" has size 4; the newline and then the "\r" are cut, leaving chomped_ at 2.
  if (chomped_ > 0 && raw_[chomped_ - 1] == '\n') --chomped_;
  if (chomped_ > 0 && raw_[chomped_ - 1] == '\r') --chomped_;
  return true;
}

bool TextInput::next(std::string& line) {
  const bool got = next();
  // At the end line() is empty, so `line` is cleared.
  allocate([&] { line.assign(this->line()); }, "Error. Cannot allocate a line buffer\n");
  return got;
}

std::size_t TextInput::read_bytes(char* to, std::size_t size) {
  if (!stream_.is_open()) return 0;
  // Cleared so that read_failed gets 0 when fread sets no errno.
  errno = 0;
  const std::size_t n = std::fread(to, 1, size, stream_.get());
  // A short read that still returned bytes is no error here; the next call returns 0 and reports
  // it.
  if (n == 0 && std::ferror(stream_.get())) read_failed(errno);
  return n;
}

void TextInput::close() {
  if (stream_.is_open()) stream_close(stream_, is_pipe_, file_);
  // Replacing the stream makes later next() and read_bytes calls see a closed stream.
  stream_ = InputStream();
}

void TextInput::read_failed(int err) const { ::read_failed(read_name_, err); }

void TextInput::fail(const char* fmt, ...) const {
  va_list ap;
  va_start(ap, fmt);
  const std::string message = vcformat(fmt, ap);
  va_end(ap);
  // Reports under name_, the name as given, not the opened file_.
  fatal_err("Error. %s line %ld: %s\n", name_.c_str(), line_no_, message.c_str());
}

void TextInput::fail_at(long line, const char* fmt, ...) const {
  va_list ap;
  va_start(ap, fmt);
  const std::string message = vcformat(fmt, ap);
  va_end(ap);
  fatal_err("Error. %s line %ld: %s\n", name_.c_str(), line, message.c_str());
}

#include "prep_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "fatal.h"

namespace {

[[gnu::format(printf, 1, 0)]] std::string vformat(const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, fmt, ap);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// InputFile

std::string checked_input_name(const std::string& name) {
  // The stream layer reads standard input under a name beginning with "--".
  if (name == "-") return "--";
  if (name.starts_with("--")) {
    fatal_err("Error. Cannot open %s: a file name may not begin with \"--\" (use ./%s)\n", name.c_str(), name.c_str());
  }
  if (name.find('$') == std::string::npos) {
    // Checked here for a message that says why; the stream layer's own
    // message would not.
    std::FILE* probe = std::fopen(name.c_str(), "re");
    if (probe == nullptr) fatal_err("Error. Cannot open %s: %s\n", name.c_str(), std::strerror(errno));
    struct stat st;
    const bool is_dir = fstat(fileno(probe), &st) == 0 && S_ISDIR(st.st_mode);
    std::fclose(probe);
    if (is_dir) fatal_err("Error. Cannot open %s: %s\n", name.c_str(), std::strerror(EISDIR));
  }
  return name;
}

InputFile::InputFile(std::string name) : name_(std::move(name)), opened_(checked_input_name(name_)) {
  stream_ = stream_input(opened_, &is_pipe_, &compression_);
}

bool InputFile::next(std::string& line) {
  if (!stream_.is_open() || !read_line(stream_.get(), line)) {
    line.clear();
    return false;
  }
  ++line_no_;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

void InputFile::close() {
  if (stream_.is_open()) {
    if (std::ferror(stream_.get()) && is_pipe_ == 0) {
      fatal_err("Error. Cannot read %s: %s\n", name_.c_str(), std::strerror(errno));
    }
    stream_close(stream_, is_pipe_, opened_);
  }
}

void InputFile::fail(const char* fmt, ...) const {
  va_list ap;
  va_start(ap, fmt);
  std::string message = vformat(fmt, ap);
  va_end(ap);
  fatal_err("Error. %s line %ld: %s\n", name_.c_str(), line_no_, message.c_str());
}

void InputFile::fail_at(long line, const char* fmt, ...) const {
  va_list ap;
  va_start(ap, fmt);
  std::string message = vformat(fmt, ap);
  va_end(ap);
  fatal_err("Error. %s line %ld: %s\n", name_.c_str(), line, message.c_str());
}

// ---------------------------------------------------------------------------
// Outputs that are inputs

void refuse_folder_outputs_among_inputs(const std::string& dir, const std::string& prefix,
                                        const std::vector<std::string>& inputs) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with(prefix)) refuse_output_among_inputs(it->path().string(), inputs);
  }
}

// ---------------------------------------------------------------------------
// Messages and options

void warn(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string message = vformat(fmt, ap);
  va_end(ap);
  errf("Warning. %s\n", message.c_str());
}

int parse_options(int argc, char** argv, const char* shortopts, const option* longopts, const char* help,
                  const std::function<void(int, const char*)>& on_option) {
  const std::string sub = argv[0];
  // ':' first: a missing value comes back as ':', and getopt prints nothing.
  const std::string optstring = std::string(":") + shortopts;
  opterr = 0;
  optind = 0;  // 0, not 1: GNU getopt then starts over completely (a new argv)
  for (;;) {
    int index = -1;
    const int c = getopt_long(argc, argv, optstring.c_str(), longopts, &index);
    if (c == -1) break;
    if (c == 'h') {
      outf("%s", help);
      return -1;
    }
    // The word at fault: a long option as the user wrote it (without any
    // "=value"), a short one from optopt.
    std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    const bool is_long = word.starts_with("--");
    if (is_long) word = word.substr(0, word.find('='));
    const std::string what = is_long || optopt == 0 ? word : std::string("-") + static_cast<char>(optopt);
    if (c == '?' && is_long && optopt != 0) {
      fatal_err("Error. respred-prep %s: option %s takes no value\n", sub.c_str(), what.c_str());
    }
    if (c == '?') {
      fatal_err("Error. respred-prep %s: unknown option %s (respred-prep %s -h lists the options)\n", sub.c_str(),
                what.c_str(), sub.c_str());
    }
    if (c == ':') fatal_err("Error. respred-prep %s: option %s needs a value\n", sub.c_str(), what.c_str());
    on_option(c, optarg);
  }
  return optind;
}

char label_option(const char* subcommand, const char* value) {
  const std::string_view v = value;
  if (v.size() != 1 || v[0] == '#' || v[0] <= ' ' || v[0] > '~') {
    fatal_err("Error. respred-prep %s: --label takes one printable character other than a blank and '#', not '%s'\n",
              subcommand, value);
  }
  return v[0];
}

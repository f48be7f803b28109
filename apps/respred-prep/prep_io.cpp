/*
 * Helpers shared by the subcommands. One checks that no existing file a subcommand may write into
 * a folder is also among its inputs. Others print Warning lines, run a getopt_long loop that turns
 * every option error into a one-line fatal message, and check a --label value. parse_options
 * resets getopt's global state on each call, so each subcommand can run its own loop over its own
 * argv.
 */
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

// ---------------------------------------------------------------------------
// Outputs that are inputs

void refuse_folder_outputs_among_inputs(const std::string& dir, const std::string& prefix,
                                        const std::vector<std::string>& inputs) {
  // The error_code form of the iterator does not throw: a folder that cannot be read simply ends
  // the loop.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Only the file name is compared with prefix, not the folder part of the path.
    if (it->path().filename().string().starts_with(prefix)) refuse_output_among_inputs(it->path().string(), inputs);
  }
}

// ---------------------------------------------------------------------------
// Messages and options

void warn(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const std::string message = vcformat(fmt, ap);
  va_end(ap);
  errf("Warning. %s\n", message.c_str());
}

int parse_options(int argc, char** argv, const char* shortopts, const option* longopts, const char* help,
                  const std::function<void(int, const char*)>& on_option) {
  const std::string sub = argv[0];
  // ':' first: a missing value comes back as ':', and getopt prints nothing.
  const std::string optstring = std::string(":") + shortopts;
  opterr = 0;
  // With the error branches below, this loop reaches on_option only for recognised options with
  // their required values.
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
    // GNU getopt_long reports a value given to a long option that takes none as '?' with optopt
    // set to that option's code, but an unknown long option as '?' with optopt 0; this tells the
    // two apart.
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
  // Accepts codes '!' through '~' except '#': "x" passes, while "xy", " ", "#" and "" fail.
  if (v.size() != 1 || v[0] == '#' || v[0] <= ' ' || v[0] > '~') {
    fatal_err("Error. respred-prep %s: --label takes one printable character other than a blank and '#', not '%s'\n",
              subcommand, value);
  }
  return v[0];
}

/*
 * Keeps a name for each named stream so that a read error can say which file failed; read_char
 * wraps getc and reports a stream error through fatal_err.
 */
#include "readerr.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "fatal.h"

namespace {

// The named streams; few are open at once.
std::vector<std::pair<std::FILE*, std::string>>& names() {
  static std::vector<std::pair<std::FILE*, std::string>> list;
  return list;
}

}  // namespace

void stream_name_set(std::FILE* fp, std::string name) {
  if (fp == nullptr) return;
  for (auto& [f, n] : names()) {
    if (f == fp) {
      n = std::move(name);
      return;
    }
  }
  // Naming a stream again replaces its name; a new stream is appended.
  names().emplace_back(fp, std::move(name));
}

void stream_name_forget(std::FILE* fp) {
  std::erase_if(names(), [fp](const auto& entry) { return entry.first == fp; });
}

std::string stream_name(std::FILE* fp) {
  for (const auto& [f, n] : names()) {
    if (f == fp) return n;
  }
  // Unnamed streams fall back to a generic label.
  return fp == stdin ? "standard input" : "(open stream)";
}

void read_failed(std::FILE* fp, int err) {
  fatal_err("Error. Cannot read file %s: %s\n", stream_name(fp).c_str(), err != 0 ? std::strerror(err) : "read error");
}

int read_char(std::FILE* fp) {
  // Cleared so that a failure leaving errno untouched is reported as "read error".
  errno = 0;
  const int c = std::getc(fp);
  if (c == EOF && std::ferror(fp)) read_failed(fp, errno);
  return c;
}

#include "readerr.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "fatal.h"

namespace {

// The named streams; few are open at once. The readers of every thread
// (two engines in one process, say) name and look up their streams here, so
// the list is only used under its lock.
struct Names {
  std::mutex mutex;
  std::vector<std::pair<std::FILE*, std::string>> list;
};

Names& names() {
  static Names registry;
  return registry;
}

}  // namespace

void stream_name_set(std::FILE* fp, std::string name) {
  if (fp == nullptr) return;
  Names& r = names();
  const std::lock_guard<std::mutex> lock(r.mutex);
  for (auto& [f, n] : r.list) {
    if (f == fp) {
      n = std::move(name);
      return;
    }
  }
  r.list.emplace_back(fp, std::move(name));
}

void stream_name_forget(std::FILE* fp) {
  Names& r = names();
  const std::lock_guard<std::mutex> lock(r.mutex);
  std::erase_if(r.list, [fp](const auto& entry) { return entry.first == fp; });
}

std::string stream_name(std::FILE* fp) {
  {
    Names& r = names();
    const std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& [f, n] : r.list) {
      if (f == fp) return n;
    }
  }
  return fp == stdin ? "standard input" : "(open stream)";
}

void read_failed(const std::string& name, int err) {
  fatal_err("Error. Cannot read file %s: %s\n", name.c_str(), err != 0 ? std::strerror(err) : "read error");
}

void read_failed(std::FILE* fp, int err) { read_failed(stream_name(fp), err); }

int read_char(std::FILE* fp) {
  errno = 0;
  const int c = std::getc(fp);
  if (c == EOF && std::ferror(fp)) read_failed(fp, errno);
  return c;
}

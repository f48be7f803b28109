#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "fatal.h"

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  if (path_.empty() || path_ == "-") {
    to_stdout_ = true;
    fp_ = stdout;
    return;
  }
  const std::size_t slash = path_.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  temp_ = dir + "." + base + ".XXXXXX";
  const int fd = mkstemp(temp_.data());
  if (fd < 0) fatal("Error. Cannot write to %s: %s\n", path_.c_str(), std::strerror(errno));
  // mkstemp makes the file private; the output gets the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  fp_ = fdopen(fd, "w");
  if (fp_ == nullptr) {
    ::close(fd);
    std::remove(temp_.c_str());
    fatal("Error. Cannot write to %s: %s\n", path_.c_str(), std::strerror(errno));
  }
}

OutputFile::~OutputFile() {
  if (to_stdout_ || done_) return;
  std::fclose(fp_);
  std::remove(temp_.c_str());
}

void OutputFile::write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), fp_); }

void OutputFile::commit() {
  if (to_stdout_) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) fatal("Error. Cannot write to standard output\n");
    done_ = true;
    return;
  }
  const bool failed = std::ferror(fp_) != 0;
  const int closed = std::fclose(fp_);
  done_ = true;
  if (failed || closed != 0 || std::rename(temp_.c_str(), path_.c_str()) != 0) {
    const int err = errno;
    std::remove(temp_.c_str());
    fatal("Error. Cannot write to %s: %s\n", path_.c_str(), std::strerror(err));
  }
}

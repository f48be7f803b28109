/*
 * Sends a subcommand's output either to standard output or to a temporary file created beside the
 * requested name. commit() closes the temporary and renames it onto that name. If commit() never
 * ran, the destructor deletes the temporary, so only complete output ever appears under the
 * requested name.
 */
#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fatal.h"

OutputFile::OutputFile(const std::string& name) {
  if (name.empty() || name == "-") {
    name_ = "standard output";
    fp_ = stdout;
    return;
  }
  name_ = name;
  // mkstemp needs a writable, NUL-terminated buffer ending in six X's and replaces them in place,
  // so templ.data() then holds the real name: "out.txt" becomes "out.txt.tmp" plus six generated
  // characters.
  std::vector<char> templ(name.begin(), name.end());
  for (char c : std::string_view(".tmpXXXXXX")) templ.push_back(c);
  templ.push_back('\0');
  const int fd = mkstemp(templ.data());
  if (fd < 0) fatal_err("Error. Cannot write to %s: %s\n", name.c_str(), std::strerror(errno));
  temp_ = templ.data();
  // mkstemp makes the file private; give it the mode a new file would get.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  fp_ = fdopen(fd, "w");
  if (fp_ == nullptr) {
    const int err = errno;
    close(fd);
    // The temporary already exists on disk, and no destructor runs for a constructor that never
    // finished, so it is removed here.
    std::remove(temp_.c_str());
    fatal_err("Error. Cannot write to %s: %s\n", name.c_str(), std::strerror(err));
  }
}

OutputFile::~OutputFile() {
  // temp_ is empty for standard output, which is never closed, and after a successful commit(), so
  // the renamed file stays.
  if (temp_.empty()) return;
  if (fp_ != nullptr) std::fclose(fp_);
  std::remove(temp_.c_str());
}

void OutputFile::commit() {
  if (temp_.empty()) {
    if (std::fflush(fp_) != 0 || std::ferror(fp_)) fatal_err("Error. Cannot write to %s: %s\n", name_.c_str(), std::strerror(errno));
    return;
  }
  std::FILE* fp = fp_;
  // fp_ is cleared before fclose so the destructor can never close the same stream again.
  fp_ = nullptr;
  // The error flag must be read before fclose, after which the stream cannot be queried. errno can
  // be 0 for an error flagged earlier, hence EIO as the fallback.
  const bool bad = std::ferror(fp) != 0;
  if (std::fclose(fp) != 0 || bad) fatal_err("Error. Cannot write to %s: %s\n", name_.c_str(), std::strerror(errno ? errno : EIO));
  if (std::rename(temp_.c_str(), name_.c_str()) != 0) fatal_err("Error. Cannot write to %s: %s\n", name_.c_str(), std::strerror(errno));
  temp_.clear();
}

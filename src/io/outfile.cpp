#include "outfile.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "fatal.h"

// ---------------------------------------------------------------------------
// The temporaries a signal removes: a fixed table, so that the handler reads
// it without allocating or locking. A slot is free (0), being filled (1) or
// names a temporary (2). An output beyond the table's size still works; only
// a signal would leave its temporary behind.

namespace {

constexpr int kSlots = 64;
char g_temp_names[kSlots][PATH_MAX];
std::atomic<int> g_slot_state[kSlots];
std::atomic<bool> g_soft_stop{false};
std::atomic<int> g_stop_signal{0};
std::atomic<const char*> g_stop_message{nullptr};

int register_temp(const std::string& name) {
  if (name.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (g_slot_state[i].compare_exchange_strong(expected, 1)) {
      std::memcpy(g_temp_names[i], name.c_str(), name.size() + 1);
      g_slot_state[i].store(2);
      return i;
    }
  }
  return -1;
}

void unregister_temp(int slot) {
  if (slot >= 0) g_slot_state[slot].store(0);
}

extern "C" void on_stop_signal(int sig) {
  if (g_soft_stop.load() && g_stop_signal.load() == 0) {
    g_stop_signal.store(sig);
    return;
  }
  for (int i = 0; i < kSlots; ++i) {
    if (g_slot_state[i].load() == 2) unlink(g_temp_names[i]);
  }
  if (const char* message = g_stop_message.load()) {
    const ssize_t ignored = write(STDERR_FILENO, message, std::strlen(message));
    (void)ignored;
  }
  signal(sig, SIG_DFL);
  raise(sig);  // delivered, with its default action, once the handler returns
}

// The test hook of RESPRED_TEST_OUTPUT for the output to `path`.
struct Hook {
  long long fail_after = -1;
  long long pause_after = -1;
  bool fail_close = false;
  bool fail_rename = false;
};

Hook hook_for(const std::string& path) {
  Hook h;
  const char* value = std::getenv("RESPRED_TEST_OUTPUT");
  if (value == nullptr || *value == '\0') return h;
  std::string setting = value;
  const std::size_t at = setting.find('@');
  if (at != std::string::npos) {
    const std::string suffix = setting.substr(at + 1);
    setting.resize(at);
    if (!path.ends_with(suffix)) return h;
  }
  const std::size_t colon = setting.find(':');
  const std::string kind = setting.substr(0, colon);
  const long long n = colon == std::string::npos ? 0 : std::atoll(setting.c_str() + colon + 1);
  if (kind == "write") h.fail_after = n;
  if (kind == "pause") h.pause_after = n;
  h.fail_close = kind == "close";
  h.fail_rename = kind == "rename";
  return h;
}

}  // namespace

// ---------------------------------------------------------------------------
// OutputFile

// The temporary's stream writes through this, so that a write error keeps its
// reason and the test hook can fail or hold a write.
struct OutputFile::Cookie {
  int fd = -1;
  long long written = 0;
  int error = 0;  // the reason of the first failed write
  Hook hook;
};

namespace {

ssize_t cookie_write(void* c, const char* buf, std::size_t n) {
  auto& k = *static_cast<OutputFile::Cookie*>(c);
  std::size_t allowed = n;
  bool full = false;
  if (k.hook.fail_after >= 0 && k.written + static_cast<long long>(n) > k.hook.fail_after) {
    allowed = static_cast<std::size_t>(std::max(0LL, k.hook.fail_after - k.written));
    full = true;
  }
  std::size_t done = 0;
  while (done < allowed) {
    const ssize_t w = ::write(k.fd, buf + done, allowed - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      if (k.error == 0) k.error = errno;
      return -1;
    }
    done += static_cast<std::size_t>(w);
  }
  k.written += static_cast<long long>(done);
  if (full) {
    if (k.error == 0) k.error = ENOSPC;
    errno = ENOSPC;
    return -1;
  }
  if (k.hook.pause_after >= 0 && k.written > k.hook.pause_after) {
    k.hook.pause_after = -1;
    for (int i = 0; i < 600 && g_stop_signal.load() == 0; ++i) {
      const timespec tenth{0, 100000000};
      nanosleep(&tenth, nullptr);
    }
  }
  return static_cast<ssize_t>(n);
}

int cookie_close(void* c) {
  auto& k = *static_cast<OutputFile::Cookie*>(c);
  const int fd = k.fd;
  k.fd = -1;
  return fd < 0 ? 0 : ::close(fd);
}

[[noreturn]] void cannot_write(const std::string& path, int err) {
  fatal_err("Error. Cannot write to %s: %s\n", path.c_str(), std::strerror(err));
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path), target_(path) {
  if (path_.empty() || path_ == "-") {
    fp_ = out_stream();
    return;
  }
  struct stat st;
  const bool exists = ::stat(path_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) cannot_write(path_, EISDIR);
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a FIFO: it cannot be replaced, and needs no protecting.
    direct_ = true;
    fp_ = std::fopen(path_.c_str(), "we");
    if (fp_ == nullptr) cannot_write(path_, errno);
    return;
  }
  // A symbolic link keeps pointing at the new file: the file it names is replaced.
  struct stat lst;
  if (exists && ::lstat(path_.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* real = ::realpath(path_.c_str(), nullptr)) {
      target_ = real;
      std::free(real);
    }
  }
  // The temporary sits next to the target, so the rename stays on one file system.
  const std::size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  if (base.size() > 200) base.resize(200);  // room for the dot and the suffix in a name
  std::string pattern = folder + "." + base + ".XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) cannot_write(path_, errno);
  temp_ = pattern;
  slot_ = register_temp(temp_);
  // mkstemp makes the file private; give it the target's mode, or the mode a
  // new file would get.
  mode_t mode = st.st_mode & 07777;
  if (!exists) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  cookie_ = new Cookie;
  cookie_->fd = fd;
  cookie_->hook = hook_for(path_);
  fp_ = fopencookie(cookie_, "w", cookie_io_functions_t{nullptr, cookie_write, nullptr, cookie_close});
  if (fp_ == nullptr) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp_.c_str());
    unregister_temp(slot_);
    temp_.clear();
    delete cookie_;
    cookie_ = nullptr;
    cannot_write(path_, err);
  }
}

OutputFile::~OutputFile() {
  if (direct_ && fp_ != nullptr) std::fclose(fp_);
  if (temp_.empty()) {
    delete cookie_;
    return;
  }
  if (fp_ != nullptr) {
    __fpurge(fp_);  // what is still buffered goes nowhere
    std::fclose(fp_);
  }
  ::unlink(temp_.c_str());
  unregister_temp(slot_);
  delete cookie_;
}

void OutputFile::commit() {
  if (fp_ == nullptr) return;
  if (!direct_ && temp_.empty()) {
    if (std::fflush(fp_) != 0 || std::ferror(fp_)) {
      fatal_err("Error. Cannot write to standard output: %s\n", std::strerror(errno));
    }
    return;
  }
  if (direct_) {
    int err = std::fflush(fp_) != 0 || std::ferror(fp_) ? errno : 0;
    if (std::fclose(fp_) != 0 && err == 0) err = errno;
    fp_ = nullptr;
    if (err != 0) cannot_write(path_, err);
    return;
  }
  int err = 0;
  if (std::fflush(fp_) != 0 || std::ferror(fp_)) {
    err = cookie_->error != 0 ? cookie_->error : EIO;
    __fpurge(fp_);
  } else if (cookie_->hook.fail_close) {
    err = ENOSPC;
  } else if (::fdatasync(cookie_->fd) != 0 && errno != EINVAL && errno != EROFS) {
    err = errno;  // EINVAL, EROFS: a file system that does not sync
  }
  if (std::fclose(fp_) != 0 && err == 0) err = errno;
  fp_ = nullptr;
  if (err == 0 && g_stop_signal.load() != 0) {  // a soft stop: the output is dropped
    ::unlink(temp_.c_str());
    unregister_temp(slot_);
    temp_.clear();
    stop_if_signalled("before " + path_ + " was complete (not written)");
  }
  if (err == 0 && cookie_->hook.fail_rename) err = ENOSPC;
  if (err == 0 && std::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp_.c_str());
    unregister_temp(slot_);
    temp_.clear();
    cannot_write(path_, err);
  }
  unregister_temp(slot_);
  temp_.clear();
}

// ---------------------------------------------------------------------------
// An output that is also an input

void refuse_output_among_inputs(const std::string& output, const std::vector<std::string>& inputs) {
  const bool to_stdout = output.empty() || output == "-";
  struct stat out;
  if ((to_stdout ? ::fstat(STDOUT_FILENO, &out) : ::stat(output.c_str(), &out)) != 0 || !S_ISREG(out.st_mode)) {
    return;
  }
  for (const std::string& in : inputs) {
    struct stat st;
    if ((in == "-" ? ::fstat(STDIN_FILENO, &st) : ::stat(in.c_str(), &st)) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_dev != out.st_dev || st.st_ino != out.st_ino) continue;
    const std::string name = to_stdout ? "standard output" : output;
    const std::string as = in == output ? "" : " (as " + (in == "-" ? std::string("standard input") : in) + ")";
    fatal_err("Error. Output file %s is also an input%s\n", name.c_str(), as.c_str());
  }
}

// ---------------------------------------------------------------------------
// Signals

void install_stop_handler() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal ignored when the program started (nohup, a background job)
    // stays ignored.
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

void set_soft_stop(bool on) { g_soft_stop.store(on); }

int stop_signal() { return g_stop_signal.load(); }

void stop_if_signalled(const std::string& where) {
  const int sig = g_stop_signal.load();
  if (sig == 0) return;
  const char* name = sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "a signal";
  throw ProcessExit{128 + sig, cformat("Error. Stopped by %s %s\n", name, where.c_str()), Channel::err};
}

void set_stop_message(const char* message) { g_stop_message.store(message); }

// Streams over files, standard streams and child processes.
#include "streams.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "alloc.h"
#include "fatal.h"
#include "readerr.h"
#include "sysutils.h"

extern char** environ;

namespace {

// Waits for a child, retrying on interruption. Returns its wait status, or -1
// when it cannot be waited for.
int wait_child(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, 0);
    if (r == pid) return status;
    if (r == -1 && errno == EINTR) continue;
    return -1;
  }
}

bool is_standard_stream(std::FILE* fp) { return fp == stdin || fp == stdout || fp == stderr; }

// Starts `args[0]` (found through the search path) with `in_fd` as its
// standard input (when not -1), `out_fd` as its standard output and its
// standard error on /dev/null. Returns false when it could not be started.
bool spawn_child(const std::vector<std::string>& args, int in_fd, int out_fd, pid_t* pid) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  // dup2 clears close-on-exec on the child's copies.
  bool ok = (in_fd < 0 || posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO) == 0) &&
            posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO) == 0 &&
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0;
  // The child gets the default broken-pipe handling whatever ours is, so a
  // decompressor whose reader stops early ends quietly.
  sigset_t defaults;
  sigset_t mask;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&mask);
  ok = ok && posix_spawnattr_setsigdefault(&attr, &defaults) == 0 && posix_spawnattr_setsigmask(&attr, &mask) == 0 &&
       posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
  int rc = ok ? posix_spawnp(pid, argv[0], &actions, &attr, argv.data(), environ) : -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0;
}

// Starts `args` with `in_fd` as its standard input and its standard output
// on a new pipe. Returns the reading end as a stream, or null when the child
// could not be started.
std::FILE* spawn_reader(const std::vector<std::string>& args, int in_fd, pid_t* pid) {
  int fds[2];
  // Close-on-exec, so that no other child (of a stream opened later) holds this
  // pipe and keeps the decompressor from seeing its reader go away.
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  bool started = spawn_child(args, in_fd, fds[1], pid);
  close(fds[1]);
  if (!started) {
    close(fds[0]);
    return nullptr;
  }
  std::FILE* fp = fdopen(fds[0], "r");
  if (fp == nullptr) {
    close(fds[0]);
    wait_child(*pid);
  }
  return fp;
}

// Starts `args` with its standard input on a new pipe and its standard output
// on `out_fd`. Returns the writing end as a stream, or null when the child
// could not be started.
std::FILE* spawn_writer(const std::vector<std::string>& args, int out_fd, pid_t* pid) {
  int fds[2];
  // Close-on-exec, so that no later child holds the writing end open and keeps
  // this compressor from seeing the end of its input.
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  bool started = spawn_child(args, fds[0], out_fd, pid);
  close(fds[0]);
  if (!started) {
    close(fds[1]);
    return nullptr;
  }
  std::FILE* fp = fdopen(fds[1], "w");
  if (fp == nullptr) {
    close(fds[1]);
    wait_child(*pid);
  }
  return fp;
}

// Ends the process unless a child's wait status says it ended well: exit
// status 0, the broken-pipe signal, or status 141 (a shell's report of that
// signal).
void check_child_status(int status, const std::string& filename) {
  const bool accepted = status == 0 || (WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) ||
                        (WIFEXITED(status) && WEXITSTATUS(status) == 141);
  if (status == -1 || !accepted) fatal_err("Unable to close I/O process, file %s!\n\n", filename.c_str());
}

// Closes a pipe stream and waits for its child; with `check`, ends the
// process unless the child ended well.
void close_child(ChildStream& stream, bool check, const std::string& filename) {
  const int status = stream.close_and_wait();
  if (check) check_child_status(status, filename);
}

}  // namespace

ChildStream& ChildStream::operator=(ChildStream&& o) noexcept {
  if (this != &o) {
    close_and_wait();
    fp_ = o.fp_;
    child_ = o.child_;
    owned_ = o.owned_;
    source_ = o.source_;
    status_ = o.status_;
    buffer_ = std::move(o.buffer_);
    o.fp_ = nullptr;
    o.child_ = -1;
    o.owned_ = false;
    o.source_ = nullptr;
  }
  return *this;
}

void ChildStream::set_buffer(std::unique_ptr<char[]> buffer, std::size_t size) {
  if (fp_ == nullptr || !owned_ || buffer == nullptr) return;
  if (size == 0 || setvbuf(fp_, buffer.get(), _IOFBF, size) == 0) buffer_ = std::move(buffer);
}

ChildStream::~ChildStream() { close_and_wait(); }

int ChildStream::close_and_wait() {
  if (fp_ != nullptr && owned_) {
    stream_name_forget(fp_);
    std::fclose(fp_);
  }
  fp_ = nullptr;
  owned_ = false;
  const int status = wait_for_child();
  status_ = 0;
  if (source_ != nullptr) std::fclose(source_);
  source_ = nullptr;
  return status;
}

int ChildStream::wait_for_child() {
  if (child_ > 0) status_ = wait_child(child_);
  child_ = -1;
  return status_;
}

bool ChildStream::file_position(long long& done, long long& size) const {
  std::FILE* f = source_ != nullptr ? source_ : fp_;
  if (f == nullptr) return false;
  const int fd = fileno(f);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  done = static_cast<long long>(at);
  size = static_cast<long long>(st.st_size);
  return true;
}

namespace {

// Read buffer of an input file or decompressor pipe: stdio's default (the
// file system's block, often 4 KiB) costs a read call every few dozen lines.
constexpr std::size_t kInputBuffer = 256 * 1024;

// The stream with its large read buffer; without memory for one it keeps
// stdio's.
InputStream buffered(InputStream stream) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kInputBuffer]);
  stream.set_buffer(std::move(buffer), kInputBuffer);
  return stream;
}

}  // namespace

InputStream stream_input(std::string& filename, int* is_pipe, int* compression) {
  expand_filename(filename);
  *is_pipe = 0;
  *compression = 0;
  if (filename.starts_with("--")) return InputStream(stdin, -1, false);

  std::FILE* fp = std::fopen(filename.c_str(), "re");
  if (fp == nullptr) fatal_err("Unable to open(r) file %s\n", filename.c_str());

  // A directory opens like a file but reads as nothing: no input file either.
  struct stat st {};
  const bool known = fstat(fileno(fp), &st) == 0;
  if (known && S_ISDIR(st.st_mode)) {
    std::fclose(fp);
    fatal_err("Unable to open(r) file %s\n", filename.c_str());
  }
  // A regular file that is not compressed (its first byte, looked at without
  // reading through the stream, is no 1F) is read through a large buffer,
  // which must be set before the first read. A compressed file is only
  // looked at here; its decompressor's pipe gets the buffer.
  std::unique_ptr<char[]> buffer;
  unsigned char first = 0;
  if (known && S_ISREG(st.st_mode) && (pread(fileno(fp), &first, 1, 0) != 1 || first != 0x1F)) {
    buffer.reset(new (std::nothrow) char[kInputBuffer]);
    if (buffer != nullptr && setvbuf(fp, buffer.get(), _IOFBF, kInputBuffer) != 0) buffer.reset();
  }
  int c = std::getc(fp);
  // Nor is a file whose first read fails (it would read as empty).
  if (c == EOF && std::ferror(fp)) {
    std::fclose(fp);
    fatal_err("Unable to open(r) file %s\n", filename.c_str());
  }
  if (c != 0x1F) {
    if (c != EOF) std::ungetc(c, fp);
    stream_name_set(fp, filename);
    InputStream plain(fp, -1, true);
    plain.set_buffer(std::move(buffer), 0);  // already fp's: the stream now keeps it
    return plain;
  }
  int c2 = std::getc(fp);

  // The decompressor reads the file from its standard input, a copy of our
  // descriptor: the offset the two share tells how far it has come.
  std::vector<std::string> args;
  if (c2 == 0x9D) {
    *compression = 1;
    args = {"uncompress", "-c"};
  } else if (c2 == 0x8B) {
    *compression = 2;
    args = {"gzip", "-c", "-d", "-q"};
  } else {
    std::fclose(fp);
    fatal_err("Unrecognised compression format %s!\n\n", filename.c_str());
  }
  *is_pipe = 1;
  pid_t pid = -1;
  std::FILE* pipe = lseek(fileno(fp), 0, SEEK_SET) == 0 ? spawn_reader(args, fileno(fp), &pid) : nullptr;
  if (pipe == nullptr) {
    std::fclose(fp);
    fatal_err("Unable to decompress file >%s<!\n\n", filename.c_str());
  }
  stream_name_set(pipe, filename);
  InputStream stream(pipe, pid, true);
  stream.set_source(fp);
  return buffered(std::move(stream));
}

void stream_close(InputStream& stream, int is_pipe, const std::string& filename) {
  std::FILE* fp = stream.get();
  if (fp == nullptr) return;
  if (is_pipe == 0) {
    if (is_standard_stream(fp)) return;  // standard input stays open
    stream.close_and_wait();
    return;
  }
  // A reader that stopped before the end may have made the decompressor fail
  // on its broken pipe in any way (a signal, or an exit status of its own):
  // that is no error. A stream read to its end must have ended cleanly.
  bool at_end = std::feof(fp) || std::ferror(fp) || std::getc(fp) == EOF;
  close_child(stream, at_end, filename);
}

void stream_check_ended(InputStream& stream, int is_pipe, const std::string& filename) {
  if (is_pipe != 0 && stream.is_open()) check_child_status(stream.wait_for_child(), filename);
}

OutputStream stream_output(const std::string& filename, int* is_pipe, int mode, MessageSink& msg) {
  *is_pipe = 0;
  if (mode != 0 && mode != 1 && mode != 2) {
    fatal_err("Unrecognised compression format %d %s!\n\n", mode, filename.c_str());
  }
  if (filename.starts_with("--")) {
    if (mode == 1) msg.write("# No compression for stdout\n");
    if (mode == 2) msg.write("# No gzip for stdout\n");
    return OutputStream(out_stream(), -1, false);
  }
  if (mode == 0) {
    std::FILE* fp = std::fopen(filename.c_str(), "we");
    if (fp == nullptr) fatal_err("Cannot write to %s\n", filename.c_str());
    return OutputStream(fp, -1, true);
  }
  // The compressor's output file is opened here, under exactly this name.
  int fd = open(filename.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fatal_err("Cannot write to %s\n", filename.c_str());
  // -f: compress exits with status 2 when it cannot shrink its input (a short
  // text); the data is written either way and must not count as a failure.
  const std::vector<std::string> args = mode == 1 ? std::vector<std::string>{"compress", "-c", "-f"}
                                                  : std::vector<std::string>{"gzip", "-c"};
  pid_t pid = -1;
  std::FILE* pipe = spawn_writer(args, fd, &pid);
  close(fd);
  if (pipe == nullptr) fatal_err("Unable to compress file!\n\n");
  *is_pipe = 1;
  return OutputStream(pipe, pid, true);
}

void stream_close(OutputStream& stream, int is_pipe, const std::string& filename) {
  std::FILE* fp = stream.get();
  if (fp == nullptr) return;
  if (!stream.owned() || is_standard_stream(fp)) {  // standard output stays open
    std::fflush(fp);
    return;
  }
  if (is_pipe == 0) {
    stream.close_and_wait();
    return;
  }
  close_child(stream, true, filename);
}

namespace {

// getline's buffer, kept between calls so reading a file allocates once.
struct LineBuffer {
  char* data = nullptr;
  std::size_t capacity = 0;
  ~LineBuffer() { std::free(data); }
};

}  // namespace

int read_line_raw(std::FILE* fp, std::string_view& line) {
  thread_local LineBuffer buf;
  errno = 0;
  ssize_t n = getline(&buf.data, &buf.capacity, fp);
  const int err = errno;
  line = {};
  if (n < 0 && err == ENOMEM && !std::feof(fp)) alloc_failed("a line buffer");
  // A read that failed, also after part of a line, is no end of the input.
  if (std::ferror(fp)) {
    errno = err;
    return -1;
  }
  if (n < 0) return 0;
  std::size_t len = static_cast<std::size_t>(n);
  if (const void* nul = std::memchr(buf.data, '\0', len))
    len = static_cast<std::size_t>(static_cast<const char*>(nul) - buf.data);
  line = std::string_view(buf.data, len);  // getline's terminator, or the NUL, follows it
  return 1;
}

bool read_line_view(std::FILE* fp, std::string_view& line) {
  const int got = read_line_raw(fp, line);
  if (got < 0) read_failed(fp, errno);
  return got > 0;
}

bool read_line_peek(std::FILE* fp, std::string_view& line) {
#if defined(__GLIBC__)
  // The unread part of glibc's buffer is [_IO_read_ptr, _IO_read_end), the
  // two fields its getc_unlocked macro reads and advances: moving the read
  // pointer past a line is what reading the line character by character
  // would do. Anything else (a line that runs past the buffer, an empty
  // buffer) goes through getline.
  char* begin = fp->_IO_read_ptr;
  char* end = fp->_IO_read_end;
  if (begin != nullptr && begin < end) {
    if (void* nl = std::memchr(begin, '\n', static_cast<std::size_t>(end - begin))) {
      char* after = static_cast<char*>(nl) + 1;
      fp->_IO_read_ptr = after;
      std::size_t len = static_cast<std::size_t>(after - begin);
      if (const void* nul = std::memchr(begin, '\0', len))
        len = static_cast<std::size_t>(static_cast<const char*>(nul) - begin);
      line = std::string_view(begin, len);
      return true;
    }
  }
#endif
  return read_line_view(fp, line);
}

bool read_line(std::FILE* fp, std::string& line) {
  std::string_view text;
  if (!read_line_view(fp, text)) {
    line.clear();
    return false;
  }
  allocate([&] { line.assign(text); }, "Error. Cannot allocate a line buffer\n");
  return true;
}

void skip_comments(std::FILE* fp) {
  for (;;) {
    int c = read_char(fp);
    if (c == EOF || c == '\0') return;
    if (c != '#') {
      std::ungetc(c, fp);
      return;
    }
    // The rest of the comment line, whatever its length.
    do {
      c = read_char(fp);
    } while (c != EOF && c != '\n');
    if (c == EOF) return;
  }
}

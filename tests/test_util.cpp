/*
 * Implements the shared test helpers. CaptureOutput swaps the program's out_stream() and
 * err_stream() globals for memory streams and puts the old ones back when destroyed. catch_exit
 * turns a ProcessExit exception into an ExitResult, and expect_exit checks one. run_command builds
 * argument and environment arrays in the parent, then forks through wait_status_of, connects the
 * child's descriptors to files in a TempDir, and reads the status and output after the wait.
 * Restore records undo closures and runs them newest first.
 */
#include "test_util.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

// The current streams are saved before being replaced, so the destructor can put them back.
CaptureOutput::CaptureOutput()
    : saved_out_(out_stream()),
      saved_err_(err_stream()),
      out_(open_memstream(&out_buf_, &out_len_)),
      err_(open_memstream(&err_buf_, &err_len_)) {
  out_stream() = out_;
  err_stream() = err_;
}

CaptureOutput::~CaptureOutput() {
  // The globals are put back before the memory streams are closed, so nothing writes to a closed
  // stream.
  out_stream() = saved_out_;
  err_stream() = saved_err_;
  std::fclose(out_);
  std::fclose(err_);
  // open_memstream hands its buffers to the caller, and they may only be freed after fclose.
  std::free(out_buf_);
  std::free(err_buf_);
}

std::string CaptureOutput::out() {
  // The buffer pointer and length are only updated on a flush, so the stream is flushed before
  // reading.
  std::fflush(out_);
  return std::string(out_buf_, out_len_);
}

std::string CaptureOutput::err() {
  std::fflush(err_);
  return std::string(err_buf_, err_len_);
}

// Only ProcessExit is caught, so any other exception propagates. When f returns normally, ended
// stays false.
ExitResult catch_exit(const std::function<void()>& f) {
  ExitResult r;
  try {
    f();
  } catch (const ProcessExit& e) {
    r.ended = true;
    r.status = e.status;
    r.message = e.message;
    r.channel = e.channel;
  }
  return r;
}

void expect_exit(const std::function<void()>& f, int status, const std::string& message, Channel channel) {
  ExitResult r = catch_exit(f);
  EXPECT_TRUE(r.ended) << "expected the process to end with: " << message;
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(r.message, message);
  // Channels are compared as ints so gtest can print them on failure.
  EXPECT_EQ(static_cast<int>(r.channel), static_cast<int>(channel));
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "respred-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which needs the writable buffer of tmpl.
  char* made = mkdtemp(tmpl.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& contents) const {
  std::filesystem::path p = path_ / name;
  std::ofstream f(p, std::ios::binary);
  f << contents;
  return p.string();
}

// fp reads from the member copy, so the MemFile must outlive every read. Empty text gets an empty
// temporary file, where the first read hits end of file.
MemFile::MemFile(const std::string& text) : buffer(text) {
  // fmemopen on a zero-length buffer is allowed in glibc but keep one byte of room.
  if (buffer.empty()) {
    fp = std::tmpfile();
  } else {
    fp = fmemopen(buffer.data(), buffer.size(), "r");
  }
}

MemFile::~MemFile() {
  if (fp) std::fclose(fp);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code overload, a missing folder yields an empty list instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search restarts one past each hit, so overlapping places count: "aa" occurs 3 times in
  // "aaaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

int exit_status(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  // For example, a child killed by signal 9 gives 137.
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

int wait_status_of(const std::function<int()>& child) {
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  // _exit ends the child without running atexit handlers or flushing the stdio buffers copied from
  // the parent.
  if (pid == 0) _exit(child());
  int status = 0;
  // waitpid is retried when a signal interrupts it, and any other error throws.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
  }
  return status;
}

namespace {

// Opens `path` as descriptor `fd` of this (child) process.
bool open_as(const std::string& path, int fd, int flags) {
  const int got = open(path.c_str(), flags, 0644);
  if (got < 0) return false;
  // open returns the lowest free descriptor, which may already be fd, and then no dup2 is needed.
  if (got == fd) return true;
  const bool ok = dup2(got, fd) == fd;
  close(got);
  return ok;
}

// NULL-terminated pointers into `words`, for exec.
std::vector<char*> c_words(std::vector<std::string>& words) {
  std::vector<char*> p;
  p.reserve(words.size() + 1);
  // The pointers refer into words, so words must outlive the result and must not be resized.
  for (std::string& w : words) p.push_back(w.data());
  p.push_back(nullptr);
  return p;
}

// This process's environment with `changes` made ("NAME=VALUE" words).
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view word(*e);
    bool changed = false;
    // A name matches only together with its '=', so a change to RT_B leaves RT_BX in place.
    for (const auto& [name, value] : changes) changed = changed || word.starts_with(name + "=");
    if (!changed) env.emplace_back(word);
  }
  for (const auto& [name, value] : changes) env.push_back(name + "=" + value);
  return env;
}

}  // namespace

RunResult run_command(const std::vector<std::string>& argv, const CommandOptions& options) {
  if (argv.empty()) throw std::invalid_argument("run_command: no program");
  TempDir io;
  const std::string in = io.write("stdin", options.input);
  const std::string out = io.file("stdout");
  const std::string err = io.file("stderr");
  // Everything the child needs is made here: after fork it only opens and execs.
  std::vector<std::string> words = argv;
  const std::vector<char*> args = c_words(words);
  // As after a shell's cd, PWD names the working folder.
  std::vector<std::pair<std::string, std::string>> changes;
  // The folder is made absolute in the parent, before the child's chdir could change what a
  // relative path means.
  if (!options.folder.empty()) changes.emplace_back("PWD", std::filesystem::absolute(options.folder).string());
  changes.insert(changes.end(), options.env.begin(), options.env.end());
  std::vector<std::string> env_words = environment_with(changes);
  const std::vector<char*> env = c_words(env_words);
  const std::string folder = options.folder.string();
  const int status = wait_status_of([&] {
    constexpr int kWrite = O_WRONLY | O_CREAT | O_TRUNC;
    // Status 125 marks a failed set-up in the child, kept apart from 127 for an exec that returns.
    if (!open_as(in, 0, O_RDONLY) || !open_as(out, 1, kWrite)) return 125;
    // With err_to_out, descriptor 2 copies descriptor 1, so the stderr file is never created and
    // read_file returns "".
    if (options.err_to_out ? dup2(1, 2) != 2 : !open_as(err, 2, kWrite)) return 125;
    if (!folder.empty() && chdir(folder.c_str()) != 0) return 125;
    if (options.in_child && !options.in_child()) return 125;
    execvpe(args[0], args.data(), env.data());
    return 127;
  });
  RunResult r;
  r.status = exit_status(status);
  // The files are read only after the wait, so they hold everything the child wrote.
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

RunResult run_script(const std::string& script, const CommandOptions& options) {
  return run_command({"bash", "-c", script}, options);
}

int run_shell(const std::string& cmd) {
  return exit_status(wait_status_of([&] {
    // No descriptors are redirected, so the command writes to the test's own channels.
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    return 127;
  }));
}

Restore::~Restore() {
  // Undoing in reverse order means a variable changed twice ends at the value saved first.
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
}

Restore& Restore::cwd(const std::filesystem::path& dir) {
  undo_.push_back([saved = std::filesystem::current_path()] { std::filesystem::current_path(saved); });
  std::filesystem::current_path(dir);
  return *this;
}

Restore& Restore::env(const char* name, const char* value) {
  const char* old = std::getenv(name);
  // had separates an unset variable from an empty one, so undoing unsets it instead of setting it
  // to "".
  undo_.push_back([var = std::string(name), had = old != nullptr, saved = std::string(old != nullptr ? old : "")] {
    if (had) {
      setenv(var.c_str(), saved.c_str(), 1);
    } else {
      unsetenv(var.c_str());
    }
  });
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
  return *this;
}

#include "test_util.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

CaptureOutput::CaptureOutput()
    : saved_out_(out_stream()),
      saved_err_(err_stream()),
      out_(open_memstream(&out_buf_, &out_len_)),
      err_(open_memstream(&err_buf_, &err_len_)) {
  out_stream() = out_;
  err_stream() = err_;
}

CaptureOutput::~CaptureOutput() {
  out_stream() = saved_out_;
  err_stream() = saved_err_;
  std::fclose(out_);
  std::fclose(err_);
  std::free(out_buf_);
  std::free(err_buf_);
}

std::string CaptureOutput::out() {
  std::fflush(out_);
  return std::string(out_buf_, out_len_);
}

std::string CaptureOutput::err() {
  std::fflush(err_);
  return std::string(err_buf_, err_len_);
}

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
  EXPECT_EQ(static_cast<int>(r.channel), static_cast<int>(channel));
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "respred-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& contents) const {
  std::filesystem::path p = path_ / name;
  std::ofstream f(p, std::ios::binary);
  f << contents;
  return p.string();
}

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

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

int run_shell(const std::string& cmd) {
  int st = std::system(cmd.c_str());
  if (st == -1) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

Restore::~Restore() {
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
}

Restore& Restore::cwd(const std::filesystem::path& dir) {
  undo_.push_back([saved = std::filesystem::current_path()] { std::filesystem::current_path(saved); });
  std::filesystem::current_path(dir);
  return *this;
}

Restore& Restore::env(const char* name, const char* value) {
  const char* old = std::getenv(name);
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

#include "program.h"

#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "alloc.h"

bool same_open_file(std::FILE* a, std::FILE* b) {
  const int fa = fileno(a);
  const int fb = fileno(b);
  if (fa < 0 || fb < 0) return false;
  struct stat sa {};
  struct stat sb {};
  if (fstat(fa, &sa) != 0 || fstat(fb, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool reader_gone(std::FILE* fp) {
  const int fd = fileno(fp);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return false;
  // The writing end of a pipe without a reader polls as an error.
  pollfd p{fd, POLLOUT, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

namespace {

void write_err(std::string_view text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), err_stream());
  std::fflush(err_stream());
}

// Standard output's error: the output is the only place it says so.
bool copies_to_err(const ExitPolicy& policy) {
  return policy.copy_errors_to_err && !same_open_file(out_stream(), err_stream());
}

// A failed write to standard output: its error flag, or the message the
// writers of whole texts end the run with.
bool is_output_failure(const ProcessExit& e) {
  return std::ferror(out_stream()) != 0 || e.message.starts_with("Error. Cannot write to standard output");
}

// Ends the process as SIGPIPE's default action does.
[[noreturn]] void end_by_sigpipe() {
  std::fflush(err_stream());
  std::signal(SIGPIPE, SIG_DFL);
  sigset_t pipe_only;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_UNBLOCK, &pipe_only, nullptr);
  std::raise(SIGPIPE);
  std::_Exit(128 + SIGPIPE);  // not reached: the signal ends the process
}

int report(const ProcessExit& e, const ExitPolicy& policy) {
  if (policy.before_message != nullptr) policy.before_message();
  int status = 0;
  if (!policy.messages_on_err && !policy.error_prefix) {
    status = report_exit(e);
    if (e.status != 0 && e.channel == Channel::out && copies_to_err(policy)) write_err(e.shown_before + e.message);
  } else {
    const Channel channel = policy.messages_on_err && !e.message.empty() ? Channel::err : e.channel;
    const bool prefix = policy.error_prefix && e.status != 0 && !e.message.empty() && !e.message.starts_with("Error");
    status = report_exit(ProcessExit{e.status, prefix ? "Error. " + e.message : e.message, channel});
  }
  write_err(e.hint);
  return status;
}

int out_of_memory(const ExitPolicy& policy) {
  if (policy.before_message != nullptr) policy.before_message();
  const int status = report_out_of_memory(policy.out_of_memory);
  if (policy.out_of_memory == Channel::out && copies_to_err(policy)) report_out_of_memory(Channel::err);
  return status;
}

}  // namespace

int run_program(const std::function<int()>& body, const ExitPolicy& policy) {
  try {
    const int status = body();
    const bool failed = std::fflush(out_stream()) != 0;
    const int error = errno;
    // A write of the body may have failed already (the stream's error flag).
    if (policy.quiet_closed_pipe && (failed || std::ferror(out_stream()) != 0) &&
        ((failed && error == EPIPE) || reader_gone(out_stream()))) {
      end_by_sigpipe();
    }
    if (failed && policy.check_output) fatal_err("Error. Cannot write to standard output: %s\n", std::strerror(error));
    return status;
  } catch (const ProcessExit& e) {
    // The children of the run were reaped as the error unwound.
    if (policy.quiet_closed_pipe && is_output_failure(e) && reader_gone(out_stream())) end_by_sigpipe();
    return report(e, policy);
  } catch (const std::bad_alloc&) {  // an allocation that no module guards
    return out_of_memory(policy);
  } catch (const std::length_error&) {
    return out_of_memory(policy);
  }
}

void FirstError::keep(std::exception_ptr error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!first_) first_ = std::move(error);
}

bool FirstError::empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !first_;
}

void FirstError::rethrow() const {
  std::exception_ptr error;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    error = first_;
  }
  if (error) std::rethrow_exception(error);
}

/*
 * Runs a program body and turns its outcome into an exit status: a ProcessExit is reported as the
 * ExitPolicy asks, a failed allocation becomes the out-of-memory report, and standard output is
 * flushed after a normal return. FirstError keeps, under its mutex, only the first exception given
 * to it, so that it can be rethrown later.
 */
#include "program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "alloc.h"

namespace {

int report(const ProcessExit& e, const ExitPolicy& policy) {
  if (policy.before_message != nullptr) policy.before_message();
  // With neither option set, the exit is reported unchanged.
  if (!policy.messages_on_err && !policy.error_prefix) return report_exit(e);
  const Channel channel = policy.messages_on_err && !e.message.empty() ? Channel::err : e.channel;
  // Only a failing status with a message not already starting with "Error" gets the prefix, so
  // status 1 with "Bad input" prints "Error. Bad input".
  const bool prefix = policy.error_prefix && e.status != 0 && !e.message.empty() && !e.message.starts_with("Error");
  return report_exit(ProcessExit{e.status, prefix ? "Error. " + e.message : e.message, channel});
}

int out_of_memory(const ExitPolicy& policy) {
  if (policy.before_message != nullptr) policy.before_message();
  return report_out_of_memory(policy.out_of_memory);
}

}  // namespace

int run_program(const std::function<int()>& body, const ExitPolicy& policy) {
  try {
    const int status = body();
    // A write error held in the buffer shows only at this flush.
    if (std::fflush(out_stream()) != 0 && policy.check_output) {
      fatal_err("Error. Cannot write to standard output: %s\n", std::strerror(errno));
    }
    return status;
  } catch (const ProcessExit& e) {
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
    // The pointer is copied under the lock and rethrown outside it, so the mutex is not held while
    // the exception propagates.
    error = first_;
  }
  if (error) std::rethrow_exception(error);
}

// Allocation failures. When memory runs out, every module ends the run the
// same way: with one message that says what could not be allocated and exit
// status 1, through fatal() (or fatal_err() for the readers whose messages go
// to standard error). A std::bad_alloc, or a std::length_error for a size no
// container can hold, is turned into that message where the allocation
// happens; run_program (program.h) catches what escapes everywhere else.
#pragma once

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "fatal.h"

// Ends the run with "Error. Cannot allocate WHAT\n" on standard output.
[[noreturn]] void alloc_failed(const char* what);

// Ends the run with a reader's own allocation message, verbatim, on `channel`.
[[noreturn]] void alloc_failed_message(const std::string& message, Channel channel = Channel::out);

// The last line of defence: prints "Error. Cannot allocate memory\n" on
// `channel` (standard output unless told) for an allocation failure nothing
// else caught, flushes, and returns the exit status 1. Allocates nothing.
int report_out_of_memory(Channel channel = Channel::out);

// ---------------------------------------------------------------------------
// Test hook: the n-th guarded allocation from now on (1: the next) fails
// with std::bad_alloc, as if memory had run out there. With `escape`, the
// failure passes through the guards, as a failure of an allocation that no
// module guards would. 0 disarms the hook. Only for tests; the allocations of
// all threads count, and exactly one of them fails.
void alloc_fail_at(long n, bool escape = false);

namespace alloc_detail {
extern std::atomic<long> countdown;  // guarded allocations until the injected failure; 0: none
void tick();                         // throws std::bad_alloc when the countdown reaches 0
bool escaping();                     // the injected failure is not to be caught
}  // namespace alloc_detail

// Called where a guarded allocation starts; throws the injected failure.
inline void alloc_checkpoint() {
  if (alloc_detail::countdown.load(std::memory_order_relaxed) > 0) alloc_detail::tick();
}

// Runs make() and returns its result. When it runs out of memory, ends the
// run with `message` on `channel`: a text, or a callable that returns the
// text (formatted only on failure).
template <class Make, class Message>
auto allocate(Make&& make, Message&& message, Channel channel = Channel::out) -> decltype(make()) {
  try {
    alloc_checkpoint();
    return make();
  } catch (const std::bad_alloc&) {
    if (alloc_detail::escaping()) throw;
  } catch (const std::length_error&) {
  }
  if constexpr (std::is_invocable_v<Message>) {
    alloc_failed_message(message(), channel);
  } else {
    alloc_failed_message(message, channel);
  }
}

// Runs make() and returns its result, or a value-initialised result (a null
// pointer) when it runs out of memory; the caller reports the failure.
template <class Make>
auto allocate_or_null(Make&& make) -> decltype(make()) {
  try {
    alloc_checkpoint();
    return make();
  } catch (const std::bad_alloc&) {
    if (alloc_detail::escaping()) throw;
  } catch (const std::length_error&) {
  }
  return std::remove_cvref_t<decltype(make())>{};
}

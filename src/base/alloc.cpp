#include "alloc.h"

#include <cstdio>
#include <cstring>

void alloc_failed(const char* what) { fatal("Error. Cannot allocate %s\n", what); }

void alloc_failed_message(const std::string& message, Channel channel) {
  if (channel == Channel::err) fatal_err("%s", message.c_str());
  fatal("%s", message.c_str());
}

int report_out_of_memory(Channel channel) {
  static const char message[] = "Error. Cannot allocate memory\n";
  std::FILE* to = channel == Channel::err ? err_stream() : out_stream();
  std::fwrite(message, 1, sizeof message - 1, to);
  std::fflush(to);
  return 1;
}

namespace alloc_detail {

std::atomic<long> countdown{0};
namespace {
// Set by alloc_fail_at, kept until the next call, so the injected failure
// passes through nested guards.
bool escape_guards = false;
}  // namespace

void tick() {
  long left = countdown.load(std::memory_order_relaxed);
  while (left > 0 && !countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
  }
  if (left == 1) throw std::bad_alloc();  // this call took the last one
}

bool escaping() { return escape_guards; }

}  // namespace alloc_detail

void alloc_fail_at(long n, bool escape) {
  alloc_detail::countdown.store(n > 0 ? n : 0);
  alloc_detail::escape_guards = n > 0 && escape;
}

/*
 * Keeps a one-line status of sequences and residues done on a terminal stream. sequence_done
 * counts, drawing on the first sequence and then at most every 250 ms; draw adds the share read
 * when the source reports a size above 0. finish redraws only if a line shows, erases it, and
 * zeroes the sequence count so a second finish, such as the destructor's, does nothing.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "streams.h"

namespace {

// Redraws at most this often.
constexpr std::chrono::milliseconds kInterval{250};

}  // namespace

bool Progress::wanted() {
  const char* e = std::getenv("RESPRED_PROGRESS");
  if (e != nullptr && std::strcmp(e, "0") == 0) return false;
  return isatty(STDERR_FILENO) == 1;
}

Progress::Progress(std::FILE* out, const ChildStream* source)
    : out_(out), source_(source), start_(std::chrono::steady_clock::now()), last_draw_(start_) {}

Progress::~Progress() { finish(); }

std::string Progress::line(long long sequences, long long residues, double seconds, double fraction) {
  char buf[160];
  const double rate = seconds > 0 ? static_cast<double>(residues) / seconds : 0.0;
  int n = std::snprintf(buf, sizeof buf, "respred: %lld sequences, %lld residues, %.0f residues/s", sequences, residues,
                        rate);
  // An n below the buffer size means the first text was not cut, so buf + n stays inside buf; a
  // negative n skips the suffix.
  if (fraction >= 0 && n > 0 && static_cast<std::size_t>(n) < sizeof buf) {
    std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), ", %.0f%% read", 100.0 * fraction);
  }
  return buf;
}

void Progress::draw() {
  const auto now = std::chrono::steady_clock::now();
  double fraction = -1;
  long long done = 0, size = 0;
  if (source_ != nullptr && source_->file_position(done, size) && size > 0) {
    // Capping done at size keeps a position past the known size at 100%.
    fraction = static_cast<double>(std::min(done, size)) / static_cast<double>(size);
  }
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // "\r" back to the line's start, "\033[K" erases what a longer line left.
  std::fprintf(out_, "\r%s\033[K", line(sequences_, residues_, seconds, fraction).c_str());
  std::fflush(out_);
  last_draw_ = now;
  drawn_ = true;
}

void Progress::sequence_done(long long residues) {
  ++sequences_;
  residues_ += residues;
  if (sequences_ == 1 || std::chrono::steady_clock::now() - last_draw_ >= kInterval) draw();
}

void Progress::clear() {
  if (!drawn_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  drawn_ = false;
}

void Progress::finish() {
  if (sequences_ == 0) return;
  if (drawn_) draw();
  clear();
  sequences_ = 0;
}

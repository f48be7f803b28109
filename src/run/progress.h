// A one-line progress display on standard error for long runs: sequences and
// residues done, residues per second and, for an input file of known size,
// the fraction read. Drawn only when standard error is a terminal and
// RESPRED_PROGRESS is not "0", so pipelines and logs never see it; standard
// output is never touched.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

class ChildStream;

class Progress {
 public:
  // Whether a run should show progress: standard error is a terminal and
  // RESPRED_PROGRESS is not "0".
  static bool wanted();

  // `out` is the terminal; `source` (may be null) the input whose position
  // gives the fraction done.
  Progress(std::FILE* out, const ChildStream* source);
  ~Progress();  // the final state, then the line cleared
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // One more sequence of `residues` residues is done: drawn after the first
  // sequence, then at most a few times a second.
  void sequence_done(long long residues);
  // Draws the final state and clears the line (before a message, at the end).
  void finish();
  // Erases the line when one is drawn.
  void clear();

  // The line for these counts (pure, for tests): fraction < 0 when unknown.
  static std::string line(long long sequences, long long residues, double seconds, double fraction);

 private:
  void draw();

  std::FILE* out_;
  const ChildStream* source_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
  long long sequences_ = 0;
  long long residues_ = 0;
  bool drawn_ = false;  // a line is on the terminal
};

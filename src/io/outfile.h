// Output files written whole or not at all, the removal of unfinished ones
// when a signal stops the program, and the refusal of an output that is also
// an input.
//
// An OutputFile writes to a temporary file next to its target (".NAME.XXXXXX"
// in the same folder, so the rename stays on one file system) and renames it
// into place only once everything is written, flushed and synced. Until then
// the target is as it was; a failed write, flush, sync, close or rename ends
// the run with one "Error. Cannot write to NAME: REASON" line and removes the
// temporary. A target that exists and is no regular file (a device such as
// /dev/null or /dev/full, a FIFO) is written directly, and "" or "-" is the
// output channel (standard output), both streamed as they are written.
//
// Test hook: the environment variable RESPRED_TEST_OUTPUT makes every
// temporary-file output (or only those whose target path ends with SUFFIX)
// fail the way a full disk makes it fail, with ENOSPC:
//   write:N[@SUFFIX]  a write past the file's first N bytes fails (the first
//                     N bytes reach the temporary)
//   close[@SUFFIX]    the sync before the rename fails
//   rename[@SUFFIX]   the rename fails
//   pause:N[@SUFFIX]  once more than N bytes are written, the writer sleeps
//                     (up to a minute) so that a test can send a signal while
//                     the temporary exists.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class OutputFile {
 public:
  explicit OutputFile(const std::string& path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // An output not committed is dropped: its temporary removed, the target
  // left as it was.
  ~OutputFile();

  std::FILE* get() const { return fp_; }
  // The target's name as given.
  const std::string& path() const { return path_; }
  // Flushes and checks the output; for a file, syncs, closes and renames the
  // temporary to the target (unless a soft stop is pending: see below). Any failure ends the run with "Error. Cannot
  // write to NAME: REASON" ("standard output" for the output channel).
  void commit();

  struct Cookie;  // the temporary's writer (outfile.cpp)

 private:
  std::string path_;
  std::string target_;  // where the temporary goes: path_, or the file a symbolic link names
  std::string temp_;
  std::FILE* fp_ = nullptr;
  Cookie* cookie_ = nullptr;
  int slot_ = -1;        // in the table of temporaries a signal removes
  bool direct_ = false;  // a device or FIFO written in place
};

// Ends the run with "Error. Output file OUTPUT is also an input" when the
// file `output` (standard output for "" or "-") is one of `inputs` ("-" is
// standard input): the same regular file by name, by another path or by a
// hard link (the same device and inode). Names that do not exist yet are no
// input. Call it before anything is read.
void refuse_output_among_inputs(const std::string& output, const std::vector<std::string>& inputs);

// Installs the handler of SIGINT, SIGTERM and SIGHUP: it removes the
// temporaries of the OutputFiles not yet committed (with unlink, which is
// safe in a handler), writes the message of set_stop_message() if there is
// one, and ends the process by the same signal (exit status 128 + its number
// in a shell). Only a SIGKILL leaves a temporary behind.
void install_stop_handler();

// While on, a signal only records its number (stop_signal()) and the program
// stops at its next check; a second signal ends it at once as above.
void set_soft_stop(bool on);
// The number of the signal received while the soft stop was on; 0 before one.
int stop_signal();
// After such a signal: ends the run with "Error. Stopped by SIGNAME WHERE"
// and the exit status 128 + its number. OutputFile::commit() calls it just
// before the rename (the output is then dropped: "before NAME was complete
// (not written)").
void stop_if_signalled(const std::string& where);
// The line the handler writes on standard error before it ends the process
// (a string that lives as long as the program); nullptr for none.
void set_stop_message(const char* message);

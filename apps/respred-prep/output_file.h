// The output of a companion subcommand: standard output, or a file written
// under a temporary name in the same folder and renamed at the end, so a
// failed run never leaves a half-written file under the name asked for.
#pragma once

#include <cstdio>
#include <string>

class OutputFile {
 public:
  // Standard output for "" or "-"; else creates "NAME.tmpXXXXXX" beside NAME.
  // Failure ends the process with "Error. Cannot write to %s: %s\n".
  explicit OutputFile(const std::string& name);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the temporary when commit() was not reached.
  ~OutputFile();

  std::FILE* get() const { return fp_; }
  // Flushes, closes and renames the temporary to the name asked for (for
  // standard output, flushes). Write errors end the process with
  // "Error. Cannot write to %s: %s\n".
  void commit();

 private:
  std::string name_;
  std::string temp_;
  std::FILE* fp_ = nullptr;
};

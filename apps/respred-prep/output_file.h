// An output file that appears whole or not at all: written to a temporary
// file in the same folder and renamed into place by commit(). Destroyed
// before commit() (an error ended the run), the temporary file is removed,
// so no half-written output is ever left behind. The name "-" (or an empty
// name) is standard output.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* get() const { return fp_; }
  const std::string& path() const { return path_; }
  void write(std::string_view text);
  // Flushes, closes and renames the file into place; ends the run with an
  // "Error." line when any write failed.
  void commit();

 private:
  std::string path_;
  std::string temp_;
  std::FILE* fp_ = nullptr;
  bool to_stdout_ = false;
  bool done_ = false;
};

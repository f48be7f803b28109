// File names of the chains' pictures, and the --width option of the
// pictures.
#pragma once

#include <set>
#include <string>

// The file name (without ".svg") of a chain: see `respred-prep plot -h`.
// Remembers the names it gave, so that no two chains share one (nor two
// names that differ only in case).
class FileNamer {
 public:
  std::string name(const std::string& chain, int ordinal);

 private:
  std::set<std::string> given_;
};

// The residues per row of a --width value (10 to 1000); ends the process otherwise.
int width_option(const char* subcommand, const char* value);

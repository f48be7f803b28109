// Line lists: files held in memory as chains of their meaningful lines.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Verbosity flag of the line-list module (starts at 1).
extern int list_verbose;
void set_list_verbose(int verbose);

// One line of a file, without its newline; a chain in file order.
struct LONGLINELIST {
  std::unique_ptr<LONGLINELIST> next;
  std::string line;

  LONGLINELIST() = default;
  LONGLINELIST(const LONGLINELIST&) = delete;
  LONGLINELIST& operator=(const LONGLINELIST&) = delete;
  ~LONGLINELIST() {  // iterative, so a long chain cannot overflow the stack
    for (auto p = std::move(next); p;) p = std::move(p->next);
  }
};

// Reads a file (through stream_input: plain, compressed or standard input;
// "$" references in `path` are expanded in place) as a chain of its lines,
// dropping lines that begin with "#" and empty lines. Lines of any length are
// kept whole. Prints "# Read %i elements on longlinelist %s\n". Returns null
// for a file without such lines.
std::unique_ptr<LONGLINELIST> longlinelist_read(std::string& path);

// The same on an already open stream; `name` is only used in the count line.
std::unique_ptr<LONGLINELIST> longlinelist_read_fp(std::FILE* fp, const std::string& name);

void longlinelist_free(std::unique_ptr<LONGLINELIST>& head);
std::unique_ptr<LONGLINELIST> longlinelist_alloc();
// A table of n null references (n below 0 ends the process).
std::vector<LONGLINELIST*> longlinelist_table(int n);

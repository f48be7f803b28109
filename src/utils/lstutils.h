// Line lists: files held in memory as chains of their meaningful lines.
//
// What a function here prints (its "#" lines, listings and warnings) goes to
// the MessageSink given as its last argument: the output channel unless the
// caller gives another. Errors end the process through fatal.h.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "chain.h"
#include "messages.h"
#include "xyzutils.h"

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
  ~LONGLINELIST() { release_chain(next); }  // iterative: a long chain cannot overflow the stack
};

// Reads a file (through stream_input: plain, compressed or standard input;
// "$" references in `path` are expanded in place) as a chain of its lines,
// dropping lines that begin with "#" and empty lines. Lines of any length are
// kept whole. Prints "# Read %i elements on longlinelist %s\n". Returns null
// for a file without such lines.
std::unique_ptr<LONGLINELIST> longlinelist_read(std::string& path, MessageSink& msg = stdout_sink());

// The same on an already open stream; `name` is only used in the count line.
std::unique_ptr<LONGLINELIST> longlinelist_read_fp(std::FILE* fp, const std::string& name,
                                                   MessageSink& msg = stdout_sink());

void longlinelist_free(std::unique_ptr<LONGLINELIST>& head);
std::unique_ptr<LONGLINELIST> longlinelist_alloc();
// A table of n null references (n below 0 ends the process).
std::vector<LONGLINELIST*> longlinelist_table(int n);

// ---------------------------------------------------------------------------
// Name, line and pair lists
//
// Chains in file order, each node owning the rest of the chain through `next`
// (released iteratively, so a long chain cannot overflow the stack: dropping
// the head releases everything). Texts start as "UNDEF". A word must fit its
// field, as in the list files' format: at most 55 characters (49,999 for the
// second word of a PAIRLISTLONG); the readers refuse a longer word with an
// "Error." line and exit status 1 rather than cut it. A LINELIST line is
// likewise at most 1023 characters.

// Capacities of the text fields, terminator included.
constexpr std::size_t LIST_WORD_CAP = 56;
constexpr std::size_t LIST_LINE_CAP = 1024;
constexpr std::size_t LIST_LONGWORD_CAP = 50000;

struct NAMELIST {
  std::unique_ptr<NAMELIST> next;
  std::string name = "UNDEF";

  NAMELIST() = default;
  NAMELIST(const NAMELIST&) = delete;
  NAMELIST& operator=(const NAMELIST&) = delete;
  ~NAMELIST() { release_chain(next); }
};

struct LINELIST {
  std::unique_ptr<LINELIST> next;
  std::string line = "UNDEF";
  int nword = 0;                      // filled by linelist_split
  std::vector<std::string> wordlist;  // the words of `line`, filled by linelist_split

  LINELIST() = default;
  LINELIST(const LINELIST&) = delete;
  LINELIST& operator=(const LINELIST&) = delete;
  ~LINELIST() { release_chain(next); }
};

struct PAIRLIST {
  std::unique_ptr<PAIRLIST> next;
  std::string name1 = "UNDEF";
  std::string name2 = "UNDEF";

  PAIRLIST() = default;
  PAIRLIST(const PAIRLIST&) = delete;
  PAIRLIST& operator=(const PAIRLIST&) = delete;
  ~PAIRLIST() { release_chain(next); }
};

struct PAIRLISTLONG {
  std::unique_ptr<PAIRLISTLONG> next;
  std::string name1 = "UNDEF";
  std::string name2 = "UNDEF";  // up to 49,999 characters

  PAIRLISTLONG() = default;
  PAIRLISTLONG(const PAIRLISTLONG&) = delete;
  PAIRLISTLONG& operator=(const PAIRLISTLONG&) = delete;
  ~PAIRLISTLONG() { release_chain(next); }
};

// One new node with its defaults, or null when memory is exhausted.
std::unique_ptr<NAMELIST> namelist_alloc();
std::unique_ptr<LINELIST> linelist_alloc();
std::unique_ptr<PAIRLIST> pairlist_alloc();
std::unique_ptr<PAIRLISTLONG> pairlistlong_alloc();

// Tables of n null references; a table that cannot be allocated (n below 0)
// ends the process with "Error. Cannot allocate NAMELIST TABLE %i\n" (or
// LINELIST).
std::vector<NAMELIST*> namelist_table(int n);
std::vector<LINELIST*> linelist_table(int n);

// Appends `node` (with whatever chain hangs from it) to the chain `head`,
// whose last node is `tail`: an empty chain becomes the node itself, otherwise
// the node is linked after `tail` (found by walking the chain when `tail` is
// null). `tail` then refers to `node`. Returns the head.
NAMELIST* namelist_append(std::unique_ptr<NAMELIST>& head, std::unique_ptr<NAMELIST> node, NAMELIST*& tail);
LINELIST* linelist_append(std::unique_ptr<LINELIST>& head, std::unique_ptr<LINELIST> node, LINELIST*& tail);

// The first node whose name (name1) equals `name` exactly, or null.
NAMELIST* namelist_find(NAMELIST* head, const std::string& name);
PAIRLISTLONG* pairlistlong_find(PAIRLISTLONG* head, const std::string& name);
// The first node whose line contains `pattern`, or null.
LINELIST* linelist_find(LINELIST* head, const std::string& pattern);

// Splits the line of every node into words with split (at blanks, commas
// and tabs) into `wordlist` and `nword`.
void linelist_split(LINELIST* head);

// Release whole chains (a null head does nothing).
void namelist_free(std::unique_ptr<NAMELIST>& head);
void linelist_free(std::unique_ptr<LINELIST>& head);
void pairlist_free(std::unique_ptr<PAIRLIST>& head);
void pairlistlong_free(std::unique_ptr<PAIRLISTLONG>& head);

// Readers. Files are opened with stream_input ("$" references in `path` are
// expanded in place; compressed files and "--" for standard input are
// accepted); the *_pread readers run `command` through the shell and read its
// output (its exit status is not examined; a command that cannot be started
// ends the process with "Error. Cannot read NAMELIST from process %s. Exit\n").
// Lines beginning with "#", empty lines and lines that do not give what the
// list needs are passed over. Each prints "# Read %i elements on <list> %s\n"
// (the *_read name lists and line lists and linelist_pread only when
// list_verbose is set). Returns the head, null when nothing was read.
// Name lists: the first word of each line.
std::unique_ptr<NAMELIST> namelist_read(std::string& path, MessageSink& msg = stdout_sink());
std::unique_ptr<NAMELIST> namelist_pread(const std::string& command, MessageSink& msg = stdout_sink());
// Line lists: each line without its newline.
std::unique_ptr<LINELIST> linelist_read(std::string& path, MessageSink& msg = stdout_sink());
std::unique_ptr<LINELIST> linelist_pread(const std::string& command, MessageSink& msg = stdout_sink());
// Pair lists: the first and second word of each line.
std::unique_ptr<PAIRLIST> pairlist_read(std::string& path, MessageSink& msg = stdout_sink());
std::unique_ptr<PAIRLISTLONG> pairlistlong_read(std::string& path, MessageSink& msg = stdout_sink());

// ---------------------------------------------------------------------------
// Prediction lists

// One line of a prediction summary file:
//   ID <id> pep <pep> epep <epep> aff <f> cle <f>{1 or 9} tap <f> ISEPI <i> [<extra>]
struct PREDLIST {
  std::unique_ptr<PREDLIST> next;
  Ranged<float> cle;  // the values after "cle", over 0..ncle-1
  int ncle = -9;
  float tap = -999.9f;
  float aff = -999.9f;
  std::string id = "UNDEF";
  std::string pep = "UNDEF";
  std::string epep = "UNDEF";
  int isepi = 0;
  std::string extra = "UNDEF";

  PREDLIST() = default;
  PREDLIST(const PREDLIST&) = delete;
  PREDLIST& operator=(const PREDLIST&) = delete;
  ~PREDLIST() { release_chain(next); }
};

// One new record with its defaults, or null when memory is exhausted.
std::unique_ptr<PREDLIST> predlist_alloc();

// A table of n null references; n below 0 ends the process with
// "Error. Cannot allocate PREDLIST TABLE %i\n".
std::vector<PREDLIST*> predlist_table(int n);

// Read a file (through stream_input) of short-form lines (one "cle" value),
// or of long-form lines (nine "cle" values, with or without a closing word).
// Other lines, comments and empty lines are passed over; a word longer than
// 55 characters ends the process with an "Error." line. Prints
// "# Read %i elements on predlist %s\n". Returns the head, null when no line
// matched.
std::unique_ptr<PREDLIST> predlistshort_read(std::string& path, MessageSink& msg = stdout_sink());
std::unique_ptr<PREDLIST> predlist_read(std::string& path, MessageSink& msg = stdout_sink());

void predlist_free(std::unique_ptr<PREDLIST>& head);

// Residue records and input encoding: the residue record, the block reader of
// activity and profile files, the list operations that build a network's
// working list, and the window encoder.
#pragma once

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xyzutils.h"

// Verbosity flag of the residue module (starts at 1).
extern int act_verbose;
void set_act_verbose(int verbose);

// One residue record; a sequence is a chain through `next`.
struct ACTLIST {
  std::unique_ptr<ACTLIST> next;
  char label = '?';           // first column
  char letter = '?';          // residue letter
  std::string name = "UNDEF"; // sequence name, kept whole
  int pos = -1;               // position column
  Ranged<float> act;          // values 0..na-1
  int na = -99;               // number of values; -99 when the line had none

  ACTLIST() = default;
  ACTLIST(const ACTLIST&) = delete;
  ACTLIST& operator=(const ACTLIST&) = delete;
  ~ACTLIST() {
    for (auto p = std::move(next); p;) p = std::move(p->next);
  }
};

// Reads one sequence (a block of consecutive record lines) from `fp`. The
// pending line carries the first line of the next sequence from one call to
// the next (empty, or shorter than two characters: nothing pending).
// Returns null when no record was read. Prints "# Read %i elements on actlist %s\n".
std::unique_ptr<ACTLIST> actlist_read(std::FILE* fp, std::string& pending);

std::unique_ptr<ACTLIST> actlist_cpy(const ACTLIST* list);
void actlist_free(std::unique_ptr<ACTLIST>& list);
// n null references.
std::vector<ACTLIST*> actlist_table(int n);
void actmult(ACTLIST* list, float factor);
// Appends the values of `other`'s records to `list`'s, record by record.
ACTLIST* actlist_pastelist(ACTLIST* list, const ACTLIST* other);
// Puts a one-letter-per-cell code of each record's letter before its values.
ACTLIST* actlist_addsparse(ACTLIST* list, std::string_view alphabet, float low, float high);

// The input vector of residue `centre` (0..ninput-1, zeroed, then filled).
Ranged<float> act2zelinp_new3(std::span<ACTLIST* const> table, int centre, int ninput, int half_window,
                              int length, const Ranged<float>* composition, float low, float high,
                              float relsize, int ncompo, int lenpos, int encode_ends, int iholel,
                              int iholer, int showinp);

// The same encoding written into `out` (its size is the input count), so that
// many residues can be encoded into the rows of one block. `out` is zeroed
// first; units past its end are never written.
void act2zelinp_fill(std::span<float> out, std::span<ACTLIST* const> table, int centre, int half_window,
                     int length, const Ranged<float>* composition, float low, float high, float relsize,
                     int ncompo, int lenpos, int encode_ends, int iholel, int iholer, int showinp);

// Network files: the network record, the weight-file reader and the network
// list reader.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lstutils.h"
#include "xyzutils.h"

// Verbosity flag of the network module (starts at 1).
extern int nn_verbose;
void set_nn_verbose(int verbose);

// One trained feed-forward network with its input-encoding header; an
// ensemble is a chain through `next`, in list order.
struct SYNAPS_ZEL {
  std::unique_ptr<SYNAPS_ZEL> next;          // next network of the ensemble
  std::string nin = "nin_undefined";         // at most 1023 characters
  std::string nout = "nout_undefined";       // at most 1023 characters
  std::string filename = "/dev/null";        // at most 255 characters
  int nlay = 0;                              // layers, input and output included
  Ranged<int> nper;                          // neurons per layer, 0..nlay-1
  std::vector<RangedMatrix<float>> wmtx;     // wmtx[k]: rows 0..nper[k+1]-1, columns 0..nper[k] (bias last)
  int maxnper = 0;                           // largest entry of nper
  std::string alphain = "alphain_undefined";   // input alphabet, at most 55 characters
  std::string alphaout = "alphaout_undefined"; // output alphabet, at most 55 characters
  int nwsize = -99;                          // window size
  int lenpos = -99;                          // > 0: two position units
  int lsize = -99;                           // >= 1: two relative-size units
  int lcompo = -99;                          // > 0: one composition unit per letter of alphain
  float pfac = 1.0f;                         // factor applied to profile values
  int iact = -1;                             // > 0 (and iprof != 1): needs activity input
  int iprof = -1;                            // 1: needs activity input; 3: needs a profile
  float weight = 1.0f;                       // weight in the ensemble mean
  int nialph = -99;                          // values per residue the encoding expects
  int ninput = -99;                          // second number of the NIALPH line
  int iholel = -1;                           // first window slot of the hole
  int iholer = -1;                           // last window slot of the hole
  bool all_finite = true;                    // every weight is finite (set by the readers)

  SYNAPS_ZEL() = default;
  SYNAPS_ZEL(const SYNAPS_ZEL&) = delete;
  SYNAPS_ZEL& operator=(const SYNAPS_ZEL&) = delete;
  ~SYNAPS_ZEL() {
    for (auto p = std::move(next); p;) p = std::move(p->next);
  }
};

// A new record with every field at its default.
std::unique_ptr<SYNAPS_ZEL> synaps_zel_alloc();

// Reads one weight file (plain, compressed or standard input) and returns its
// network; `next` is null, `filename` and `weight` keep their defaults.
// Expands "$" references in `path` in place. Every failure ends the process
// with its message; it never returns null.
std::unique_ptr<SYNAPS_ZEL> synaps_zel_read_file_new2(std::string& path);

// Interprets the lines of a weight file already read (a null chain is a file
// without lines); `path` is used in messages only. Fails like
// synaps_zel_read_file_new2. Does not modify or release the chain.
std::unique_ptr<SYNAPS_ZEL> synaps_zel_parse_lines(const LONGLINELIST* lines, const std::string& path);

// Reads the weight section starting at `first` (null: no weight line) for a
// network whose nlay and nper are set; returns the nlay-1 matrices, wmtx[k]
// with rows 0..nper[k+1]-1 and columns 0..nper[k] (bias last). The values
// form one stream over lines and matrices; values beyond the last weight are
// ignored. Running out of values ends the process with
// "Error. Wrong format of synaps file %i %i\n". A matrix is allocated only
// once the file is known to hold its values, so a huge layer size in a short
// file cannot exhaust memory.
std::vector<RangedMatrix<float>> synaps_zel_wmtx_linelist(const SYNAPS_ZEL& net, const LONGLINELIST* first);

// True when every weight of the network is finite (no NaN, no infinity).
// The weight-file reader stores the result in `all_finite`.
bool synaps_zel_all_finite(const SYNAPS_ZEL& net);

// Reads a network list file and every weight file it names; returns the
// chain in list order (null when the list names none). Expands `path` in
// place. Every failure ends the process with its message.
std::unique_ptr<SYNAPS_ZEL> synaps_zel_read_new(std::string& path);

// One line of a network list file, as read (newline included). Returns false
// for a line to skip (first character "#", or at most one character); else
// sets `name` to its first word and `weight` to the number that follows it
// (1.0 when there is none). A line of white space only ends the process with
// the list format message on standard error; a name longer than 255
// characters, before or after expansion, ends it with an "Error." message
// naming the list `listname`.
bool synaps_zel_list_entry(const std::string& line, const std::string& listname, std::string& name,
                           float& weight);

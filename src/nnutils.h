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

  SYNAPS_ZEL() = default;
  SYNAPS_ZEL(const SYNAPS_ZEL&) = delete;
  SYNAPS_ZEL& operator=(const SYNAPS_ZEL&) = delete;
  ~SYNAPS_ZEL() {
    for (auto p = std::move(next); p;) p = std::move(p->next);
  }
};

// A new record with every field at its default.
std::unique_ptr<SYNAPS_ZEL> synaps_zel_alloc();

// Reads one weight file. Expands "$" references in `path` in place. Every
// failure ends the process with its message.
std::unique_ptr<SYNAPS_ZEL> synaps_zel_read_file_new2(std::string& path);

// Interprets the lines of a weight file already read (for in-memory input);
// `path` is used in messages only.
std::unique_ptr<SYNAPS_ZEL> synaps_zel_parse_lines(const LONGLINELIST* lines, const std::string& path);

// Reads the weight section starting at `first` for a network whose nlay and
// nper are set; returns the nlay-1 matrices.
std::vector<RangedMatrix<float>> synaps_zel_wmtx_linelist(const SYNAPS_ZEL& net, const LONGLINELIST* first);

// Reads a network list file and every weight file it names; returns the
// chain (null when the list names none). Expands `path` in place.
std::unique_ptr<SYNAPS_ZEL> synaps_zel_read_new(std::string& path);

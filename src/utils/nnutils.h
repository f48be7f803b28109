// Network files: the network record, the weight-file reader and the network
// list reader; the older readers of the same file family, and the plain
// network record with its readers.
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
#include "lstutils.h"
#include "xyzutils.h"

// Verbosity flag of the network module (starts at 1).
extern int nn_verbose;
void set_nn_verbose(int verbose);

// One trained feed-forward network with its input-encoding header; an
// ensemble is a chain through `next`, in list order.
struct SYNAPS_ZEL {
  std::unique_ptr<SYNAPS_ZEL> next;             // next network of the ensemble
  std::string nin = "nin_undefined";            // at most 1023 characters
  std::string nout = "nout_undefined";          // at most 1023 characters
  std::string filename = "/dev/null";           // at most 255 characters
  int nlay = 0;                                 // layers, input and output included
  Ranged<int> nper;                             // neurons per layer, 0..nlay-1
  std::vector<RangedMatrix<float>> wmtx;        // wmtx[k]: rows 0..nper[k+1]-1, columns 0..nper[k] (bias last)
  int maxnper = 0;                              // largest entry of nper
  std::string alphain = "alphain_undefined";    // input alphabet, at most 55 characters
  std::string alphaout = "alphaout_undefined";  // output alphabet, at most 55 characters
  int nwsize = -99;                             // window size
  int lenpos = -99;                             // > 0: two position units
  int lsize = -99;                              // >= 1: two relative-size units
  int lcompo = -99;                             // > 0: one composition unit per letter of alphain
  float pfac = 1.0f;                            // factor applied to profile values
  int iact = -1;                                // > 0 (and iprof != 1): needs activity input
  int iprof = -1;                               // 1: needs activity input; 3: needs a profile
  float weight = 1.0f;                          // weight in the ensemble mean
  int nialph = -99;                             // values per residue the encoding expects
  int ninput = -99;                             // second number of the NIALPH line
  int iholel = -1;                              // first window slot of the hole
  int iholer = -1;                              // last window slot of the hole
  bool all_finite = true;                       // every weight is finite (set by the readers)

  SYNAPS_ZEL() = default;
  SYNAPS_ZEL(const SYNAPS_ZEL&) = delete;
  SYNAPS_ZEL& operator=(const SYNAPS_ZEL&) = delete;
  ~SYNAPS_ZEL() { release_chain(next); }
};

// A new record with every field at its default.
std::unique_ptr<SYNAPS_ZEL> synaps_zel_alloc();

// Reads one weight file (plain, compressed or standard input) and returns its
// network; `next` is null, `filename` and `weight` keep their defaults.
// Expands "$" references in `path` in place. Every failure ends the process
// with its message; it never returns null.
std::unique_ptr<SYNAPS_ZEL> synaps_zel_read_file_new2(std::string& path, MessageSink& msg = stdout_sink());

// Interprets the lines of a weight file already read (a null chain is a file
// without lines); `path` is used in messages only. Fails like
// synaps_zel_read_file_new2. Does not modify or release the chain.
std::unique_ptr<SYNAPS_ZEL> synaps_zel_parse_lines(const LONGLINELIST* lines, const std::string& path,
                                                   MessageSink& msg = stdout_sink());

// Reads the weight section starting at `first` (null: no weight line) for a
// network whose nlay and nper are set; returns the nlay-1 matrices, wmtx[k]
// with rows 0..nper[k+1]-1 and columns 0..nper[k] (bias last). The values
// form one stream over lines and matrices; values beyond the last weight are
// ignored. Running out of values ends the process with
// "Error. Wrong format of synaps file %i %i\n". A matrix is allocated only
// once the file is known to hold its values, so a huge layer size in a short
// file cannot exhaust memory.
std::vector<RangedMatrix<float>> synaps_zel_wmtx_linelist(const SYNAPS_ZEL& net, const LONGLINELIST* first,
                                                          MessageSink& msg = stdout_sink());

// True when every weight of the network is finite (no NaN, no infinity).
// The weight-file reader stores the result in `all_finite`.
bool synaps_zel_all_finite(const SYNAPS_ZEL& net);

// Reads a network list file and every weight file it names; returns the
// chain in list order (null when the list names none). Expands `path` in
// place. Every failure ends the process with its message.
std::unique_ptr<SYNAPS_ZEL> synaps_zel_read_new(std::string& path, MessageSink& msg = stdout_sink());

// One line of a network list file, as read (newline included). Returns false
// for a line to skip (first character "#", or at most one character); else
// sets `name` to its first word and `weight` to the number that follows it
// (1.0 when there is none). A line of white space only ends the process with
// the list format message on standard error; a name longer than 255
// characters, before or after expansion, ends it with an "Error." message
// naming the list `listname`.
bool synaps_zel_list_entry(const std::string& line, const std::string& listname, std::string& name, float& weight);

// ---------------------------------------------------------------------------
// Older readers of the weight-file family. They read the file line by line
// from a plain file (no decompression, no comment or empty-line handling),
// find the header lines at fixed places and scan the weights as "%13f" values
// straight from the stream. The limits of synaps_zel_read_file_new2 apply
// (at least two layer lines, layer sizes of at least 1, alphabets of at most
// 55 characters); a file beyond them ends the process with an "Error."
// message. These readers, the plain-network readers and their list readers
// take a Windows line end as a Unix one: its carriage return is no text.

// Reads a weight file of the form: alphabet line, layer lines, the NWSIZE
// place (scanned when it holds "NWSIZE", else passed over), a LENPOS line, a
// line passed over (nialph and ninput keep -99), a PFAC line, the weights.
// iholel and iholer keep -1. Expands `path` in place and prints
// "# SYNAPS_ZEL_Read_FILE (%s)\n". `next` is null, `filename` and `weight`
// keep their defaults. Every failure ends the process; it never returns null.
std::unique_ptr<SYNAPS_ZEL> synaps_zel_read_file_new(std::string& path, MessageSink& msg = stdout_sink());

// The earliest form: alphabet line, layer lines, the NWSIZE place, then the
// weights from the next line on; every other header field keeps its record
// default. Otherwise as synaps_zel_read_file_new.
std::unique_ptr<SYNAPS_ZEL> synaps_zel_read_file(std::string& path, MessageSink& msg = stdout_sink());

// Reads the weight section of a network whose nlay and nper are set from the
// current position of `fp`: per matrix k, per neuron of layer k+1, the
// nper[k] input weights and then the bias weight, each scanned as "%13f"
// (white space skipped, at most 13 characters per value, so a longer number
// is read as two values; line breaks carry no meaning; a comma is no
// separator). A value that cannot be read leaves its weight at 0 and still
// counts; once a scan fails (end of input, or characters that are no number)
// every later weight of the section stays 0 and the stream is left where
// that scan stopped. A null `fp` is an empty input. Prints one
// "# Weigth matrix ..." line per matrix and "# synaps_zel_wmtx_fp Read %d
// weights\n". Returns the nlay-1 matrices for wmtx.
std::vector<RangedMatrix<float>> synaps_zel_wmtx_fp(const SYNAPS_ZEL& net, std::FILE* fp,
                                                    MessageSink& msg = stdout_sink());

// Reads a list file of weight-file names (plain file, name not expanded; the
// first word of each line that is not skipped, as in synaps_zel_read_new; a
// second word is ignored, every weight stays 1.0) and each named file with
// synaps_zel_read_file. Returns the chain in list order (null when the list
// names none) and prints "# Read %i Zel synaps files from %s\n".
std::unique_ptr<SYNAPS_ZEL> synaps_zel_read(const std::string& path, MessageSink& msg = stdout_sink());

// ---------------------------------------------------------------------------
// Plain network record: layer structure, weights and one description line.

struct SYNAPS {
  std::unique_ptr<SYNAPS> next;           // next network of a chain
  std::string nin = "nin_undefined";      // no reader sets it
  std::string nout = "nout_undefined";    // no reader sets it
  std::string filename = "/dev/null";     // file the network came from, at most 255 characters
  int nlay = 0;                           // layers, input and output included
  Ranged<int> nper;                       // neurons per layer, 0..nlay-1
  std::vector<RangedMatrix<float>> wmtx;  // wmtx[k]: rows 0..nper[k+1]-1, columns 0..nper[k] (bias last)
  int maxnper = 0;                        // largest entry of nper
  std::string header = "UNDEF";           // the description line before the layer lines, newline included

  SYNAPS() = default;
  SYNAPS(const SYNAPS&) = delete;
  SYNAPS& operator=(const SYNAPS&) = delete;
  ~SYNAPS() { release_chain(next); }
};

// A new record with every field at its default, or null when memory is
// exhausted (no message).
std::unique_ptr<SYNAPS> synaps_alloc();

// Reads a single-network file: the first line (whatever it holds) is the
// header, then the layer lines, one line passed over, the weights
// (synaps_wmtx_fp). Prints "# SYNAPS_Read_FILE (%s)\n" with the name as given
// when nn_verbose is set, then expands `path` in place. `filename` keeps its
// default. Every failure ends the process; it never returns null.
std::unique_ptr<SYNAPS> synaps_read_file(std::string& path, MessageSink& msg = stdout_sink());

// Reads the next section of an open multi-network file: the lines before its
// first layer line (the last of them becomes `header`), the layer lines, one
// line passed over, the weights. Prints "# SYNAPS_Read_fp\n". Returns null
// when no layer line follows, and for a null `fp` (after printing
// "SYNAPS_Read_FILE_fp. fp == NULL\n"). The stream stays open, just after the
// section's last weight.
std::unique_ptr<SYNAPS> synaps_read_fp(std::FILE* fp, MessageSink& msg = stdout_sink());

// Reads every section of a multi-network file (a plain file; `path` is
// expanded in place after "# SYNAPS_Read_FILE (%s)\n" is printed with the name
// as given). Returns the chain (null when there is no section), each
// network's filename the expanded name, and stores the number of networks in
// *count (when count is not null). Prints "# Read %i synaps files from %s\n".
std::unique_ptr<SYNAPS> synaps_read_nfile(std::string& path, int* count, MessageSink& msg = stdout_sink());

// Read a list file (a plain file, its name not expanded) naming one
// single-network file per line: a line beginning with "#" or of at most one
// character is skipped, the first word of any other line is the name
// (synaps_read_pfix puts `prefix` and "/" before it when the prefix is not
// empty). Each network's filename is the expanded name it was read under.
// A line of white space only ends the process with
// "SYNAPS FORMAT\nWGTFILE\n%s" on standard error; a name longer than 255
// characters, before or after expansion, with an "Error." message. Return
// the chain in list order (null for none) and print
// "# Read %i synaps files from %s\n": synaps_read_pfix always, synaps_read
// only when nn_verbose is set.
std::unique_ptr<SYNAPS> synaps_read(const std::string& path, MessageSink& msg = stdout_sink());
std::unique_ptr<SYNAPS> synaps_read_pfix(const std::string& path, const std::string& prefix,
                                         MessageSink& msg = stdout_sink());

// The weight section of a plain network, read as synaps_zel_wmtx_fp reads
// it. Its "# Weigth matrix ..." lines and "# synaps_wmtx_fp Read %d
// weights\n" are printed only when nn_verbose is set.
std::vector<RangedMatrix<float>> synaps_wmtx_fp(const SYNAPS& net, std::FILE* fp, MessageSink& msg = stdout_sink());

// Reading secondary-structure assignments: the classic DSSP text format and
// the mmCIF that mkdssp 4 writes (its states as _struct_conf ranges, its
// residues from _pdbx_poly_seq_scheme and _atom_site).
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "textinput.h"

// One residue as the assignment gives it, in file order.
struct DsspResidue {
  std::string_view chain;  // the author's chain identifier ("" when blank)
  char letter;             // upper-case one-letter code; bridge cysteines given as C, unknown as X
  char state;              // H B E G I T S P, or '-' for none
  long line;               // line of the file that gave the residue
};

// Which input format a file holds.
enum class DsspFormat { classic, mmcif };

// Reads one DSSP file from `in` (`filename` names it in messages) and calls `emit` for every residue with coordinates, in order;
// break lines give nothing. Returns the format found. The caller counts the
// positions. Bad input ends the process through fatal_err() with
// "Error. FILE line N: ..." ("Error. FILE: empty input" for no line at all).
// When `mmcif_check` is set it is called with the line of the "data_" line
// once an mmCIF file is recognised (before any residue), so the caller can
// refuse a state mapping that format cannot honour.
DsspFormat read_dssp(TextInput& in, const std::string& filename, const std::function<void(const DsspResidue&)>& emit,
                     const std::function<void(long line)>& mmcif_check = {});

// The reduction of the eight states (and '-', no state) to classes.
class DsspMap {
 public:
  // H G I to H; E B to E; the rest to C.
  DsspMap();
  // Parses "STATES:CLASS[,STATES:CLASS]...": STATES are letters of
  // "HBEGITSP-" ('-' is no state) or '*' for every state not named; CLASS is
  // one printable, non-blank character. States named nowhere go to C. On a
  // fault returns false and sets `error` to its description.
  bool parse(std::string_view text, std::string& error);
  char operator()(char state) const { return cls_[static_cast<unsigned char>(state)]; }

 private:
  std::array<char, 256> cls_{};
};

// The states the classic format knows, '-' standing for none.
inline constexpr std::string_view kDsspStates = "HBEGITSP-";

// The file's stem for chain names: the last path component without a
// compression suffix (.gz, .Z) and without its last extension ("1abc.dssp.gz"
// gives "1abc"). A name with nothing left keeps its last component.
std::string dssp_stem(std::string_view filename);

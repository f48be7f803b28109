// The predictor's program: its command line and main.
#pragma once

#include <string>
#include <vector>

#include "engine.h"
#include "sysutils.h"

// The option values of one command line, and the option table that the
// parser writes them through (it points into this object, so the object is
// neither copied nor moved).
struct CommandLine {
  int sdev = 0;          // -sdev: print the deviation after every mean
  int synlist = 0;       // -slist: the positional argument is a network list
  int verbose = 0;       // -v
  int printclass = 0;    // -pc: end each line with the class letter
  float imax = 1.0f;     // -imax: high value of the input encoding
  float imin = 0.0f;     // -imin: low value of the input encoding
  int maxsize = 1000;    // -z: divisor of the relative size
  std::string proffile;  // -p: profile input, empty for none
  std::string actfile;   // -a: activity input, empty for none
  char skipchar = '-';   // -s: residues with this label are skipped
  int showinp = 0;       // -showinp: print every input vector

  // The option table, ended by an all-zero row.
  std::vector<PARAM> table;

  CommandLine();
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // The run's options from these values (the environment's not read); an
  // input named "-" is standard input.
  RunOptions run_options() const;
};

// The whole program; returns the exit status.
int driver_main(int argc, char** argv);

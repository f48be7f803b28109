// The predictor's entry: option table, option values and the whole run.
#pragma once

#include <string>

#include "sysutils.h"

// Option values, written by the parser only.
extern int p_sdev;            // -sdev: print the deviation after every mean
extern int p_synlist;         // -slist: the positional argument is a network list
extern int p_verbose;         // -v
extern int p_printclass;      // -pc: end each line with the class letter
extern float p_imax;          // -imax: high value of the input encoding
extern float p_imin;          // -imin: low value of the input encoding
extern int p_maxsize;         // -z: divisor of the relative size
extern std::string p_proffile;  // -p: profile input, empty for none
extern std::string p_actfile;   // -a: activity input, empty for none
extern char p_skipchar;       // -s: residues with this label are skipped
extern int p_showinp;         // -showinp: print every input vector

// The driver's option table, ended by an all-zero row.
extern PARAM param[];

struct SYNAPS_ZEL;
template <class T> class Ranged;

// Sets the bias cell of every layer of `net` in the activation matrix to 1.
void setnet(Ranged<Ranged<float>>& act, const SYNAPS_ZEL& net);

// The plain evaluation of `net` on one input vector (nper[0] values) through
// the activation matrix; writes the nper[nlay-1] outputs.
void evaluate_plain(const SYNAPS_ZEL& net, Ranged<Ranged<float>>& act, const float* input, float* output);

// The whole program; returns the exit status.
int driver_main(int argc, char** argv);

// The 20 values a labelled profile line carries for a residue letter: its
// row of BLOSUM62 (as Debian's ncbi-data ships the matrix, with rows for B, J,
// Z and X; letters without a row take X's) in the columns
// A R N D C Q E G H I L K M F P S T W Y V, each score s as 1/(1+e^(-s/2)).
#pragma once

#include <string>

// The values of `letter` (either case), each as " %.4f".
std::string blosum62_profile_values(char letter);

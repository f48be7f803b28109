// The BLOSUM62 substitution matrix (built into the program from
// data/BLOSUM62) and the residue values the example profile networks were
// trained on: a residue's row in the columns A R N D C Q E G H I L K M F P S
// T W Y V, each score s written as 1/(1+e^(-s/2)) with four decimals.
#pragma once

#include <string>
#include <string_view>

// The score of the matrix at (row, column), both upper-case letters or '*'.
// A row or column the matrix lacks takes X's. Pure; the matrix is parsed on
// first use.
int blosum62_score(char row, char column);

// The twenty values of a residue, as text: each preceded by one blank, so
// that the text follows the position on a residue line. Upper-case letters
// and '*' with a row of their own take it; any other character takes X's.
const std::string& blosum62_values(char letter);

// The parser behind both, for the tests: a matrix text in the ncbi-data
// layout ("#" comment lines, a header of column letters, one row per
// letter) into a 128 x 128 table (missing rows and columns hold INT_MIN).
// Ends the process with an "Error." line on a malformed text.
struct ScoreMatrix {
  int score[128][128];
};
ScoreMatrix parse_score_matrix(std::string_view text);

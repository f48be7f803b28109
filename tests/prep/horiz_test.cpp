// respred-prep horiz: the compact record of each chain.
#include <gtest/gtest.h>

#include <string>

#include "prep_run.h"

namespace {

// Winning means chosen for the confidence digits: 1.0, 0.95 and 0.9 give 9,
// 0.899999 gives 8, 0.05 gives 0; the tie of residue 7 goes to the first class.
const std::string kPrediction =
    "# respred -slist -pc -a x.act nets.lst\n"
    "# Output alphabet HEC\n"
    "H M a 1 1.000000 0.000000 0.000000 H\n"
    "H K a 2 0.950000 0.010000 0.040000 H\n"
    "E V a 3 0.050000 0.900000 0.050000 E\n"
    "E L a 4 0.100000 0.899999 0.000000 E\n"
    "C A a 5 0.200000 0.300000 0.500000 C\n"
    "C G a 6 0.050000 0.040000 0.030000 H\n"
    "C W a 7 0.300000 0.300000 0.300000 H\n"
    "C P a 8 0.100000 0.200000 0.700000 C\n"
    "C P a 9 0.100000 0.200000 0.700000 C\n"
    "C P a 10 0.100000 0.200000 0.700000 C\n"
    "C P a 11 0.100000 0.200000 0.700000 C\n"
    "C P a 12 0.100000 0.200000 0.700000 C\n"
    "E Y b 1 0.200000 0.600000 0.200000 E\n"
    "E Y b 2 0.200000 0.600000 0.200000 E\n"
    "C Y b 3 0.200000 0.600000 0.200000 E\n"
    "# Nlines 15 processed thorugh 1 Neural Networks\n";

// With --width 10, chain a breaks into rows of 10 and 2 residues; only the first row reaches a
// tenth residue, so only it gets a ruler, and chain b's three residues get none.
const std::string kWidth10 =
    "Name: a\n\n"
    "              10\n"
    "Conf: 9998503777\n"
    "Pred: HHEECHHCCC\n"
    "  AA: MKVLAGWPPP\n\n"
    "Conf: 77\n"
    "Pred: CC\n"
    "  AA: PP\n\n"
    "Name: b\n\n"
    "Conf: 666\n"
    "Pred: EEE\n"
    "  AA: YYY\n\n";

// At the default width all 12 residues of chain a fit one row, whose ruler marks only residue 10.
const std::string kWidth60 =
    "Name: a\n\n"
    "              10\n"
    "Conf: 999850377777\n"
    "Pred: HHEECHHCCCCC\n"
    "  AA: MKVLAGWPPPPP\n\n"
    "Name: b\n\n"
    "Conf: 666\n"
    "Pred: EEE\n"
    "  AA: YYY\n\n";

// Drops the class-letter column: each pass erases the blank and letter before a line end but keeps
// the newline, and searches again from the start until no such ending is left.
std::string without_class_letters(std::string text) {
  for (std::size_t at = text.find(" H\n"); at != std::string::npos; at = text.find(" H\n")) text.erase(at, 2);
  for (std::size_t at = text.find(" E\n"); at != std::string::npos; at = text.find(" E\n")) text.erase(at, 2);
  for (std::size_t at = text.find(" C\n"); at != std::string::npos; at = text.find(" C\n")) text.erase(at, 2);
  return text;
}

TEST(PrepHoriz, ShowsEachChain) {
  // Without letters horiz must choose each class itself; residue 6 (0.05 the largest) and the tie
  // of residue 7 both still give H, so the expected output stays kWidth60.
  const std::string no_letters = without_class_letters(kPrediction);
  std::string no_alphabet = no_letters;
  // 22 is the length of the alphabet line with its newline.
  no_alphabet.erase(no_alphabet.find("# Output alphabet HEC\n"), 22);
  std::string with_labels = kWidth60;
  // 19 and 10 are the lengths of the two AA lines with their newlines; each True row, from the
  // first column of the input lines, goes right under them.
  with_labels.replace(with_labels.find("  AA: MKVLAGWPPPPP\n"), 19, "  AA: MKVLAGWPPPPP\nTrue: HHEECCCCCCCC\n");
  with_labels.replace(with_labels.find("  AA: YYY\n"), 10, "  AA: YYY\nTrue: EEC\n");
  // A long chain: the ruler numbers every tenth residue across rows.
  std::string long_chain = "# Output alphabet HEC\n";
  // 125 residues under a 200-character name: rows of 60, 60 and 5, with the name printed whole.
  for (int i = 1; i <= 125; ++i)
    long_chain += "C A " + std::string(200, 'n') + " " + std::to_string(i) + " 0.1 0.2 0.7 C\n";
  // Each number ends in the column of its residue, so 100 to 120 have one space less before them;
  // the last row of five holds no tenth residue and gets no ruler.
  const std::string ruler60 = "              10        20        30        40        50        60\n";
  const std::string ruler120 = "              70        80        90       100       110       120\n";
  const std::string long_out = "Name: " + std::string(200, 'n') + "\n\n" + ruler60 + "Conf: " + std::string(60, '7') +
                               "\nPred: " + std::string(60, 'C') + "\n  AA: " + std::string(60, 'A') + "\n\n" +
                               ruler120 + "Conf: " + std::string(60, '7') + "\nPred: " + std::string(60, 'C') +
                               "\n  AA: " + std::string(60, 'A') + "\n\nConf: 77777\nPred: CCCCC\n  AA: AAAAA\n\n";
  run_prep_cases(
      "horiz",
      {
          {"rows of 60", {"IN"}, kPrediction, false, {0, kWidth60, ""}},
          {"rows of 10", {"--width", "10", "IN"}, kPrediction, false, {0, kWidth10, ""}},
          {"the labels", {"--labels", "IN"}, kPrediction, false, {0, with_labels, ""}},
          {"standard input", {"-"}, kPrediction, false, {0, kWidth60, ""}},
          {"gzip input", {"IN"}, kPrediction, true, {0, kWidth60, ""}},
          {"CRLF line ends", {"IN"}, crlf(kPrediction), false, {0, kWidth60, ""}},
          {"no class letters: the largest mean's letter in the alphabet", {"IN"}, no_letters, false, {0, kWidth60, ""}},
          {"--classes in place of the alphabet line", {"-c", "HEC", "IN"}, no_alphabet, false, {0, kWidth60, ""}},
          {"a long chain with a long name", {"IN"}, long_chain, false, {0, long_out, ""}},
          {"empty input: no prediction lines, as for plot and report",
           {"IN"},
           "",
           false,
           {1, "", "Error. IN: no prediction lines\n"}},
          {"no class letter and no alphabet",
           {"IN"},
           no_alphabet,
           false,
           {1, "",
            "Error. IN line 2: no class letter, and no class for output 1 in the alphabet '' (--classes names "
            "them)\n"}},
          {"a line that is no prediction",
           {"IN"},
           "H M a 1 0.5 0.2 H\nH M a 2 x H\n",
           false,
           {1, "Name: a\n", "Error. IN line 2: not a prediction line (label, letter, chain, position, means)\n"}},
          {"a width too small",
           {"-w", "5", "IN"},
           kPrediction,
           false,
           {1, "", "Error. respred-prep horiz: --width takes a number of residues from 10 to 100000, not '5'\n"}},
      });
}

}  // namespace

// respred-prep pssm: profile lines from PSI-BLAST ASCII PSSM files made by
// the real psiblast (tests/data/prep/make_pssm.sh).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "prep_run.h"
#include "test_util.h"

namespace {

// Fixture folder; the .pssm and .fasta files named below are read from here.
const std::string kDir = std::string(DATA_DIR) + "/prep/";

// Each line gets its "\n" put back, a last line without one included, so joining the elements
// rebuilds the text and an empty line shows up as "\n".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l + "\n");
  return lines;
}

// 1znf_E.pssm cut to its first two positions: blank line, title, header,
// rows 1 and 2 (lines 4 and 5), blank line, the statistics.
std::string mini_pssm() {
  // Needs at least five lines, since rows 1 and 2 are l[3] and l[4].
  const std::vector<std::string> l = lines_of(read_file(kDir + "1znf_E.pssm"));
  std::string text = l[0] + l[1] + l[2] + l[3] + l[4];
  // The search starts at row 1, so the leading blank line l[0] is passed over; the first empty
  // line found is the one after the matrix, and it and everything after it are kept, which drops
  // rows 3 onward.
  for (std::size_t i = 3; i < l.size(); ++i) {
    if (l[i] == "\n") {
      for (std::size_t j = i; j < l.size(); ++j) text += l[j];
      break;
    }
  }
  return text;
}

// Row 1 (Y): scores -2 -2 -3 -4 -3 -2 -3 -3 1 -1 0 -3 -1 5 -4 -2 -2 2 6 -1,
// percentages F 50, Y 50. Row 2 (K): -1 1 -1 -2 -2 0 0 -2 -2 1 0 3 0 -2 -2 -1
// 0 -3 -2 2, percentages K 50, V 50. By hand: 1/(1+e^-s) and 1/(1+e^(-s/2)).
const std::string kLogistic =
    "? Y in 1 0.1192 0.1192 0.0474 0.0180 0.0474 0.1192 0.0474 0.0474 0.7311 0.2689 0.5000 0.0474 0.2689 0.9933 "
    "0.0180 0.1192 0.1192 0.8808 0.9975 0.2689\n"
    "? K in 2 0.2689 0.7311 0.2689 0.1192 0.1192 0.5000 0.5000 0.1192 0.1192 0.7311 0.5000 0.9526 0.5000 0.1192 "
    "0.1192 0.2689 0.5000 0.0474 0.1192 0.8808\n";
// The same scores through 1/(1+e^(-s/2)): score 5 gives 1/(1+e^-2.5) = 0.9241, against 0.9933 in
// kLogistic.
const std::string kHalf =
    "? Y in 1 0.2689 0.2689 0.1824 0.1192 0.1824 0.2689 0.1824 0.1824 0.6225 0.3775 0.5000 0.1824 0.3775 0.9241 "
    "0.1192 0.2689 0.2689 0.7311 0.9526 0.3775\n"
    "? K in 2 0.3775 0.6225 0.3775 0.2689 0.2689 0.5000 0.5000 0.2689 0.2689 0.6225 0.5000 0.8176 0.5000 0.2689 "
    "0.2689 0.3775 0.5000 0.1824 0.2689 0.7311\n";
// The percentage columns divided by 100: 50 becomes 0.5000, and every column at 0 gives 0.0000.
const std::string kPercent =
    "? Y in 1 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.5000 "
    "0.0000 0.0000 0.0000 0.0000 0.5000 0.0000\n"
    "? K in 2 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.5000 0.0000 0.0000 "
    "0.0000 0.0000 0.0000 0.0000 0.0000 0.5000\n";

// Unlike replace_all, this changes only the first occurrence; text without `from` comes back
// unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Every row expects status 0 and empty standard error. The input file is written as "in", so its
// stem "in" is the chain name in kLogistic, and the first column is "?" unless --label is given.
TEST(PrepPssm, ConvertsScores) {
  const std::string pssm = mini_pssm();
  // The FASTA rows show that the record is picked by the chain name, or the only record when the
  // file holds one. They also show that lowercase "yk" matches residues Y and K.
  run_prep_cases("pssm",
                 {
                     {"logistic of the scores, the file's stem as name", {"IN"}, pssm, false, {0, kLogistic, ""}},
                     {"half scale", {"--scale", "half", "IN"}, pssm, false, {0, kHalf, ""}},
                     {"percentages", {"-s", "percent", "IN"}, pssm, false, {0, kPercent, ""}},
                     {"CRLF line ends", {"IN"}, crlf(pssm), false, {0, kLogistic, ""}},
                     {"gzip input", {"IN"}, pssm, true, {0, kLogistic, ""}},
                     {"standard input with a name and a label",
                      {"--name", "in", "--label", "C", "-"},
                      pssm,
                      false,
                      {0, replaced(replaced(kLogistic, "? Y", "C Y"), "? K", "C K"), ""}},
                     {"a long name",
                      {"--name", std::string(300, 'n'), "IN"},
                      pssm,
                      false,
                      {0,
                       replaced(replaced(kLogistic, " in 1 ", " " + std::string(300, 'n') + " 1 "), " in 2 ",
                                " " + std::string(300, 'n') + " 2 "),
                       ""}},
                     {"checked against the FASTA record of that name",
                      {"--fasta", "in.fasta", "IN"},
                      pssm,
                      false,
                      {0, kLogistic, ""},
                      {{"in.fasta", ">other\nMMM\n>in\nyk\n"}}},
                     {"or its only record",
                      {"--fasta", "in.fasta", "IN"},
                      pssm,
                      false,
                      {0, kLogistic, ""},
                      {{"in.fasta", ">q\nYK\n"}}},
                 });
}

// Each row expects status 1. Standard output holds the lines written before the fault was found:
// row 1 alone when residue 2 mismatches, or both rows when the file ends without statistics.
TEST(PrepPssm, RefusesBadInput) {
  const std::string pssm = mini_pssm();
  // Lines of the cut file: l[0] blank, l[1] title, l[2] header, l[3] and l[4] rows 1 and 2.
  const std::vector<std::string> l = lines_of(pssm);
  // The first "\n\n" is the end of row 2 plus the blank line after it; the +1 keeps that blank
  // line and the statistics that follow.
  const std::string statistics = pssm.substr(pssm.find("\n\n") + 1);
  // Cutting row 1 after 40 characters leaves 10 words. Cutting it after 88 leaves 22, which is
  // enough for the default scale but not for percent, as the two messages show.
  run_prep_cases(
      "pssm",
      {
          {"a residue that differs from the FASTA",
           {"-f", "in.fasta", "IN"},
           pssm,
           false,
           {1, lines_of(kLogistic)[0], "Error. IN line 5: residue 2 is K, but R in the record in of in.fasta\n"},
           {{"in.fasta", ">in\nYR\n"}}},
          {"a FASTA record longer than the matrix",
           {"-f", "in.fasta", "IN"},
           pssm,
           false,
           {1, kLogistic, "Error. IN line 6: 2 positions, but the record in of in.fasta has 3 residues\n"},
           {{"in.fasta", ">in\nYKL\n"}}},
          {"no record of that name",
           {"-f", "in.fasta", "IN"},
           pssm,
           false,
           {1, "", "Error. in.fasta holds no record named in\n"},
           {{"in.fasta", ">a\nYK\n>b\nYK\n"}}},
          {"cut short: no statistics after the matrix",
           {"IN"},
           l[0] + l[1] + l[2] + l[3] + l[4],
           false,
           {1, kLogistic,
            "Error. IN line 5: the file ends without the K and Lambda lines that follow the matrix (cut short?)\n"}},
          {"cut inside a row",
           {"IN"},
           l[0] + l[1] + l[2] + l[3].substr(0, 40) + "\n",
           false,
           {1, "",
            "Error. IN line 4: 10 words, but a PSSM row has 22 or more (position, letter, 20 scores, 20 "
            "percentages)\n"}},
          {"percentages missing",
           {"--scale=percent", "IN"},
           l[0] + l[1] + l[2] + l[3].substr(0, 88) + "\n",
           false,
           {1, "",
            "Error. IN line 4: 22 words, but a PSSM row has 42 or more (position, letter, 20 scores, 20 "
            "percentages)\n"}},
          {"a position skipped",
           {"IN"},
           l[0] + l[1] + l[2] + l[4] + statistics,
           false,
           {1, "", "Error. IN line 4: position 2 where 1 was expected\n"}},
          {"no header",
           {"IN"},
           l[3] + statistics,
           false,
           {1, "", "Error. IN: no PSSM header line (the column letters A R N D ...)\n"}},
          {"empty file",
           {"IN"},
           "",
           false,
           {1, "", "Error. IN: no PSSM header line (the column letters A R N D ...)\n"}},
          {"a header letter twice",
           {"IN"},
           l[0] + l[1] + replaced(l[2], "R", "A") + l[3] + statistics,
           false,
           {1, "", "Error. IN line 3: the header's first 20 columns are not the 20 amino acids, each once\n"}},
          {"no rows",
           {"IN"},
           l[0] + l[1] + l[2] + statistics,
           false,
           {1, "", "Error. IN line 4: no PSSM rows after the header\n"}},
          {"a score that is no number",
           {"IN"},
           l[0] + l[1] + l[2] + replaced(l[3], "-4", "-x") + statistics,
           false,
           {1, "", "Error. IN line 4: '-x' is not a whole number\n"}},
          {"standard input without a name",
           {"-"},
           pssm,
           false,
           {1, "", "Error. respred-prep pssm: standard input needs --name\n"}},
          {"a name for two files",
           {"--name", "x", "IN", "IN"},
           pssm,
           false,
           {1, "", "Error. respred-prep pssm: --name needs a single PSSM file\n"}},
          {"an unknown scale",
           {"--scale", "sigmoid", "IN"},
           pssm,
           false,
           {1, "", "Error. respred-prep pssm: --scale is logistic, half or percent, not 'sigmoid'\n"}},
          {"no file",
           {},
           pssm,
           false,
           {1, "", "Error. respred-prep pssm: no PSSM file given (respred-prep pssm -h)\n"}},
      });
}

TEST(PrepPssm, RealPsiblastFiles) {
  // All three fixtures, each checked against its query; names from the file names.
  std::vector<std::string> args = {"pssm"};
  for (const char* chain : {"1znf_E", "2EQQ_A", "1ard_D"}) args.push_back(kDir + chain + ".pssm");
  // The default empty input and folder "." are used; the files are named by their kDir paths.
  RunResult r = run_prep(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> out = lines_of(r.out);
  // One line per position in argument order: 25, 28 and 29 positions in the three fixtures.
  ASSERT_EQ(out.size(), 25u + 28u + 29u);
  // Row 1 of the full file converts as in mini_pssm, with only the stem 1znf_E as name.
  EXPECT_EQ(out[0], replaced(lines_of(kLogistic)[0], " in ", " 1znf_E "));
  // Index 25 is the first line after the 25 of 1znf_E, so 2EQQ_A starts at position 1; the
  // trailing space keeps "1" from matching "10".
  EXPECT_EQ(out[25].substr(0, 13), "? E 2EQQ_A 1 ");
  // The last line is position 29 of 1ard_D, the third file.
  EXPECT_EQ(out.back().substr(0, 14), "? K 1ard_D 29 ");
  for (const char* chain : {"1znf_E", "2EQQ_A", "1ard_D"}) {
    SCOPED_TRACE(chain);
    // Status 0 with no error text means each matrix matches its query residue by residue and in
    // length.
    r = run_prep({"pssm", "--fasta", kDir + chain + ".fasta", kDir + chain + ".pssm"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
  // A chain name twice is a warning; both are written.
  r = run_prep({"pssm", kDir + "1znf_E.pssm", kDir + "1znf_E.pssm"});
  EXPECT_EQ(r.status, 0);
  // Both copies give their 25 lines, so a repeated name neither stops the run nor drops output.
  EXPECT_EQ(lines_of(r.out).size(), 50u);
  // The warning names the current file and the one that used the name first, here the same path.
  EXPECT_EQ(r.err,
            "Warning. " + kDir + "1znf_E.pssm: the chain name 1znf_E was used before, for " + kDir + "1znf_E.pssm\n");
}

}  // namespace

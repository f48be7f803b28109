// respred-prep eval: accuracy figures against hand-computed ones.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "accuracy.h"
#include "prep_run.h"
#include "test_util.h"

namespace {

// The small confusion matrix of these tests (rows true, columns predicted):
//        H  E  C
//   H    4  1  1
//   E    0  2  1
//   C    1  0  3
// 13 residues, 9 right: Q3 = 9/13 = 0.6923.
// H: TP 4 FP 1 FN 2 TN 6: precision 4/5, recall 4/6, MCC (24-2)/sqrt(5*6*7*8) = 0.5367
// E: TP 2 FP 1 FN 1 TN 9: precision 2/3, recall 2/3, MCC (18-1)/sqrt(3*3*10*10) = 0.5667
// C: TP 3 FP 2 FN 1 TN 7: precision 3/5, recall 3/4, MCC (21-2)/sqrt(5*4*9*8) = 0.5007
TEST(PrepAccuracy, HandComputedFigures) {
  Confusion m(3);
  const int counts[3][3] = {{4, 1, 1}, {0, 2, 1}, {1, 0, 3}};
  for (int t = 0; t < 3; ++t)
    for (int p = 0; p < 3; ++p)
      for (int n = 0; n < counts[t][p]; ++n) m.add(t, p);
  EXPECT_EQ(m.total(), 13);
  EXPECT_EQ(m.correct(), 9);
  EXPECT_DOUBLE_EQ(m.accuracy(), 9.0 / 13.0);
  EXPECT_DOUBLE_EQ(m.precision(0), 0.8);
  EXPECT_DOUBLE_EQ(m.recall(0), 4.0 / 6.0);
  EXPECT_DOUBLE_EQ(m.mcc(0), 22.0 / std::sqrt(1680.0));
  EXPECT_DOUBLE_EQ(m.mcc(1), 17.0 / 30.0);
  EXPECT_DOUBLE_EQ(m.precision(2), 0.6);
  EXPECT_DOUBLE_EQ(m.recall(2), 0.75);
  EXPECT_DOUBLE_EQ(m.mcc(2), 19.0 / std::sqrt(1440.0));
}

TEST(PrepAccuracy, EmptyMarginsAndFigures) {
  // Every residue H and predicted H: E has no residue either way.
  Confusion m(3);
  m.add(0, 0);
  m.add(0, 0);
  EXPECT_DOUBLE_EQ(m.precision(0), 1.0);
  EXPECT_TRUE(std::isnan(m.precision(1)));
  EXPECT_TRUE(std::isnan(m.recall(1)));
  EXPECT_EQ(m.mcc(0), 0.0);  // no residue outside H: the margin TN + FP is empty
  EXPECT_EQ(m.mcc(1), 0.0);
  EXPECT_TRUE(std::isnan(Confusion(2).accuracy()));
  EXPECT_EQ(figure(std::nan("")), "-");
  EXPECT_EQ(figure(2.0 / 3.0), "0.6667");
  EXPECT_EQ(figure(-0.56666), "-0.5667");
}

// One prediction line per (label, predicted) pair, means 0.8 for the class
// and 0.1 for the others.
struct Row {
  char label;
  char cls;
  const char* chain;
};

const std::vector<Row> kRows = {
    {'H', 'H', "a"}, {'H', 'H', "a"}, {'H', 'E', "a"}, {'E', 'E', "a"}, {'C', 'C', "a"}, {'C', 'H', "a"},
    {'-', 'C', "a"},  // not a class: counted and left out
    {'H', 'H', "b"}, {'H', 'H', "b"}, {'H', 'C', "b"}, {'E', 'E', "b"}, {'E', 'C', "b"}, {'C', 'C', "b"},
    {'C', 'C', "b"},
};

struct Style {
  bool sdev = false;
  bool pc = true;
  bool alphabet = true;
  const char* eol = "\n";
  const char* second_chain = nullptr;  // another name for chain b
};

std::string prediction_text(const Style& s) {
  std::string t = std::string("# respred -slist -pc -a x.act nets.lst") + s.eol + "# Input alphabet ACDEFGHIKLMNPQRSTVWYX" + s.eol;
  if (s.alphabet) t += std::string("# Output alphabet HEC") + s.eol;
  int pos = 0;
  std::string last;
  for (const Row& r : kRows) {
    if (r.chain != last) pos = 0;
    last = r.chain;
    const char* name = std::string(r.chain) == "b" && s.second_chain ? s.second_chain : r.chain;
    t += cformat("%c A %s %d ", r.label, name, ++pos);
    for (char c : std::string("HEC")) {
      t += c == r.cls ? "0.800000 " : "0.100000 ";
      if (s.sdev) t += "Sdev= 0.012345 ";
    }
    if (s.pc) t += r.cls;
    t += s.eol;
  }
  return t + "# Nlines 14 processed thorugh 5 Neural Networks" + s.eol;
}

const std::string kReport =
    "chain             labelled   correct  accuracy\n"
    "a                        6         4    0.6667\n"
    "b                        7         5    0.7143\n"
    "\n"
    "residues 14, labelled 13, left out 1\n"
    "Q3 0.6923\n"
    "\n"
    "class precision    recall       MCC\n"
    "H        0.8000    0.6667    0.5367\n"
    "E        0.6667    0.6667    0.5667\n"
    "C        0.6000    0.7500    0.5007\n"
    "\n"
    "confusion (rows: true class, columns: predicted class)\n"
    "              H         E         C\n"
    "H             4         1         1\n"
    "E             0         2         1\n"
    "C             1         0         3\n";

const std::string kTsv =
    "chain.a.labelled\t6\nchain.a.correct\t4\nchain.a.accuracy\t0.6667\n"
    "chain.b.labelled\t7\nchain.b.correct\t5\nchain.b.accuracy\t0.7143\n"
    "residues\t14\nlabelled\t13\nleft_out\t1\nQ3\t0.6923\n"
    "precision.H\t0.8000\nrecall.H\t0.6667\nmcc.H\t0.5367\n"
    "precision.E\t0.6667\nrecall.E\t0.6667\nmcc.E\t0.5667\n"
    "precision.C\t0.6000\nrecall.C\t0.7500\nmcc.C\t0.5007\n"
    "confusion.H.H\t4\nconfusion.H.E\t1\nconfusion.H.C\t1\n"
    "confusion.E.H\t0\nconfusion.E.E\t2\nconfusion.E.C\t1\n"
    "confusion.C.H\t1\nconfusion.C.E\t0\nconfusion.C.C\t3\n";


TEST(PrepEval, ReportsOnTheSmallMatrix) {
  std::string renamed = kReport;
  renamed.replace(renamed.find("\nb "), 3, "\na ");
  run_prep_cases("eval", {
      {"the report", {"IN"}, prediction_text({}), false, {0, kReport, ""}},
      {"key<TAB>value lines", {"--tsv", "IN"}, prediction_text({}), false, {0, kTsv, ""}},
      {"standard input", {}, prediction_text({}), false, {0, kReport, ""}},
      {"with Sdev= columns", {"IN"}, prediction_text({.sdev = true}), false, {0, kReport, ""}},
      {"without class letters: the largest mean's class", {"IN"}, prediction_text({.pc = false}), false,
       {0, kReport, ""}},
      {"--classes in place of the alphabet line", {"-c", "HEC", "IN"}, prediction_text({.alphabet = false}), false,
       {0, kReport, ""}},
      {"CRLF line ends", {"IN"}, prediction_text({.eol = "\r\n"}), false, {0, kReport, ""}},
      {"gzip input", {"IN"}, prediction_text({}), true, {0, kReport, ""}},
      {"a returning name with positions from 1 starts a new chain", {"IN"}, prediction_text({.second_chain = "a"}),
       false, {0, renamed, ""}},
  });
}

TEST(PrepEval, RefusesWhatItCannotMeasure) {
  std::string text = prediction_text({});
  std::string all_unknown;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at) + 1;
    std::string line = text.substr(at, end - at);
    if (line[0] != '#') line[0] = '?';
    all_unknown += line;
    at = end;
  }
  run_prep_cases("eval", {
      {"no labelled residue: no table before the error", {"IN"}, all_unknown, false,
       {1, "", "Error. IN: no residue is labelled with one of the classes HEC\n"}},
      {"empty input", {"IN"}, "", false, {1, "", "Error. IN: no residue is labelled with one of the classes\n"}},
      {"no alphabet and no --classes", {"IN"}, prediction_text({.alphabet = false}), false,
       {1, "", "Error. IN line 3: no '# Output alphabet' line before the first prediction (--classes names the classes)\n"}},
      {"a class letter outside the classes", {"--classes=HE", "IN"}, prediction_text({}), false,
       {1, "", "Error. IN line 8: the predicted class C is not one of the classes HE\n"}},
      {"more means than classes without class letters", {"--classes=HE", "IN"}, prediction_text({.pc = false}), false,
       {1, "", "Error. IN line 8: 3 means but only 2 classes (HE)\n"}},
      {"a class twice", {"--classes", "HHE", "IN"}, "", false,
       {1, "", "Error. respred-prep eval: the class H appears twice in --classes (HHE)\n"}},
      {"an alphabet that changes; the chains so far are written", {"IN"},
       prediction_text({}) + "# Output alphabet HE\nH A c 1 0.5 0.1 H\n", false,
       {1, kReport.substr(0, kReport.find("\nb ") + 1), "Error. IN line 20: the output alphabet changes from HEC to HE\n"}},
      {"a line that is no prediction", {"IN"}, "# Output alphabet HEC\nH A a 1 0.1 0.2 0.7 C\nH A a\n", false,
       {1, "", "Error. IN line 3: not a prediction line (label, letter, chain, position, means)\n"}},
      {"a position that is no number", {"IN"}, "# Output alphabet HEC\nH A a x 0.1 0.2 0.7 C\n", false,
       {1, "", "Error. IN line 2: not a prediction line (label, letter, chain, position, means)\n"}},
      {"Sdev= without its number", {"IN"}, "# Output alphabet HEC\nH A a 1 0.1 Sdev= C\n", false,
       {1, "", "Error. IN line 2: not a prediction line (label, letter, chain, position, means)\n"}},
      {"two files", {"IN", "IN"}, "", false, {1, "", "Error. respred-prep eval: one prediction file at most, not 2\n"}},
  });
}

TEST(PrepEval, HeldOutExampleSet) {
  // The figure the README cites: the sequence ensemble on the 112 held-out chains.
  const RunResult r = run_pipeline(
      "respred -slist -pc -a examples/test.act.gz examples/nets_seq.lst | prep eval --tsv - | grep -x 'Q3.*'",
      top_folder());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Q3\t0.7411\n");
}

}  // namespace

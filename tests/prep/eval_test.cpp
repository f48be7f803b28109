// respred-prep eval: accuracy figures against hand-computed ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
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

// SOV'99 worked by hand, classes HEC. Each row: the labels and the predicted
// classes of one chain, then per class H, E, C the sum of the pairs' terms
// (minov + delta) / maxov * len(s1) and N. Observed segments are written
// s1 = X[first..last] (0-based, after left-out residues are dropped).
struct OverlapCase {
  const char* why;
  const char* labels;
  const char* predicted;
  double sum[3];
  std::int64_t count[3];
};

const std::vector<OverlapCase> kOverlapCases = {
    {"perfect: every pair minov = maxov = len, delta 0", "HHHHCCCEEE", "HHHHCCCEEE", {4, 3, 3}, {4, 3, 3}},
    // H[0..7] with H[0..3]: minov 4, maxov 8, delta min(4,4,4,2) = 2: 6/8*8 = 6;
    // with H[5..7]: minov 3, maxov 8, delta min(5,3,4,1) = 1: 4/8*8 = 4. The
    // observed segment enters N twice: 16. The predicted C has no observed C.
    {"an observed segment split in two counts once per pair", "HHHHHHHH", "HHHHCHHH", {10, 0, 0}, {16, 0, 0}},
    // E[0..1] predicted where no E is observed: nothing for E. C[0..3] with
    // C[2..3]: minov 2, maxov 4, delta min(2,2,2,1) = 1: 3/4*4 = 3.
    {"a predicted segment with no overlap adds nothing", "CCCCHHHH", "EECCHHHH", {4, 0, 3}, {4, 0, 4}},
    // H[0..2] with no predicted H: 0, N 3. C[3..7] with C[0..7]: minov 5, maxov
    // 8, delta min(3,5,2,4) = 2: 7/8*5 = 4.375.
    {"an observed segment that nothing overlaps counts in N", "HHHCCCCC", "CCCCCCCC", {0, 0, 4.375}, {3, 0, 5}},
    // H[0..7] with H[0..6]: minov 7, maxov 8, delta min(1,7,4,3) = 1: 8/8*8.
    {"delta held by maxov - minov", "HHHHHHHH", "HHHHHHHC", {8, 0, 0}, {8, 0, 0}},
    // H[0..5] with H[5..11]: minov 1, maxov 12, delta min(11,1,3,3) = 1:
    // 2/12*6 = 1. C[6..11] meets no predicted C (that is C[0..4]).
    {"delta held by minov", "HHHHHHCCCCCC", "CCCCCHHHHHHH", {1, 0, 0}, {6, 0, 6}},
    // H[2..4] with H[1..5]: minov 3, maxov 5, delta min(2,3,1,2) = 1: 4/5*3 =
    // 2.4. C[0..1] with C[0]: minov 1, maxov 2, delta min(1,1,1,0) = 0: 1/2*2;
    // C[5..6] with C[6] the same.
    {"delta held by len(s1)/2", "CCHHHCC", "CHHHHHC", {2.4, 0, 2}, {3, 0, 4}},
    // H[0..5] with H[0..1]: minov 2, maxov 6, delta min(4,2,3,1) = 1: 3/6*6.
    {"delta held by len(s2)/2", "HHHHHH", "HHCCCC", {3, 0, 0}, {6, 0, 0}},
    // Without the '-' the labels are H[0..5] and the prediction H[0..5]: the
    // C predicted at the left-out residue goes with it.
    {"a residue that is no class joins its neighbours", "HHH-HHH", "HHHCHHH", {6, 0, 0}, {6, 0, 0}},
    // H[0..3] with H[0..1]: minov 2, maxov 4, delta min(2,2,2,1) = 1: 3/4*4.
    {"a class not observed adds nothing, predicted or not", "HHHH", "HHEE", {3, 0, 0}, {4, 0, 0}},
    {"nothing to count", "-?", "HE", {0, 0, 0}, {0, 0, 0}},
};

TEST(PrepAccuracy, SegmentOverlapByHand) {
  for (const OverlapCase& t : kOverlapCases) {
    SCOPED_TRACE(t.why);
    const SegmentOverlap s = chain_overlap(t.labels, t.predicted, "HEC");
    double sum = 0;
    std::int64_t count = 0;
    for (int c = 0; c < 3; ++c) {
      EXPECT_DOUBLE_EQ(s.sum(c), t.sum[c]) << "HEC"[c];
      EXPECT_EQ(s.count(c), t.count[c]) << "HEC"[c];
      if (t.count[c] == 0)
        EXPECT_TRUE(std::isnan(s.score(c))) << "HEC"[c];
      else
        EXPECT_DOUBLE_EQ(s.score(c), t.sum[c] / static_cast<double>(t.count[c])) << "HEC"[c];
      sum += t.sum[c];
      count += t.count[c];
    }
    if (count == 0)
      EXPECT_TRUE(std::isnan(s.score()));
    else
      EXPECT_DOUBLE_EQ(s.score(), sum / static_cast<double>(count));
  }
}

TEST(PrepAccuracy, SegmentOverlapPooledAndMean) {
  // a: perfect (1). b: nothing to count, left out of every mean. c: H[0..3]
  // with H[0..7]: minov 4, maxov 8, delta 2: 6/8*4 = 3 of 4; E[4..7] with no
  // predicted E: 0 of 4. c scores 3/8 overall, H 3/4, E 0.
  OverlapSummary sov(3);
  sov.add_chain(chain_overlap("HHHH", "HHHH", "HEC"));
  sov.add_chain(chain_overlap("----", "HHHH", "HEC"));
  sov.add_chain(chain_overlap("HHHHEEEE", "HHHHHHHH", "HEC"));
  EXPECT_DOUBLE_EQ(sov.pooled().score(), 7.0 / 12.0);
  EXPECT_DOUBLE_EQ(sov.pooled().score(0), 7.0 / 8.0);
  EXPECT_DOUBLE_EQ(sov.pooled().score(1), 0.0);
  EXPECT_TRUE(std::isnan(sov.pooled().score(2)));
  EXPECT_DOUBLE_EQ(sov.mean(), (1.0 + 3.0 / 8.0) / 2);
  EXPECT_DOUBLE_EQ(sov.mean(0), (1.0 + 0.75) / 2);
  EXPECT_DOUBLE_EQ(sov.mean(1), 0.0);  // c alone shows E
  EXPECT_TRUE(std::isnan(sov.mean(2)));
  EXPECT_TRUE(std::isnan(OverlapSummary(3).mean()));
}

// One prediction line per (label, predicted) pair, means 0.8 for the class
// and 0.1 for the others.
struct Row {
  char label;
  char cls;
  const char* chain;
};

const std::vector<Row> kRows = {
    {'H', 'H', "a"}, {'H', 'H', "a"}, {'H', 'E', "a"}, {'E', 'E', "a"},
    {'C', 'C', "a"}, {'C', 'H', "a"}, {'-', 'C', "a"},  // not a class: counted and left out
    {'H', 'H', "b"}, {'H', 'H', "b"}, {'H', 'C', "b"}, {'E', 'E', "b"},
    {'E', 'C', "b"}, {'C', 'C', "b"}, {'C', 'C', "b"},
};

struct Style {
  bool sdev = false;
  bool pc = true;
  bool alphabet = true;
  const char* eol = "\n";
  const char* second_chain = nullptr;  // another name for chain b
};

std::string prediction_text(const Style& s) {
  std::string t = std::string("# respred -slist -pc -a x.act nets.lst") + s.eol +
                  "# Input alphabet ACDEFGHIKLMNPQRSTVWYX" + s.eol;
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

// SOV of chain a (its '-' left out): H[0..2] with H[0..1]: minov 2, maxov 3,
// delta 1: 3 of 3; E[3] with E[2..3]: 1/2*1 of 1; C[4..5] with C[4]: 1/2*2 of
// 2; 4.5/6. Chain b: H as in a, 3 of 3; E[3..4] with E[3]: 1/2*2 of 2;
// C[5..6] with C[4..6]: minov 2, maxov 3, delta 1: 3/3*2 of 2; 6/7. Pooled:
// H 6/6, E 1.5/3, C 3/4, all 10.5/13; mean over the chains (0.75 + 6/7) / 2.
const std::string kReport =
    "chain             labelled   correct  accuracy       SOV     SOV H     SOV E     SOV C\n"
    "a                        6         4    0.6667    0.7500    1.0000    0.5000    0.5000\n"
    "b                        7         5    0.7143    0.8571    1.0000    0.5000    1.0000\n"
    "\n"
    "residues 14, labelled 13, left out 1\n"
    "Q3 0.6923\n"
    "SOV 0.8077 pooled over the chains, 0.8036 mean over chains\n"
    "\n"
    "class precision    recall       MCC       SOV  SOV mean\n"
    "H        0.8000    0.6667    0.5367    1.0000    1.0000\n"
    "E        0.6667    0.6667    0.5667    0.5000    0.5000\n"
    "C        0.6000    0.7500    0.5007    0.7500    0.7500\n"
    "\n"
    "confusion (rows: true class, columns: predicted class)\n"
    "              H         E         C\n"
    "H             4         1         1\n"
    "E             0         2         1\n"
    "C             1         0         3\n";

const std::string kTsv =
    "chain.a.labelled\t6\nchain.a.correct\t4\nchain.a.accuracy\t0.6667\n"
    "chain.a.sov\t0.7500\nchain.a.sov.H\t1.0000\nchain.a.sov.E\t0.5000\nchain.a.sov.C\t0.5000\n"
    "chain.b.labelled\t7\nchain.b.correct\t5\nchain.b.accuracy\t0.7143\n"
    "chain.b.sov\t0.8571\nchain.b.sov.H\t1.0000\nchain.b.sov.E\t0.5000\nchain.b.sov.C\t1.0000\n"
    "residues\t14\nlabelled\t13\nleft_out\t1\nQ3\t0.6923\nSOV\t0.8077\nSOV_mean\t0.8036\n"
    "precision.H\t0.8000\nrecall.H\t0.6667\nmcc.H\t0.5367\nsov.H\t1.0000\nsov_mean.H\t1.0000\n"
    "precision.E\t0.6667\nrecall.E\t0.6667\nmcc.E\t0.5667\nsov.E\t0.5000\nsov_mean.E\t0.5000\n"
    "precision.C\t0.6000\nrecall.C\t0.7500\nmcc.C\t0.5007\nsov.C\t0.7500\nsov_mean.C\t0.7500\n"
    "confusion.H.H\t4\nconfusion.H.E\t1\nconfusion.H.C\t1\n"
    "confusion.E.H\t0\nconfusion.E.E\t2\nconfusion.E.C\t1\n"
    "confusion.C.H\t1\nconfusion.C.E\t0\nconfusion.C.C\t3\n";

// Chains where SOV and the per-residue figures part: x's '-' joins its H
// segment, so H[0..5] with H[0..4] (minov 5, maxov 6, delta 1) scores 6 of 6
// though one H residue is wrong; x shows no E. y has no label that is a class:
// '-' throughout, left out of the means. z: E[0..3] with E[0..1] (minov 2,
// maxov 4, delta 1): 3 of 4; C[4..6] with C[2..6] (minov 3, maxov 5, delta
// 1): 4/5*3 = 2.4 of 3; shows no H. Pooled C (2 + 2.4) / 5 = 0.88, its mean
// (1 + 0.8) / 2 = 0.9; all pooled 13.4/15, mean (1 + 5.4/7) / 2.
std::string segment_text() {
  std::string t = "# Output alphabet HEC\n";
  for (const auto& [chain, labels, predicted] : {std::tuple{"x", "HHH-HHHCC", "HHHCHHECC"}, std::tuple{"y", "??", "HE"},
                                                 std::tuple{"z", "EEEECCC", "EECCCCC"}}) {
    for (std::size_t i = 0; labels[i] != '\0'; ++i) {
      t += cformat("%c A %s %zu", labels[i], chain, i + 1);
      for (char c : std::string("HEC")) t += c == predicted[i] ? " 0.8" : " 0.1";
      t += cformat(" %c\n", predicted[i]);
    }
  }
  return t;
}

const std::string kSegmentReport =
    "chain             labelled   correct  accuracy       SOV     SOV H     SOV E     SOV C\n"
    "x                        8         7    0.8750    1.0000    1.0000         -    1.0000\n"
    "y                        0         0         -         -         -         -         -\n"
    "z                        7         5    0.7143    0.7714         -    0.7500    0.8000\n"
    "\n"
    "residues 18, labelled 15, left out 3\n"
    "Q3 0.8000\n"
    "SOV 0.8933 pooled over the chains, 0.8857 mean over chains\n"
    "\n"
    "class precision    recall       MCC       SOV  SOV mean\n"
    "H        1.0000    0.8333    0.8660    1.0000    1.0000\n"
    "E        0.6667    0.5000    0.4523    0.7500    0.7500\n"
    "C        0.7143    1.0000    0.7559    0.8800    0.9000\n"
    "\n"
    "confusion (rows: true class, columns: predicted class)\n"
    "              H         E         C\n"
    "H             5         1         0\n"
    "E             0         2         2\n"
    "C             0         0         5\n";

const std::string kSegmentTsv =
    "chain.x.labelled\t8\nchain.x.correct\t7\nchain.x.accuracy\t0.8750\n"
    "chain.x.sov\t1.0000\nchain.x.sov.H\t1.0000\nchain.x.sov.E\t-\nchain.x.sov.C\t1.0000\n"
    "chain.y.labelled\t0\nchain.y.correct\t0\nchain.y.accuracy\t-\n"
    "chain.y.sov\t-\nchain.y.sov.H\t-\nchain.y.sov.E\t-\nchain.y.sov.C\t-\n"
    "chain.z.labelled\t7\nchain.z.correct\t5\nchain.z.accuracy\t0.7143\n"
    "chain.z.sov\t0.7714\nchain.z.sov.H\t-\nchain.z.sov.E\t0.7500\nchain.z.sov.C\t0.8000\n"
    "residues\t18\nlabelled\t15\nleft_out\t3\nQ3\t0.8000\nSOV\t0.8933\nSOV_mean\t0.8857\n"
    "precision.H\t1.0000\nrecall.H\t0.8333\nmcc.H\t0.8660\nsov.H\t1.0000\nsov_mean.H\t1.0000\n"
    "precision.E\t0.6667\nrecall.E\t0.5000\nmcc.E\t0.4523\nsov.E\t0.7500\nsov_mean.E\t0.7500\n"
    "precision.C\t0.7143\nrecall.C\t1.0000\nmcc.C\t0.7559\nsov.C\t0.8800\nsov_mean.C\t0.9000\n"
    "confusion.H.H\t5\nconfusion.H.E\t1\nconfusion.H.C\t0\n"
    "confusion.E.H\t0\nconfusion.E.E\t2\nconfusion.E.C\t2\n"
    "confusion.C.H\t0\nconfusion.C.E\t0\nconfusion.C.C\t5\n";

TEST(PrepEval, ReportsOnTheSmallMatrix) {
  std::string renamed = kReport;
  renamed.replace(renamed.find("\nb "), 3, "\na ");
  run_prep_cases("eval",
                 {
                     {"the report", {"IN"}, prediction_text({}), false, {0, kReport, ""}},
                     {"key<TAB>value lines", {"--tsv", "IN"}, prediction_text({}), false, {0, kTsv, ""}},
                     {"standard input", {}, prediction_text({}), false, {0, kReport, ""}},
                     {"with Sdev= columns", {"IN"}, prediction_text({.sdev = true}), false, {0, kReport, ""}},
                     {"without class letters: the largest mean's class",
                      {"IN"},
                      prediction_text({.pc = false}),
                      false,
                      {0, kReport, ""}},
                     {"--classes in place of the alphabet line",
                      {"-c", "HEC", "IN"},
                      prediction_text({.alphabet = false}),
                      false,
                      {0, kReport, ""}},
                     {"CRLF line ends", {"IN"}, prediction_text({.eol = "\r\n"}), false, {0, kReport, ""}},
                     {"gzip input", {"IN"}, prediction_text({}), true, {0, kReport, ""}},
                     {"a returning name with positions from 1 starts a new chain",
                      {"IN"},
                      prediction_text({.second_chain = "a"}),
                      false,
                      {0, renamed, ""}},
                     {"segments: a joined segment, absent classes, a chain with nothing to count",
                      {"IN"},
                      segment_text(),
                      false,
                      {0, kSegmentReport, ""}},
                     {"segments as key<TAB>value lines", {"--tsv", "IN"}, segment_text(), false, {0, kSegmentTsv, ""}},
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
  run_prep_cases(
      "eval",
      {
          {"no labelled residue: no table before the error",
           {"IN"},
           all_unknown,
           false,
           {1, "", "Error. IN: no residue is labelled with one of the classes HEC\n"}},
          {"empty input", {"IN"}, "", false, {1, "", "Error. IN: no residue is labelled with one of the classes\n"}},
          {"no alphabet and no --classes",
           {"IN"},
           prediction_text({.alphabet = false}),
           false,
           {1, "",
            "Error. IN line 3: no '# Output alphabet' line before the first prediction (--classes names the "
            "classes)\n"}},
          {"a class letter outside the classes",
           {"--classes=HE", "IN"},
           prediction_text({}),
           false,
           {1, "", "Error. IN line 8: the predicted class C is not one of the classes HE\n"}},
          {"more means than classes without class letters",
           {"--classes=HE", "IN"},
           prediction_text({.pc = false}),
           false,
           {1, "", "Error. IN line 8: 3 means but only 2 classes (HE)\n"}},
          {"a class twice",
           {"--classes", "HHE", "IN"},
           "",
           false,
           {1, "", "Error. respred-prep eval: the class H appears twice in --classes (HHE)\n"}},
          {"an alphabet that changes; the chains so far are written",
           {"IN"},
           prediction_text({}) + "# Output alphabet HE\nH A c 1 0.5 0.1 H\n",
           false,
           {1, kReport.substr(0, kReport.find("\nb ") + 1),
            "Error. IN line 20: the output alphabet changes from HEC to HE\n"}},
          {"a line that is no prediction",
           {"IN"},
           "# Output alphabet HEC\nH A a 1 0.1 0.2 0.7 C\nH A a\n",
           false,
           {1, "", "Error. IN line 3: not a prediction line (label, letter, chain, position, means)\n"}},
          {"a position that is no number",
           {"IN"},
           "# Output alphabet HEC\nH A a x 0.1 0.2 0.7 C\n",
           false,
           {1, "", "Error. IN line 2: not a prediction line (label, letter, chain, position, means)\n"}},
          {"Sdev= without its number",
           {"IN"},
           "# Output alphabet HEC\nH A a 1 0.1 Sdev= C\n",
           false,
           {1, "", "Error. IN line 2: not a prediction line (label, letter, chain, position, means)\n"}},
          {"two files",
           {"IN", "IN"},
           "",
           false,
           {1, "", "Error. respred-prep eval: one prediction file at most, not 2\n"}},
      });
}

TEST(PrepEval, HeldOutExampleSet) {
  // The figures the README cites: the sequence ensemble on the 112 held-out chains.
  const RunResult r = run_on_held_out_predictions("prep eval --tsv - | grep -E '^(Q3|SOV|SOV_mean)[[:space:]]'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Q3\t0.7411\nSOV\t0.5665\nSOV_mean\t0.5982\n");
}

}  // namespace

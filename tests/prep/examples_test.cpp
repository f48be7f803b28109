// The shipped examples through the companion program and the predictor:
// FASTA to predictions gives what the residue files give.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "prep_run.h"

namespace {

// The prediction lines of a run without their first column (the label: the
// shipped residue files carry the true class, the FASTA route '?').
const char* kPredictionColumns = " | grep -v '^#' | cut -d' ' -f2-";

TEST(PrepExamples, FastaGivesTheShippedPredictions) {
  struct Case {
    const char* why;
    const char* from_fasta;
    const char* shipped;
  };
  for (const Case& c : {
           Case{"sequence ensemble",
                "prep fasta examples/sample.fasta | respred -slist -pc -a -- examples/nets_seq.lst",
                "respred -slist -pc -a examples/sample.act examples/nets_seq.lst"},
           Case{"profile ensemble on BLOSUM62 rows",
                "prep fasta --profile blosum62 examples/sample.fasta | respred -slist -pc -p -- examples/nets_prof.lst",
                "respred -slist -pc -p examples/sample.prof examples/nets_prof.lst"},
       }) {
    SCOPED_TRACE(c.why);
    const RunResult mine = run_pipeline(std::string(c.from_fasta) + kPredictionColumns, top_folder());
    const RunResult shipped = run_pipeline(std::string(c.shipped) + kPredictionColumns, top_folder());
    EXPECT_EQ(mine.status, 0);
    EXPECT_EQ(mine.err, "");
    EXPECT_EQ(shipped.status, 0);
    EXPECT_EQ(std::count(mine.out.begin(), mine.out.end(), '\n'), 1001);
    EXPECT_EQ(mine.out, shipped.out);
  }
}

TEST(PrepExamples, HeldOutFastaGivesTheShippedResidueFiles) {
  // All 112 held-out chains, compressed: letters, names and positions, and
  // the BLOSUM62 values, line for line.
  for (const char* opts : {"", "--profile blosum62"}) {
    SCOPED_TRACE(opts);
    const std::string shipped = *opts ? "examples/test.prof.gz" : "examples/test.act.gz";
    const RunResult r = run_pipeline("cmp <(prep fasta " + std::string(opts) +
                                         " examples/test.fasta.gz | cut -d' ' -f2-) <(gzip -dc " + shipped +
                                         " | cut -d' ' -f2-)",
                                     top_folder());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
  }
}

}  // namespace

/*
 * Checks the progress line text and when Progress draws. A line gives sequences, residues,
 * residues per second and a read fraction only when it is known. Nothing is drawn until a sequence
 * is done.
 */
#include "progress.h"

#include <gtest/gtest.h>

TEST(Progress, LineShowsCountsRateAndTheFractionWhenKnown) {
  // Rate is residues over seconds: 71 / 0.01 = 7100, and 0 seconds gives 0. A negative fraction
  // drops the "read" part.
  EXPECT_EQ(Progress::line(1, 71, 0.01, 0.5), "respred: 1 sequences, 71 residues, 7100 residues/s, 50% read");
  EXPECT_EQ(Progress::line(112, 27629, 0.0, -1), "respred: 112 sequences, 27629 residues, 0 residues/s");
  EXPECT_EQ(Progress::line(3, 10, 2.0, 1.0), "respred: 3 sequences, 10 residues, 5 residues/s, 100% read");
}

TEST(Progress, NothingIsDrawnBeforeTheFirstSequenceNorAfterTheLineIsFinished) {
  char* buf = nullptr;
  std::size_t len = 0;
  std::FILE* out = open_memstream(&buf, &len);
  {
    Progress p(out, nullptr);
    p.clear();
    p.finish();
    std::fflush(out);
    EXPECT_EQ(len, 0u);
    p.sequence_done(5);
    p.finish();
    std::fflush(out);
    const std::string drawn(buf, len);
    EXPECT_EQ(drawn.substr(0, 34), "\rrespred: 1 sequences, 5 residues,");
    // "\r\033[K" returns the carriage and erases the line.
    EXPECT_TRUE(drawn.ends_with("\r\033[K")) << "cleared after the final state";
  }
  std::fflush(out);
  const std::string all(buf, len);
  EXPECT_EQ(all.find("respred", all.find("\r\033[K")), std::string::npos) << "the destructor draws nothing more";
  std::fclose(out);
  std::free(buf);
}

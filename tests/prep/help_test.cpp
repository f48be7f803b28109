// respred-prep -h and SUBCOMMAND -h: every option documented, status 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prep_run.h"

namespace {

TEST(PrepHelp, EverySubcommandDocumentsItsOptions) {
  struct Case {
    const char* subcommand;
    std::vector<const char*> options;
  };
  // Each case lists strings the subcommand's help must contain; for plot one of them is
  // rsvg-convert, a tool name rather than an option.
  for (const Case& c : {Case{"fasta", {"--label", "--profile", "--output", "--help"}},
                        Case{"pssm", {"--scale", "--name", "--fasta", "--label", "--output", "--help"}},
                        Case{"eval", {"--classes", "--tsv", "--output", "--help"}},
                        Case{"horiz", {"--classes", "--labels", "--width", "--output", "--help"}},
                        Case{"plot", {"--output", "--classes", "--chain", "--width", "--help", "rsvg-convert"}},
                        Case{"report", {"--output", "--classes", "--width", "--help"}}}) {
    SCOPED_TRACE(c.subcommand);
    for (const char* h : {"-h", "--help"}) {
      const RunResult r = run_prep({c.subcommand, h});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      // rfind from position 0 can only match at the very start, so the help must open with the
      // usage line; the blank after the subcommand rules out a longer name with the same prefix.
      EXPECT_EQ(r.out.rfind(std::string("Usage: respred-prep ") + c.subcommand + " ", 0), 0u) << r.out;
      for (const char* opt : c.options) EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
    }
  }
  // The top-level help is checked only for its status and for naming each of the six subcommands
  // somewhere in its text.
  const RunResult top = run_prep({"-h"});
  EXPECT_EQ(top.status, 0);
  for (const char* sub : {"fasta", "pssm", "eval", "horiz", "plot", "report"})
    EXPECT_NE(top.out.find(sub), std::string::npos) << sub;
}

}  // namespace

// respred-prep split and merge: shards cut at sequence boundaries and
// balanced by residues; the predictor's outputs of the shards merged into
// exactly what one run over the whole input prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace fs = std::filesystem;

namespace {

// Example inputs are found by going up from DATA_DIR. The split and merge tests take test.act.gz,
// sample.act and the network lists from here.
const std::string kExamples = std::string(DATA_DIR) + "/../../examples";

// Runs a shell command in `dir`, with standard output and error kept.
RunResult sh(const TempDir& dir, const std::string& cmd) { return run_script(cmd, {.folder = dir.path()}); }

// P runs the split and merge subcommands. R runs the predictor over each shard and over the whole
// input. Both are put inside single quotes in every shell command.
const std::string P = PREP_BIN;
const std::string R = RESPRED_BIN;

// From the first network-loading line on.
std::string from_loading(const std::string& text) {
  // Both outputs are compared from this marker on, so any lines before it are left out of the
  // comparison. A text without the marker is compared whole.
  const std::size_t at = text.find("# SYNAPS_ZEL_Read_FILE");
  return at == std::string::npos ? text : text.substr(at);
}

}  // namespace

// Splits the gzipped example into 5 shards and checks three things. The shards joined in name
// order give the decompressed input byte for byte. No chain name runs across two shards. The line
// counts, which stand in for residues, differ by less than a fifth of the largest.
TEST(Split, ShardsHoldTheInputInOrderCutAtSequencesAndBalancedByResidues) {
  TempDir d;
  ASSERT_EQ(sh(d, "'" + P + "' split -n 5 -o shards '" + kExamples + "/test.act.gz'").status, 0);
  const std::vector<std::string> names = names_in(d.file("shards"));
  ASSERT_EQ(names, (std::vector<std::string>{"shard-001.act", "shard-002.act", "shard-003.act", "shard-004.act",
                                             "shard-005.act"}));
  std::string joined;
  // least starts at SIZE_MAX so the first shard's count always replaces it.
  std::size_t least = SIZE_MAX, most = 0;
  std::string last_name_before;
  for (const std::string& n : names) {
    const std::string text = read_file(d.file("shards/" + n));
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    least = std::min(least, lines);
    most = std::max(most, lines);
    // No chain is cut: a shard's first chain never ends the shard before it.
    std::istringstream first(text);
    // A residue line is read as three whitespace fields, with the chain name third. For example,
    // "H A a 1" gives chain "a".
    std::string label, letter, chain;
    first >> label >> letter >> chain;
    // For the first shard last_name_before is still empty, so only a shard whose first chain has
    // the same name as the previous shard's last chain fails.
    EXPECT_NE(chain, last_name_before) << n;
    // Starting at size()-2 skips the shard's final newline and finds the newline before the last
    // line. If there is no such newline, npos+1 wraps to 0 and the first line is parsed instead.
    const std::size_t last_line = text.rfind('\n', text.size() - 2);
    std::istringstream last(text.substr(last_line + 1));
    last >> label >> letter >> last_name_before;
    joined += text;
  }
  // The reference is produced by gzip in the shell, so equality means every byte, line ending and
  // comment was kept in order.
  EXPECT_EQ(joined, sh(d, "gzip -dc '" + kExamples + "/test.act.gz'").out);
  // Integer bound: with most = 1000 lines, most/5 is 200. The smallest shard then needs more than
  // 800 lines.
  EXPECT_LT(most - least, most / 5) << "residues per shard " << least << " to " << most;
}

TEST(Split, Table) {
  struct Case {
    const char* name;
    const char* input;  // written to in.txt (or in.fasta when it starts with '>')
    const char* args;
    int status;
    std::vector<std::string> shards;  // the shards' contents, in order
    const char* message;              // standard error on an error
  };
  // Worked cases. For residues_per_shard_round_up, -r 2 over 5 residues gives ceil(5/2) = 3
  // shards. For residues_per_shard_capped_by_sequences, -r 1 would ask for 4 shards but only 2
  // sequences exist. For fewer_sequences_than_shards, -n 10 over 3 sequences yields 3 shards. For
  // positions_going_down, chain a restarting at position 1 starts a new sequence.
  const std::vector<Case> cases = {
      {"fewer_sequences_than_shards",
       "H A a 1\nH C a 2\nE D b 1\nE E c 1\n",
       "-n 10",
       0,
       {"H A a 1\nH C a 2\n", "E D b 1\n", "E E c 1\n"},
       ""},
      {"positions_going_down_start_a_sequence",
       "H A a 1\nH C a 2\nE D a 1\nE E a 2\n",
       "-n 2",
       0,
       {"H A a 1\nH C a 2\n", "E D a 1\nE E a 2\n"},
       ""},
      {"comments_go_with_the_sequence_before",
       "H A a 1\n# note\nE D b 1\n\nE E b 2\n",
       "-n 2",
       0,
       {"H A a 1\n# note\n", "E D b 1\n\nE E b 2\n"},
       ""},
      {"one_shard", "H A a 1\nE D b 1\n", "-n 1", 0, {"H A a 1\nE D b 1\n"}, ""},
      {"crlf_lines_kept", "H A a 1\r\nE D b 1\r\n", "-n 2", 0, {"H A a 1\r\n", "E D b 1\r\n"}, ""},
      {"fasta", ">a one\nMKV\nLL\n>b\nA\n>c\nAAAA\n", "-n 2", 0, {">a one\nMKV\nLL\n", ">b\nA\n>c\nAAAA\n"}, ""},
      {"residues_not_sequences_balance",
       "H A a 1\nH A a 2\nH A a 3\nH A a 4\nH A a 5\nH A a 6\nE D b 1\nE D c 1\n",
       "-n 2",
       0,
       {"H A a 1\nH A a 2\nH A a 3\nH A a 4\nH A a 5\nH A a 6\n", "E D b 1\nE D c 1\n"},
       ""},
      {"no_shards",
       "H A a 1\n",
       "-n 0",
       1,
       {},
       "Error. The number of shards must be a whole number of at least 1, not 0\n"},
      {"not_a_number",
       "H A a 1\n",
       "-n 2x",
       1,
       {},
       "Error. The number of shards must be a whole number of at least 1, not 2x\n"},
      {"empty_input", "", "-n 2", 1, {}, "Error. No sequence in IN\n"},
      {"not_a_residue_line", "H A a 1\njunk\n", "-n 2", 1, {}, "Error. Not a residue line in IN line 2: junk\n"},
      {"residues_per_shard_round_up",
       "H A a 1\nH C a 2\nE D b 1\nE E c 1\nE E d 1\n",
       "-r 2",
       0,
       {"H A a 1\nH C a 2\n", "E D b 1\n", "E E c 1\nE E d 1\n"},
       ""},
      {"residues_per_shard_above_the_total", "H A a 1\nE D b 1\n", "-r 100", 0, {"H A a 1\nE D b 1\n"}, ""},
      {"residues_per_shard_capped_by_sequences",
       "H A a 1\nH A a 2\nH A a 3\nE D b 1\n",
       "-r 1",
       0,
       {"H A a 1\nH A a 2\nH A a 3\n", "E D b 1\n"},
       ""},
      {"no_residues_per_shard",
       "H A a 1\n",
       "-r 0",
       1,
       {},
       "Error. The residues per shard must be a whole number of at least 1, not 0\n"},
      {"count_and_residues_both",
       "H A a 1\n",
       "-n 2 -r 5",
       1,
       {},
       "Error. respred-prep split needs -n N or -r R, -o DIR and one input file (respred-prep split -h)\n"},
      {"text_before_fasta", "\n>a\nMK\n", "-n 2", 0, {">a\nMK\n"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    // The input goes to in.fasta when it starts with '>' or when "\n>" is first found at index 1.
    // Anything else goes to in.txt. Only shard contents are compared, never shard names.
    const bool fasta = c.input[0] == '>' || std::string(c.input).find("\n>") == 1;
    const std::string in = d.file(fasta ? "in.fasta" : "in.txt");
    // Binary mode writes the text unchanged, so the "\r\n" endings of crlf_lines_kept reach the
    // splitter as given.
    std::ofstream(in, std::ios::binary) << c.input;
    // c.args is not quoted, so "-n 2 -r 5" reaches the program as separate words. The input path
    // is quoted.
    const RunResult r = sh(d, "'" + P + "' split " + c.args + " -o shards '" + in + "'");
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    std::vector<std::string> got;
    // Failing cases expect an empty list here, so a split that fails must leave no shard file
    // behind.
    for (const std::string& n : names_in(d.file("shards"))) got.push_back(read_file(d.file("shards/" + n)));
    EXPECT_EQ(got, c.shards);
    if (c.status != 0) {
      std::string want = c.message;
      // Expected messages name the input as IN, because its temporary path is only known at run
      // time. The first "IN" is replaced, so "Error. No sequence in IN\n" becomes "Error. No
      // sequence in <dir>/in.txt\n". Messages without IN are compared as written.
      const std::size_t at = want.find("IN");
      if (at != std::string::npos) want.replace(at, 2, in);
      EXPECT_EQ(r.err, want);
    }
  }
}

// The same input is split two ways: through gzip -dc into standard input ("-"), and by naming the
// .gz file. Both must give three shards with the same contents.
TEST(Split, StandardInputAndGzipGiveTheSameShards) {
  TempDir d;
  const std::string a = "'" + P + "' split -n 3 -o ";
  ASSERT_EQ(sh(d, "gzip -dc '" + kExamples + "/test.act.gz' | " + a + "viastdin -").status, 0);
  ASSERT_EQ(sh(d, a + "viagzip '" + kExamples + "/test.act.gz'").status, 0);
  const std::vector<std::string> names = names_in(d.file("viagzip"));
  ASSERT_EQ(names.size(), 3u);
  // Standard input has no extension to keep.
  EXPECT_EQ(names_in(d.file("viastdin")),
            (std::vector<std::string>{"shard-001.txt", "shard-002.txt", "shard-003.txt"}));
  // Shards are paired by position. The standard-input names are built as "shard-00" plus k+1,
  // which fits the three shards made here.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(read_file(d.file("viagzip/" + names[static_cast<std::size_t>(k)])),
              read_file(d.file("viastdin/shard-00" + std::to_string(k + 1) + ".txt")));
  }
}

// The input is read in blocks of 128 KiB: a sequence longer than a block
// (one FASTA line, or thousands of residue lines) stays whole and in order.
TEST(Split, SequencesLongerThanTheReadBlockStayWhole) {
  TempDir d;
  // The first FASTA sequence is one 300000-character line, so it spans more than two 128 KiB read
  // blocks.
  const std::string fasta = ">a\n" + std::string(300000, 'M') + "\n>b\nKK\n>c\n" + std::string(1000, 'L') + "\n";
  std::string act;
  // This builds one chain "long" of 30000 residue lines, then 50 chains of 199 lines each (9950 in
  // all). With -n 3, the long chain alone must fill the first shard.
  for (int i = 1; i <= 30000; ++i) act += "H A long " + std::to_string(i) + "\n";
  std::string rest;
  for (int s = 0; s < 50; ++s) {
    for (int i = 1; i < 200; ++i) rest += "E D s" + std::to_string(s) + " " + std::to_string(i) + "\n";
  }
  act += rest;
  d.write("in.fasta", fasta);
  d.write("in.act", act);
  // The two splits are chained with &&, so a zero status means both succeeded.
  ASSERT_EQ(sh(d, "'" + P + "' split -n 2 -o f in.fasta && '" + P + "' split -n 3 -o a in.act").status, 0);
  EXPECT_EQ(names_in(d.file("f")), (std::vector<std::string>{"shard-001.fasta", "shard-002.fasta"}));
  // 300004 = 3 for ">a\n" + 300000 residues + 1 newline. So shard 1 holds sequence a exactly, and
  // shard 2 holds b and c.
  EXPECT_EQ(read_file(d.file("f/shard-001.fasta")), fasta.substr(0, 300004));
  EXPECT_EQ(read_file(d.file("f/shard-002.fasta")), fasta.substr(300004));
  ASSERT_EQ(names_in(d.file("a")).size(), 3u);
  EXPECT_EQ(read_file(d.file("a/shard-001.act")), act.substr(0, act.size() - rest.size()));
  // Only the concatenation of shards 2 and 3 is checked, so any cut between the short chains
  // passes.
  EXPECT_EQ(read_file(d.file("a/shard-002.act")) + read_file(d.file("a/shard-003.act")), rest);
}

// Shard outputs of several blocks each (the whole example set): the merge
// copies them in blocks and still gives the whole run's output.
TEST(Merge, LargeShardOutputsMergeIntoTheWholeRunsOutput) {
  TempDir d;
  const std::string root = kExamples + "/..";
  // Three shards of the large example are each run through the predictor. Their outputs are merged
  // and compared with one predictor run over the whole gzipped input.
  ASSERT_EQ(sh(d, "'" + P + "' split -n 3 -o shards '" + kExamples + "/test.act.gz'").status, 0);
  std::string outs;
  for (const std::string& n : names_in(d.file("shards"))) {
    // The predictor runs from the directory above examples because the network list is given by
    // the relative path examples/nets_seq.lst.
    ASSERT_EQ(sh(d, "cd '" + root + "' && '" + R + "' -slist -pc -a '" + (d.file("shards/" + n)) +
                        "' examples/nets_seq.lst >'" + (d.file(n + ".out")) + "'")
                  .status,
              0);
    // outs collects the quoted output paths in shard order, which is the order merge receives
    // them.
    outs += " '" + (d.file(n + ".out")) + "'";
  }
  ASSERT_EQ(sh(d, "cd '" + root + "' && '" + R + "' -slist -pc -a examples/test.act.gz examples/nets_seq.lst >'" +
                      (d.file("whole.out")) + "'")
                .status,
            0);
  const RunResult m = sh(d, "'" + P + "' merge -o merged.out" + outs);
  ASSERT_EQ(m.status, 0) << m.err;
  const std::string merged = read_file(d.file("merged.out"));
  // More than 1 << 20 = 1048576 bytes, so the merge has to copy several blocks per shard.
  EXPECT_GT(merged.size(), 1u << 20);
  EXPECT_EQ(from_loading(merged), from_loading(read_file(d.file("whole.out"))));
}

TEST(Merge, ShardOutputsMergeIntoTheWholeRunsOutput) {
  // Each option set gets its own directory, shards, shard runs, whole run and merge.
  for (const char* opts : {"-pc", "-pc -sdev 1 -v"}) {
    SCOPED_TRACE(opts);
    TempDir d;
    const std::string nets = kExamples + "/nets_seq.lst";
    ASSERT_EQ(sh(d, "'" + P + "' split -n 3 -o shards '" + kExamples + "/sample.act'").status, 0);
    // The shard runs and the whole run share this prefix, so only the activity file differs
    // between them.
    const std::string run = "'" + R + "' -slist " + opts + " -a ";
    std::string outs;
    for (const std::string& n : names_in(d.file("shards"))) {
      ASSERT_EQ(sh(d, "cd '" + kExamples + "/..' && " + run + "'" + (d.file("shards/" + n)) +
                          "' examples/nets_seq.lst >'" + (d.file(n + ".out")) + "'")
                    .status,
                0);
      outs += " '" + (d.file(n + ".out")) + "'";
    }
    ASSERT_EQ(sh(d, "cd '" + kExamples + "/..' && " + run + "examples/sample.act examples/nets_seq.lst >'" +
                        (d.file("whole.out")) + "'")
                  .status,
              0);
    (void)nets;
    const RunResult m = sh(d, "'" + P + "' merge -o merged.out" + outs);
    ASSERT_EQ(m.status, 0) << m.out << m.err;
    const std::string merged = read_file(d.file("merged.out"));
    EXPECT_EQ(from_loading(merged), from_loading(read_file(d.file("whole.out"))));
    // Shard names keep their extension, so the first shard's output is shard-001.act.out. Its
    // first 40 characters must open the merged file.
    EXPECT_TRUE(merged.starts_with(read_file(d.file("shard-001.act.out")).substr(0, 40)))
        << "the header is the first shard's";
  }
}

TEST(Merge, IncompleteOrForeignShardOutputsAreRefusedAndNoFileIsLeft) {
  TempDir d;
  const std::string root = kExamples + "/..";
  // Both shard outputs are valid predictor runs. Each case below pairs the good first shard with a
  // damaged or mismatched second output.
  ASSERT_EQ(sh(d, "'" + P + "' split -n 2 -o shards '" + kExamples + "/sample.act'").status, 0);
  for (int k = 1; k <= 2; ++k) {
    const std::string s = "shard-00" + std::to_string(k);
    ASSERT_EQ(sh(d, "cd '" + root + "' && '" + R + "' -slist -pc -a '" + (d.file("shards/" + s + ".act")) +
                        "' examples/nets_seq.lst >'" + (d.file(s + ".out")) + "'")
                  .status,
              0);
  }
  // This run uses a different network list, with standard error sent into the file. The trailing
  // "; true" makes the shell status 0 whatever the predictor returns.
  ASSERT_EQ(sh(d, "cd '" + root + "' && '" + R + "' -slist -pc -a '" + (d.file("shards/shard-002.act")) +
                      "' examples/nets_prof.lst >'" + (d.file("other.out")) + "' 2>&1; true")
                .status,
            0);
  // head -n -1 drops only the last line of the output.
  sh(d, "head -n -1 shard-002.out >cut.out");
  // Keeps the first 80 lines and appends a line that starts with "Error.".
  sh(d, "head -n 80 shard-002.out >early.out && echo 'Error. something went wrong' >>early.out");
  // Rewrites one number on a matching line, so this output's count no longer agrees with the first
  // shard's.
  sh(d, "sed 's/processed thorugh 5/processed thorugh 4/' shard-002.out >count.out");
  sh(d, "cat shard-002.out shard-002.out >twice.out");
  // An error line among the predictions, with a closing line after it.
  sh(d, "(head -n 300 shard-002.out && echo 'Error. in the middle' && tail -n +301 shard-002.out) >middle.out");
  // printf adds a single byte with no newline after the closing line.
  sh(d, "(cat shard-002.out && printf x) >trailing.out");
  struct Case {
    const char* second;
    const char* reason;
  };
  // missing.out is never created. Its reason is nullptr, so only the status and the absence of
  // leftover files are checked.
  const std::vector<Case> cases = {
      {"cut.out", "it has no closing \"# Nlines\" line (cut short?)"},
      {"early.out", "it reports an error"},
      {"other.out", "its networks are not those of the first shard"},
      {"count.out", "its network count differs from the first shard's"},
      {"twice.out", "lines after its closing line"},
      {"middle.out", "it reports an error (line 301)"},
      {"trailing.out", "lines after its closing line"},
      {"missing.out", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    const RunResult r = sh(d, "'" + P + "' merge -o merged.out shard-001.out " + c.second);
    EXPECT_EQ(r.status, 1);
    if (c.reason != nullptr) {
      EXPECT_NE(r.err.find(std::string("Error. ") + c.second + " is not a complete respred output: " + c.reason),
                std::string::npos)
          << r.err;
    }
    // A refused merge leaves neither the target nor any file whose name contains ".merged.out" in
    // the directory.
    EXPECT_FALSE(fs::exists(d.file("merged.out")));
    for (const std::string& n : names_in(d.path())) EXPECT_EQ(n.find(".merged.out"), std::string::npos) << n;
  }
}

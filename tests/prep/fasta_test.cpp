// respred-prep fasta: residue lines from FASTA files, run as the real program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "blosum.h"
#include "prep_run.h"
#include "test_util.h"

namespace {

// The BLOSUM62 values of a few rows, by hand: 1/(1+e^(-s/2)) of the scores.
const std::string kRowA =  // A: 4 -1 -2 -2 0 -1 -1 0 -2 -1 -1 -1 -1 -2 -1 1 0 -3 -2 0
    " 0.8808 0.3775 0.2689 0.2689 0.5000 0.3775 0.3775 0.5000 0.2689 0.3775"
    " 0.3775 0.3775 0.3775 0.2689 0.3775 0.6225 0.5000 0.1824 0.2689 0.5000";
// Score 11 against W becomes 1/(1+e^-5.5) = 0.9959 and 2 against Y becomes 0.7311, the largest
// values in any of these rows.
const std::string kRowW =  // W: -3 -3 -4 -4 -2 -2 -3 -2 -2 -3 -2 -3 -1 1 -4 -3 -2 11 2 -3
    " 0.1824 0.1824 0.1192 0.1192 0.2689 0.2689 0.1824 0.2689 0.2689 0.1824"
    " 0.2689 0.1824 0.3775 0.6225 0.1192 0.1824 0.2689 0.9959 0.7311 0.1824";
// Every score is -1, so every column is 1/(1+e^0.5) = 0.3775; ProfileRowsOfBlosum62 expects this
// row for X and also for U and O.
const std::string kRowX =  // X: -1 everywhere
    " 0.3775 0.3775 0.3775 0.3775 0.3775 0.3775 0.3775 0.3775 0.3775 0.3775"
    " 0.3775 0.3775 0.3775 0.3775 0.3775 0.3775 0.3775 0.3775 0.3775 0.3775";
// Every score is -4, so every column is 1/(1+e^2) = 0.1192; a '*' that is kept in the sequence
// gets this row, not X's.
const std::string kRowStop =  // *: -4 everywhere
    " 0.1192 0.1192 0.1192 0.1192 0.1192 0.1192 0.1192 0.1192 0.1192 0.1192"
    " 0.1192 0.1192 0.1192 0.1192 0.1192 0.1192 0.1192 0.1192 0.1192 0.1192";

// Two records: s1's sequence is split as MKV and LA and followed by a blank line, and the text
// after the name ("first chain") must not reach the output.
const std::string kTwo = ">s1 first chain\nMKV\nLA\n\n>s2\nGW\n";
// Each line is the label '?', the letter, the chain name and a 1-based position that runs on
// across s1's two sequence lines (1 to 5) and starts again at 1 for s2.
const std::string kTwoOut = "? M s1 1\n? K s1 2\n? V s1 3\n? L s1 4\n? A s1 5\n? G s2 1\n? W s2 2\n";

// Each case gives the arguments (IN names the input written from the text), the input text,
// whether it is given gzip-compressed, and the expected exit status, standard output and standard
// error.
TEST(PrepFasta, WritesResidueLines) {
  // 300 letters, so the name must come through whole and not be cut at some fixed length.
  const std::string long_name(300, 'n');
  run_prep_cases(
      "fasta",
      {
          {"two records, a sequence over two lines, a blank line", {"IN"}, kTwo, false, {0, kTwoOut, ""}},
          {"standard input when no file is named", {}, kTwo, false, {0, kTwoOut, ""}},
          {"'-' is standard input", {"-"}, kTwo, false, {0, kTwoOut, ""}},
          {"gzip input", {"IN"}, kTwo, true, {0, kTwoOut, ""}},
          {"CRLF line ends, blanks and tabs inside the sequence",
           {"IN"},
           ">s1 first chain\r\nM K\tV\r\nLA\r\n\r\n>s2\r\nGW\r\n",
           false,
           {0, kTwoOut, ""}},
          {"lower case is upper-cased; nonstandard letters and '*' are kept",
           {"IN"},
           ">q\nacXbz*UO\n",
           false,
           {0, "? A q 1\n? C q 2\n? X q 3\n? B q 4\n? Z q 5\n? * q 6\n? U q 7\n? O q 8\n", ""}},
          {"one '*' at the end is a stop, dropped",
           {"IN"},
           ">q\nAC**\n>r\nD*\n",
           false,
           {0, "? A q 1\n? C q 2\n? * q 3\n? D r 1\n", ""}},
          {"a sequence of only a stop",
           {"IN"},
           ">q\nA\n>r\n*\n",
           false,
           {1, "? A q 1\n", "Error. IN line 3: the sequence of r is only a stop ('*')\n"}},
          {"a name of any length; blanks after '>' are passed over",
           {"IN"},
           ">  " + long_name + " x\nA\n",
           false,
           {0, "? A " + long_name + " 1\n", ""}},
          {"the label option", {"--label", "H", "IN"}, ">a\nMK\n", false, {0, "H M a 1\nH K a 2\n", ""}},
          {"a name ends at a NUL byte; positions of two digits",
           {"IN"},
           std::string(">a\0b c\nMKVLAGWMKVL\n", 19),
           false,
           {0, "? M a 1\n? K a 2\n? V a 3\n? L a 4\n? A a 5\n? G a 6\n? W a 7\n? M a 8\n? K a 9\n? V a 10\n? L a 11\n",
            ""}},
          {"empty input gives empty output", {"IN"}, "", false, {0, "", ""}},
          {"blank lines only", {"IN"}, "\n \n\r\n", false, {0, "", ""}},
          {"a returning name is a warning, and both records are written",
           {"IN", "IN"},
           ">a\nM\n",
           false,
           {0, "? M a 1\n? M a 1\n", "Warning. IN line 1: the chain name a was used before, at IN line 1\n"}},
      });
}

// The system compress program makes a .Z file of kTwo, which must read exactly like the plain
// text. The test is skipped, not failed, when compress is missing or fails.
TEST(PrepFasta, CompressInput) {
  TempDir dir;
  const std::string in = dir.write("in.fa", kTwo);
  if (run_shell("compress -f " + shell_quote(in) + " 2>/dev/null") != 0) GTEST_SKIP() << "no compress";
  // Only the .Z name is given because compress -f replaces in.fa with in.fa.Z.
  const RunResult r = run_prep({"fasta", in + ".Z"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kTwoOut);
  EXPECT_EQ(r.err, "");
}

// With --profile blosum62 each residue line gets twenty values after its position: the sigmoid of
// the letter's BLOSUM62 row, as in the rows above.
TEST(PrepFasta, ProfileRowsOfBlosum62) {
  // In XUO*A the '*' is not last, so it is kept as a residue and takes its own row rather than
  // being dropped as a stop.
  run_prep_cases("fasta", {
                              {"rows of A and W; lower case takes the upper-case row",
                               {"--profile", "blosum62", "IN"},
                               ">p\nAw\n",
                               false,
                               {0, "? A p 1" + kRowA + "\n? W p 2" + kRowW + "\n", ""}},
                              {"X and letters without a row (U, O) take X's row; '*' has its own",
                               {"-p", "blosum62", "IN"},
                               ">p\nXUO*A\n",
                               false,
                               {0,
                                "? X p 1" + kRowX + "\n? U p 2" + kRowX + "\n? O p 3" + kRowX + "\n? * p 4" + kRowStop +
                                    "\n? A p 5" + kRowA + "\n",
                                ""}},
                          });
  // B, Z and J have rows of their own in the shipped matrix.
  EXPECT_EQ(blosum62_score('B', 'D'), 4);
  EXPECT_EQ(blosum62_score('Z', 'E'), 4);
  EXPECT_EQ(blosum62_score('J', 'I'), 3);
  // U scores -1 against A, the same as in X's row, which fits U being given X's row in the
  // profile.
  EXPECT_EQ(blosum62_score('U', 'A'), -1);
}

TEST(PrepFasta, RepeatedNameWarns) {
  TempDir dir;
  const std::string a = dir.write("a.fa", ">x\nM\n>y\nK\n");
  const std::string b = dir.write("b.fa", "\n>y\nA\n");
  RunResult r = run_prep({"fasta", a, b});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "? M x 1\n? K y 1\n? A y 1\n");
  EXPECT_EQ(r.err, "Warning. " + b + " line 2: the chain name y was used before, at " + a + " line 3\n");
}

// (The names of tests/data/hostile/names.tsv: hostile_names_test.cpp.)
TEST(PrepFasta, RefusesBadInput) {
  // A record's lines appear only once its whole sequence has been read and checked. A bad letter
  // in a leaves nothing for a, while records finished before the error stay on standard output.
  // Byte offsets in the name messages are 1-based from the first character after '>'.
  run_prep_cases(
      "fasta",
      {
          {"an empty sequence",
           {"IN"},
           ">a\nMK\n>b\n\n>c\nA\n",
           false,
           {1, "? M a 1\n? K a 2\n", "Error. IN line 3: the record b has no residues\n"}},
          {"an empty last sequence",
           {"IN"},
           ">a\n",
           false,
           {1, "", "Error. IN line 1: the record a has no residues\n"}},
          {"a header without a name",
           {"IN"},
           ">a\nM\n> \nK\n",
           false,
           {1, "? M a 1\n", "Error. IN line 3: a '>' header without a name\n"}},
          {"a digit in the sequence",
           {"IN"},
           ">a\nMK\nA1C\n",
           false,
           {1, "", "Error. IN line 3: '1' in the sequence of a is not a residue letter\n"}},
          {"a gap",
           {"IN"},
           ">a\nM-K\n",
           false,
           {1, "", "Error. IN line 2: '-' in the sequence of a is not a residue letter\n"}},
          {"a control character",
           {"IN"},
           ">a\nM\x01K\n",
           false,
           {1, "", "Error. IN line 2: 0x01 in the sequence of a is not a residue letter\n"}},
          {"a control character in the name",
           {"IN"},
           ">a\nM\n>b\x1B[31m red\nK\n",
           false,
           {1, "? M a 1\n", "Error. IN line 3: the chain name holds the control character 0x1B (at byte 2)\n"}},
          {"DEL in the name",
           {"IN"},
           ">\x7F\nK\n",
           false,
           {1, "", "Error. IN line 1: the chain name holds the control character 0x7F (at byte 1)\n"}},
          {"a C1 control in UTF-8",
           {"IN"},
           ">ab\xC2\x85\nK\n",
           false,
           {1, "", "Error. IN line 1: the chain name holds the control character U+0085 (at byte 3)\n"}},
          {"a non-character",
           {"IN"},
           ">\xEF\xBF\xBF\nK\n",
           false,
           {1, "", "Error. IN line 1: the chain name holds the non-character U+FFFF (at byte 1)\n"}},
          {"a Latin-1 name",
           {"IN"},
           ">caf\xE9 x\nK\n",
           false,
           {1, "",
            "Error. IN line 1: the chain name is not UTF-8 text (byte 0xE9 at byte 4); iconv -f latin1 -t "
            "utf-8 converts a Latin-1 file\n"}},
          {"text before the first header",
           {"IN"},
           "MKV\n>a\nM\n",
           false,
           {1, "", "Error. IN line 1: sequence text before the first '>' header\n"}},
          {"an unknown profile",
           {"--profile", "pam250", "IN"},
           ">a\nM\n",
           false,
           {1, "", "Error. respred-prep fasta: unknown profile 'pam250' (the one known is blosum62)\n"}},
          {"a label of two characters",
           {"-l", "ab", "IN"},
           ">a\nM\n",
           false,
           {1, "",
            "Error. respred-prep fasta: --label takes one printable character other than a blank and '#', not 'ab'\n"}},
          {"'#' as label would turn the lines into comments",
           {"--label=#", "IN"},
           ">a\nM\n",
           false,
           {1, "",
            "Error. respred-prep fasta: --label takes one printable character other than a blank and '#', not '#'\n"}},
          {"an unknown option",
           {"--frobnicate", "IN"},
           "",
           false,
           {1, "",
            "Error. respred-prep fasta: unknown option --frobnicate (respred-prep fasta -h lists the options)\n"}},
          {"an option without its value",
           {"IN", "-o"},
           "",
           false,
           {1, "", "Error. respred-prep fasta: option -o needs a value\n"}},
          {"a long option without its value",
           {"IN", "--profile"},
           "",
           false,
           {1, "", "Error. respred-prep fasta: option --profile needs a value\n"}},
          {"an unknown short option",
           {"-x", "IN"},
           "",
           false,
           {1, "", "Error. respred-prep fasta: unknown option -x (respred-prep fasta -h lists the options)\n"}},
          {"a value for an option that takes none",
           {"--help=yes", "IN"},
           "",
           false,
           {1, "", "Error. respred-prep fasta: option --help takes no value\n"}},
          {"a missing file",
           {"no-such.fa"},
           "",
           false,
           {1, "", "Error. Cannot open no-such.fa: No such file or directory\n"}},
      });
}

// With -o the lines go only to the named file and standard output stays empty.
TEST(PrepFasta, OutputFileOnlyWhenComplete) {
  TempDir dir;
  const std::string good = dir.write("good.fa", ">a\nMK\n");
  const std::string bad = dir.write("bad.fa", ">b\nM1\n");
  const std::string out = (dir.path() / "out.act").string();

  RunResult r = run_prep({"fasta", "-o", out, good});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(out), "? M a 1\n? K a 2\n");

  // An error leaves the earlier file as it was and no temporary behind.
  r = run_prep({"fasta", "--output", out, good, bad});
  // bad.fa's '1' fails the run after good.fa was read.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(out), "? M a 1\n? K a 2\n");
  // Only the regular files in the temporary folder are counted.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
  // Three files means good.fa, bad.fa and out.act, with no temporary file left from the failed
  // write.
  EXPECT_EQ(files, 3);

  // The parent folder does not exist, so writing the output cannot succeed.
  r = run_prep({"fasta", "-o", (dir.path() / "no-such-folder" / "x").string(), good});
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 checks only that the message starts with this text; the rest of the
  // message is not checked.
  EXPECT_EQ(r.err.rfind("Error. Cannot write to ", 0), 0u) << r.err;
}

}  // namespace

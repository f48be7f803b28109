// Tests of the network record, the weight-file reader and the list reader.

#include "nnutils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "strutils.h"
#include "net_expect.h"
#include "test_util.h"

namespace {

// Tests the network weight-file reader, the parser of in-memory line chains, the weight-matrix
// filler and the list reader that chains several networks into one ensemble. Each test captures
// standard output and error with CaptureOutput and compares progress or error lines exactly. Input
// that must be refused runs inside expect_exit, which expects exit status 1 and a given message on
// a given channel. The helpers build line chains, put file names into message patterns, and
// compare every header field against a Header holding the example's values, which each variant
// edits field by field. Data files come from the nn directory under the DATA_DIR macro.
const std::string kNnDir = std::string(DATA_DIR) + "/nn/";

// Replaces every "{F}" of a message pattern by a file name.
std::string with_file(std::string pattern, const std::string& file) {
  // The search restarts at the front after each replacement, so every occurrence is filled: "a {F}
  // b {F}" with "x" gives "a x b x".
  for (std::size_t at; (at = pattern.find("{F}")) != std::string::npos;) pattern.replace(at, 3, file);
  return pattern;
}

// A line chain as the long-line reader would build it (no comment or empty
// lines are dropped here: the caller gives only meaningful lines).
std::unique_ptr<LONGLINELIST> chain(const std::vector<std::string>& lines) {
  // head holds the first node and tail the last one; chain_append is given both so each new node
  // is moved in behind the previous one, keeping the given order.
  std::unique_ptr<LONGLINELIST> head;
  LONGLINELIST* tail = nullptr;
  for (const std::string& l : lines) {
    auto node = std::make_unique<LONGLINELIST>();
    node->line = l;
    chain_append(head, tail, std::move(node));
  }
  return head;
}

// The weights of the example network (and of its variants that only move
// the numbers around).
const Matrices kExampleWeights = {
    {{f(0.10), f(0.20), f(0.30), f(0.40), f(-0.50)}, {f(0.60), f(0.70), f(0.80), f(0.90), f(-1.00)}},
    {{f(1.10), f(1.20), f(-1.30)}, {f(1.40), f(1.50), f(-1.60)}},
};

// The header fields a weight file sets.
struct Header {
  std::string alphain = "XY";
  std::string alphaout = "HC";
  // Three layers of 4, 2 and 2 neurons give two weight matrices, as in kExampleWeights.
  std::vector<int> nper = {4, 2, 2};
  // Largest entry of nper.
  int maxnper = 4;
  // Integer fields a file never sets stay at the record's default of -99 (see no_header below).
  int nwsize = 2;
  int lenpos = 0, lsize = 0, lcompo = 0;
  // nialph equals the length of alphain, as AlphabetLineDetails checks for each alphabet line.
  int nialph = 2, ninput = 4;
  float pfac = 1.0f;
  int iact = 1, iprof = 1;
  int iholel = -1, iholer = -1;
};

// Compares every field a weight file can set, then the fields the single-file reader leaves at the
// values synaps_zel_alloc gives.
void expect_header(const SYNAPS_ZEL& net, const Header& h) {
  EXPECT_EQ(net.alphain, h.alphain);
  EXPECT_EQ(net.alphaout, h.alphaout);
  EXPECT_EQ(net.nlay, static_cast<int>(h.nper.size()));
  // ASSERT returns from the helper on a size mismatch, so the loop below never indexes nper past
  // its range.
  ASSERT_EQ(net.nper.size(), h.nper.size());
  // nper is a ranged vector; pinning its lower bound to 0 makes nper[k] line up with h.nper[k].
  EXPECT_EQ(net.nper.lo(), 0);
  for (std::size_t k = 0; k < h.nper.size(); ++k) EXPECT_EQ(net.nper[static_cast<int>(k)], h.nper[k]) << "layer " << k;
  EXPECT_EQ(net.maxnper, h.maxnper);
  EXPECT_EQ(net.nwsize, h.nwsize);
  EXPECT_EQ(net.lenpos, h.lenpos);
  EXPECT_EQ(net.lsize, h.lsize);
  EXPECT_EQ(net.lcompo, h.lcompo);
  EXPECT_EQ(net.nialph, h.nialph);
  EXPECT_EQ(net.ninput, h.ninput);
  EXPECT_EQ(net.pfac, h.pfac);
  EXPECT_EQ(net.iact, h.iact);
  EXPECT_EQ(net.iprof, h.iprof);
  EXPECT_EQ(net.iholel, h.iholel);
  EXPECT_EQ(net.iholer, h.iholer);
  // What the reader leaves to its caller.
  EXPECT_EQ(net.next, nullptr);
  // Only the list reader sets filename and weight (see ReadsTheEnsembleInListOrder); a single file
  // keeps the defaults.
  EXPECT_EQ(net.filename, "/dev/null");
  EXPECT_EQ(net.weight, 1.0f);
  EXPECT_EQ(net.nin, "nin_undefined");
  EXPECT_EQ(net.nout, "nout_undefined");
}

// The path is taken by value because synaps_zel_read_file_new2 expands the name in place (see
// ExpandsTheNameInPlace); only this copy changes.
std::unique_ptr<SYNAPS_ZEL> read_net(std::string path) { return synaps_zel_read_file_new2(path); }

// ---------------------------------------------------------------------------
// The record

TEST(SynapsZelAlloc, FreshRecordHasDefaults) {
  CaptureOutput cap;
  // A fresh record prints nothing and gives the defaults the reader starts from.
  std::unique_ptr<SYNAPS_ZEL> z = synaps_zel_alloc();
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->next, nullptr);
  EXPECT_EQ(z->nin, "nin_undefined");
  EXPECT_EQ(z->nout, "nout_undefined");
  EXPECT_EQ(z->filename, "/dev/null");
  EXPECT_EQ(z->nlay, 0);
  EXPECT_TRUE(z->nper.empty());
  EXPECT_TRUE(z->wmtx.empty());
  EXPECT_EQ(z->maxnper, 0);
  EXPECT_EQ(z->alphain, "alphain_undefined");
  EXPECT_EQ(z->alphaout, "alphaout_undefined");
  // -99 marks an integer header field that no line has set.
  EXPECT_EQ(z->nwsize, -99);
  EXPECT_EQ(z->lenpos, -99);
  EXPECT_EQ(z->lsize, -99);
  EXPECT_EQ(z->lcompo, -99);
  EXPECT_EQ(z->pfac, 1.0f);
  EXPECT_EQ(z->iact, -1);
  EXPECT_EQ(z->iprof, -1);
  EXPECT_EQ(z->weight, 1.0f);
  EXPECT_EQ(z->nialph, -99);
  EXPECT_EQ(z->ninput, -99);
  EXPECT_EQ(z->iholel, -1);
  EXPECT_EQ(z->iholer, -1);
  // all_finite starts true; only reading a weight that is not finite clears it.
  EXPECT_TRUE(z->all_finite);
  EXPECT_EQ(cap.out(), "");
  EXPECT_EQ(cap.err(), "");
}

TEST(SynapsZelAlloc, SetNnVerboseStoresTheFlag) {
  // Restore puts nn_verbose back when the test ends, so later tests still see the default of 1.
  Restore restore;
  restore.keep(nn_verbose);
  // The flag starts at 1.
  EXPECT_EQ(nn_verbose, 1);
  set_nn_verbose(0);
  EXPECT_EQ(nn_verbose, 0);
  set_nn_verbose(1);
  EXPECT_EQ(nn_verbose, 1);
}

// ---------------------------------------------------------------------------
// The weight file

TEST(SynapsZelReadFile, ExampleGivesFieldsWeightsAndProgressLines) {
  CaptureOutput cap;
  std::string path = kNnDir + "example.syn";
  std::unique_ptr<SYNAPS_ZEL> net = synaps_zel_read_file_new2(path);
  ASSERT_NE(net, nullptr);
  expect_header(*net, Header{});
  expect_weights(*net, kExampleWeights);
  EXPECT_TRUE(net->all_finite);
  // The 13 elements are the file's meaningful lines. Each matrix has one column more than the
  // layer it starts from: 4 to 2 gives 5 x 2 and 2 to 2 gives 3 x 2, so 10 + 6 = 16 weights.
  EXPECT_EQ(cap.out(), with_file("# SYNAPS_ZEL_Read_FILE ({F})\n"
                                 "# Read 13 elements on longlinelist {F}\n"
                                 "# Weigth matrix 0 to 1, allocating 5 x 2 matrix\n"
                                 "# Weigth matrix 1 to 2, allocating 3 x 2 matrix\n"
                                 "# synaps_zel_wmtx_linelist Read 16 weights\n",
                                 path));
  EXPECT_EQ(cap.err(), "");
}

// The reader prints its progress lines whatever nn_verbose holds.
TEST(SynapsZelReadFile, NilVerbosityPrintsTheSameLines) {
  std::string with_one, with_zero;
  {
    CaptureOutput cap;
    read_net(kNnDir + "example.syn");
    with_one = cap.out();
  }
  {
    // Sets nn_verbose to 0 for this block only.
    Restore quiet(nn_verbose, 0);
    CaptureOutput cap;
    read_net(kNnDir + "example.syn");
    with_zero = cap.out();
  }
  EXPECT_EQ(with_zero, with_one);
}

// Variants of the example that must read, with the fields and weights they give.
TEST(SynapsZelReadFile, VariantsThatRead) {
  // A file without the NWSIZE and NINPUT lines leaves just those two fields at -99.
  Header no_header;
  no_header.nwsize = -99;
  no_header.ninput = -99;

  Header pfac_first;
  pfac_first.pfac = 0.5f;
  pfac_first.iact = 0;
  pfac_first.iprof = 3;
  // The LENPOS, NIALPH and IHOLEL lines after the PFAC line are weights;
  // their keywords read as 0.
  pfac_first.ninput = -99;
  const Matrices pfac_first_weights = {{{0, 0, 0, 0, 0}, {0, 2, 0, 4, 0}}, {{-1, 0, -1}, {0, f(0.10), f(0.20)}}};

  // The header values expected from hexoctal.syn; layer lines, by contrast, read only decimal
  // integers ("0x4" gives 0 in RefusedFiles).
  Header hex;
  hex.nwsize = 7;
  hex.lenpos = 16;
  hex.lsize = 8;
  hex.lcompo = 1;
  hex.nialph = 10;
  hex.ninput = 31;
  hex.iact = 8;
  hex.iprof = 3;
  hex.iholel = -2;
  hex.iholer = -8;

  Header no_space;
  no_space.lenpos = 1;
  no_space.nialph = 3;
  no_space.ninput = 4;
  no_space.pfac = 2.5f;
  no_space.iact = 0;
  no_space.iprof = 3;
  no_space.iholel = 2;
  no_space.iholer = 4;

  // With one layer line fewer, only two layers are read: one 5 x 2 matrix of 10 weights.
  Header shifted = no_header;
  shifted.nper = {4, 2};
  // "       2 LAYER: 3" is the first weight line: 2, 0, 3.
  const Matrices shifted_weights = {{{2, 0, 3, f(0.10), f(0.20)}, {f(0.30), f(0.40), f(-0.50), f(0.60), f(0.70)}}};

  struct Case {
    const char* file;
    Header header;
    Matrices weights;
    const char* tail;  // the last lines printed
  };
  const std::vector<Case> cases = {
      {"oneline.syn", Header{}, kExampleWeights, "# synaps_zel_wmtx_linelist Read 16 weights\n"},
      {"perline.syn", Header{}, kExampleWeights, "# synaps_zel_wmtx_linelist Read 16 weights\n"},
      {"noheader.syn", no_header, kExampleWeights, "# synaps_zel_wmtx_linelist Read 16 weights\n"},
      {"pfacfirst.syn", pfac_first, pfac_first_weights, "# synaps_zel_wmtx_linelist Read 16 weights\n"},
      {"hexoctal.syn", hex, kExampleWeights, "# synaps_zel_wmtx_linelist Read 16 weights\n"},
      {"nospace.syn", no_space, kExampleWeights, "# synaps_zel_wmtx_linelist Read 16 weights\n"},
      {"extraweights.syn", no_header, kExampleWeights, "# synaps_zel_wmtx_linelist Read 16 weights\n"},
      {"layershifted.syn", shifted, shifted_weights,
       "# Weigth matrix 0 to 1, allocating 5 x 2 matrix\n# synaps_zel_wmtx_linelist Read 10 weights\n"},
  };
  // catch_exit turns a process exit into a result, so a variant that is refused fails this test
  // with its message instead of ending the run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CaptureOutput cap;
    std::unique_ptr<SYNAPS_ZEL> net;
    ExitResult r = catch_exit([&] { net = read_net(kNnDir + c.file); });
    ASSERT_FALSE(r.ended) << r.message;
    expect_header(*net, c.header);
    expect_weights(*net, c.weights);
    const std::string out = cap.out();
    const std::string tail = c.tail;
    // Only the end of the output is compared, since the leading lines name the file;
    // extraweights.syn and layershifted.syn show that values beyond the last matrix are not
    // reported.
    EXPECT_TRUE(out.size() >= tail.size() && out.compare(out.size() - tail.size(), tail.size(), tail) == 0) << out;
  }
}

TEST(SynapsZelReadFile, GzipFileReadsLikeThePlainFile) {
  TempDir dir;
  // The reader recognises the compressed content, not a ".gz" suffix.
  const std::string gz = (dir.path() / "example.txt").string();  // the name plays no part
  // Needs a gzip program on the path; the copy holds the same bytes as example.syn once
  // decompressed.
  ASSERT_EQ(run_shell("gzip -c '" + kNnDir + "example.syn' > '" + gz + "'"), 0);
  CaptureOutput cap;
  std::unique_ptr<SYNAPS_ZEL> net = read_net(gz);
  expect_header(*net, Header{});
  expect_weights(*net, kExampleWeights);
  // The decompressed text gives the same 13 lines as the plain file.
  EXPECT_NE(cap.out().find("# Read 13 elements on longlinelist " + gz + "\n"), std::string::npos);
  EXPECT_EQ(cap.err(), "");
}

TEST(SynapsZelReadFile, ExpandsTheNameInPlace) {
  Restore env;
  // Sets the variable for this test; Restore puts back its old state at the end.
  env.env("RESPRED_NN_TEST_DIR", DATA_DIR);
  CaptureOutput cap;
  std::string path = "$RESPRED_NN_TEST_DIR/nn/example.syn";
  // The "$" variable in path is expanded, and the result is written back into path.
  synaps_zel_read_file_new2(path);
  EXPECT_EQ(path, kNnDir + "example.syn");
  // rfind with position 0 matches only at the front, so this checks that the first line names the
  // expanded path.
  EXPECT_EQ(cap.out().rfind("# SYNAPS_ZEL_Read_FILE (" + kNnDir + "example.syn)\n", 0), 0u);
}

TEST(SynapsZelReadFile, RecordsWhetherEveryWeightIsFinite) {
  CaptureOutput cap;
  // A file with non-finite weights is still read; only the flag records it.
  std::unique_ptr<SYNAPS_ZEL> net = read_net(kNnDir + "nonfinite.syn");  // read, not refused
  EXPECT_FALSE(net->all_finite);
  EXPECT_FALSE(synaps_zel_all_finite(*net));
  EXPECT_TRUE(std::isnan(net->wmtx[0][0][2]));
  EXPECT_EQ(net->wmtx[1][1][1], HUGE_VALF);
  EXPECT_EQ(net->wmtx[1][1][2], HUGE_VALF);  // 1e39 is beyond the float range

  // A value just beyond the float range is the only one that is not finite.
  std::string text = read_file(kNnDir + "example.syn");
  // The largest float is about 3.4e38, so -3.5e38 parses to minus infinity while every other value
  // of the example stays finite.
  text.replace(text.find("-1.60"), 5, "-3.5e38");
  TempDir dir;
  std::unique_ptr<SYNAPS_ZEL> big = read_net(dir.write("big.syn", text));
  EXPECT_EQ(big->wmtx[1][1][2], -HUGE_VALF);
  EXPECT_FALSE(big->all_finite);
  // A fresh read of the unchanged example is finite again, so the flag does not carry over from
  // one read to the next.
  EXPECT_TRUE(read_net(kNnDir + "example.syn")->all_finite);
}

// Files that end the process, and what they print last.
TEST(SynapsZelReadFile, RefusedFiles) {
  // Three layer lines and the 16 weights of the example; each case breaks one part of this file.
  const std::string layers = "        4 LAYER: 1\n        2 LAYER: 2\n        2 LAYER: 3\n";
  const std::string weights =
      "0.10 0.20 0.30 0.40 -0.50\n0.60 0.70 0.80 0.90 -1.00\n1.10 1.20 -1.30\n1.40, 1.50, -1.60\n";
  struct Case {
    const char* why;
    std::string text;
    std::string message;  // "{F}" stands for the file name
    // Most refusals print to standard output; the channel is named only where they do not.
    Channel channel = Channel::out;
  };
  // A line without a colon before the alphabets is reported by the text after its first colon,
  // here " HC". An alphabet may hold at most 55 letters, and at least two layer lines are needed.
  const std::vector<Case> cases = {
      {"only comments and empty lines", read_file(kNnDir + "onlycomments.syn"), "Error. cannot read synaps file {F}\n"},
      {"empty file", "", "Error. cannot read synaps file {F}\n"},
      {"no colon before the alphabets", "NET XY OUT: HC\n" + layers + weights,
       "Error reading SYNAPS_ZEL file {F} Line  HC\n"},
      {"no colon at all", "NET XY OUT HC\n" + layers + weights,
       "Error II reading SYNAPS_ZEL file {F} Line NET XY OUT HC\n"},
      {"output alphabet missing", "NET: XY OUT:\n" + layers + weights,
       "Error reading SYNAPS_ZEL file {F} Line  XY OUT:\n"},
      {"OUT: missing", "NET: XY HC\n" + layers + weights, "Error reading SYNAPS_ZEL file {F} Line  XY HC\n"},
      {"input alphabet of 56 letters", "NET: " + std::string(56, 'A') + " OUT: HC\n" + layers + weights,
       "Error. Alphabet longer than 55 characters in synaps file {F} Line NET: " + std::string(56, 'A') + " OUT: HC\n"},
      {"output alphabet of 56 letters", "NET: XY OUT: " + std::string(56, 'B') + "\n" + layers + weights,
       "Error. Alphabet longer than 55 characters in synaps file {F} Line NET: XY OUT: " + std::string(56, 'B') + "\n"},
      {"one layer line", "NET: XY OUT: HC\n        4 LAYER: 1\n" + weights,
       "Error. Synaps file {F} has only 1 layer line(s), at least 2 needed\n"},
      {"no layer line, file ends", "NET: XY OUT: HC\n",
       "Error. Synaps file {F} has only 0 layer line(s), at least 2 needed\n"},
      {"layer line without integer", "NET: XY OUT: HC\n        4 LAYER: 1\n        x LAYER: 2\n" + weights,
       "Error. Layer line without a leading integer in synaps file {F} Line         x LAYER: 2\n"},
      {"layer size 0", "NET: XY OUT: HC\n        4 LAYER: 1\n        0 LAYER: 2\n" + weights,
       "Error. Layer size 0 below 1 in synaps file {F} Line         0 LAYER: 2\n"},
      {"negative layer size", "NET: XY OUT: HC\n       -3 LAYER: 1\n        2 LAYER: 2\n" + weights,
       "Error. Layer size -3 below 1 in synaps file {F} Line        -3 LAYER: 1\n"},
      {"layer integer is decimal only", "NET: XY OUT: HC\n      0x4 LAYER: 1\n        2 LAYER: 2\n" + weights,
       "Error. Layer size 0 below 1 in synaps file {F} Line       0x4 LAYER: 1\n"},
      {"no weight line", "NET: XY OUT: HC\n" + layers + "0 NWSIZE 2\n", "Error. Wrong format of synaps file 0 0\n"},
      {"fifteen weights on three lines of five",
       "NET: XY OUT: HC\n" + layers + "0.1 0.2 0.3 0.4 0.5\n0.6 0.7 0.8 0.9 1.0\n1.1 1.2 1.3 1.4 1.5\n",
       "Error. Wrong format of synaps file 15 5\n"},
      {"last line gives no value", "NET: XY OUT: HC\n" + layers + "0.1 0.2 0.3 0.4 0.5\n,, ,\n",
       "Error. Wrong format of synaps file 5 0\n"},
      {"NWSIZE without its integers", "NET: XY OUT: HC\n" + layers + "NWSIZE 2\n" + weights,
       "Error. Cannot read NWSIZE from synaps file\n"},
      {"NWSIZE without its third item", "NET: XY OUT: HC\n" + layers + "0 NWSIZE\n" + weights,
       "Error. Cannot read NWSIZE from synaps file\n"},
      {"LENPOS with two integers", "NET: XY OUT: HC\n" + layers + "0 :LENPOS 0 :LSIZE\n" + weights,
       "Error. Wrong format of LENPOS line 0 :LENPOS 0 :LSIZE\n"},
      {"LENPOS with a wrong literal", "NET: XY OUT: HC\n" + layers + "0 :LENPOS 0 :LSIZ 0\n" + weights,
       "Error. Wrong format of LENPOS line 0 :LENPOS 0 :LSIZ 0\n"},
      {"keyword anywhere in the line makes it the header line",
       "NET: XY OUT: HC\n" + layers + "1 :lenpos 1 LENPOS\n" + weights,
       "Error. Wrong format of LENPOS line 1 :lenpos 1 LENPOS\n"},
      {"NIALPH with one integer", "NET: XY OUT: HC\n" + layers + "2 :NIALPH\n" + weights,
       "Error. Wrong format of NIALPH line 2 :NIALPH\n"},
      {"PFAC without a number", "NET: XY OUT: HC\n" + layers + "x :PFAC 1 :IACT 1\n" + weights,
       "Error. Wrong format of PFAC line x :PFAC 1 :IACT 1\n"},
      {"IHOLEL with one integer", "NET: XY OUT: HC\n" + layers + "-1 :IHOLEL\n" + weights,
       "Error. Wrong format of IHOLEL line -1 :IHOLEL\n"},
  };
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case gets its own file name, so the expected message can name exactly that file.
    const std::string path = dir.write("net" + std::to_string(n++) + ".syn", c.text);
    CaptureOutput cap;
    // Every refusal here ends the process with status 1.
    expect_exit([&] { read_net(path); }, 1, with_file(c.message, path), c.channel);
  }
}

TEST(SynapsZelReadFile, RunningOutOfWeightsPrintsTheMatrixLinesFirst) {
  CaptureOutput cap;
  const std::string path = kNnDir + "fewweights.syn";
  // The matrices are allocated, and their lines printed, before the reader runs out of values.
  expect_exit([&] { read_net(path); }, 1, "Error. Wrong format of synaps file 15 5\n");
  EXPECT_EQ(cap.out(), with_file("# SYNAPS_ZEL_Read_FILE ({F})\n"
                                 "# Read 7 elements on longlinelist {F}\n"
                                 "# Weigth matrix 0 to 1, allocating 5 x 2 matrix\n"
                                 "# Weigth matrix 1 to 2, allocating 3 x 2 matrix\n",
                                 path));
}

TEST(SynapsZelReadFile, MissingFileEndsWithTheStreamMessage) {
  CaptureOutput cap;
  // The open failure is reported on standard error, unlike the format errors of the reader.
  expect_exit([] { read_net("/nonexistent/dir/net.syn"); }, 1, "Unable to open(r) file /nonexistent/dir/net.syn\n",
              Channel::err);
}

TEST(SynapsZelReadFile, LayerTableGrowsFreely) {
  // 300 layers of one neuron: 299 matrices of one row of two weights, all
  // on one line.
  std::string text = "NET: A OUT: B\n";
  // Layer lines numbered 1 to 300, each of one neuron.
  for (int k = 0; k < 300; ++k) text += "        1 LAYER: " + std::to_string(k + 1) + "\n";
  // Each matrix is 2 x 1 (one neuron plus one column), so the pairs "k -0.25" fill matrix k in
  // order: 299 × 2 = 598 weights.
  for (int k = 0; k < 299; ++k) text += std::to_string(k) + " -0.25 ";
  text += "\n";
  TempDir dir;
  CaptureOutput cap;
  std::unique_ptr<SYNAPS_ZEL> net = read_net(dir.write("deep.syn", text));
  EXPECT_EQ(net->nlay, 300);
  EXPECT_EQ(net->maxnper, 1);
  ASSERT_EQ(net->wmtx.size(), 299u);
  for (int k = 0; k < 299; ++k) {
    ASSERT_EQ(net->wmtx[static_cast<std::size_t>(k)][0][0], static_cast<float>(k)) << k;
    ASSERT_EQ(net->wmtx[static_cast<std::size_t>(k)][0][1], -0.25f) << k;
  }
  EXPECT_NE(cap.out().find("# synaps_zel_wmtx_linelist Read 598 weights\n"), std::string::npos);
}

TEST(SynapsZelReadFile, HugeLayerInShortFileIsRefusedWithoutAllocating) {
  // Two billion inputs would need 8 GB per row; the file holds two values.
  auto lines = chain({"NET: A OUT: B", "2000000000LAYER: 1", "2000000000LAYER: 2", "0.5 0.5"});
  CaptureOutput cap;
  // 2000000001 x 2000000000 weights are needed but only 2 are given, so the count check ends the
  // run.
  expect_exit([&] { synaps_zel_parse_lines(lines.get(), "big.syn"); }, 1, "Error. Wrong format of synaps file 2 2\n");
  // Only the first allocation line appears before the run ends.
  EXPECT_EQ(cap.out(), "# Weigth matrix 0 to 1, allocating 2000000001 x 2000000000 matrix\n");
}

// ---------------------------------------------------------------------------
// In-memory lines

TEST(SynapsZelParseLines, ReadsLinesHeldInMemory) {
  // A tab also separates values; 13 values on one line and 3 on the next still fill both matrices
  // in order.
  auto lines = chain({"NET: XY OUT: HC", "        4 LAYER: 1", "        2 LAYER: 2", "        2 LAYER: 3",
                      "0.10\t0.20 0.30 0.40 -0.50 0.60 0.70 0.80 0.90 -1.00 1.10 1.20 -1.30", "1.40,1.50,-1.60"});
  CaptureOutput cap;
  // Without a file, no file or line-count progress lines are printed; the name is used only in
  // messages.
  std::unique_ptr<SYNAPS_ZEL> net = synaps_zel_parse_lines(lines.get(), "mem");
  Header h;
  // The chain has no NWSIZE or NINPUT lines.
  h.nwsize = -99;
  h.ninput = -99;
  expect_header(*net, h);
  expect_weights(*net, kExampleWeights);
  EXPECT_EQ(cap.out(),
            "# Weigth matrix 0 to 1, allocating 5 x 2 matrix\n"
            "# Weigth matrix 1 to 2, allocating 3 x 2 matrix\n"
            "# synaps_zel_wmtx_linelist Read 16 weights\n");
  ASSERT_NE(lines, nullptr);  // the chain is the caller's
  EXPECT_EQ(lines->line, "NET: XY OUT: HC");
}

TEST(SynapsZelParseLines, NullChainIsAFileWithoutLines) {
  CaptureOutput cap;
  // A null chain is refused like a file with no meaningful lines.
  expect_exit([] { synaps_zel_parse_lines(nullptr, "none.syn"); }, 1, "Error. cannot read synaps file none.syn\n");
}

TEST(SynapsZelParseLines, AlphabetLineDetails) {
  struct Case {
    std::string line;
    std::string in;
    std::string out;
  };
  const std::string a55(55, 'A');
  // The input alphabet is the word after the first colon ("b:c" from "a:b:c"), the output alphabet
  // is the word after "OUT:", blanks or tabs separate them, and words after the output alphabet
  // are ignored.
  const std::vector<Case> cases = {
      {"NET: XY OUT: HC", "XY", "HC"}, {"NET:XY OUT:HC trailing words", "XY", "HC"}, {"a:b:c OUT: d", "b:c", "d"},
      {":\tXY\tOUT:\tHC", "XY", "HC"}, {"NET: " + a55 + " OUT: " + a55, a55, a55},  // the longest alphabets that fit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto lines = chain({c.line, "        1 LAYER: 1", "        1 LAYER: 2", "1 2"});
    CaptureOutput cap;
    std::unique_ptr<SYNAPS_ZEL> net = synaps_zel_parse_lines(lines.get(), "mem");
    EXPECT_EQ(net->alphain, c.in);
    EXPECT_EQ(net->alphaout, c.out);
    EXPECT_EQ(net->nialph, static_cast<int>(c.in.size()));
  }
}

TEST(SynapsZelWmtxLinelist, ValueStreamAcrossLinesAndMatrices) {
  // The record is built by hand with just the layer table; nper is indexed 0 to 2.
  SYNAPS_ZEL net;
  net.nlay = 3;
  net.nper = ivector(0, 2);
  net.nper[0] = 1;
  net.nper[1] = 2;
  net.nper[2] = 1;
  // 2x2 then 1x3: 7 weights; empty-valued lines contribute nothing; rows and
  // matrices begin inside lines; the word without a number gives 0.
  auto lines = chain({",,,", "1 2 3", "   ", "4, 5e-1\t-6", "x", "8 9 10"});
  CaptureOutput cap;
  // The matrices are returned, not stored in net, so they are moved in before expect_weights.
  std::vector<RangedMatrix<float>> m = synaps_zel_wmtx_linelist(net, lines.get());
  net.wmtx = std::move(m);
  expect_weights(net, Matrices{{{1, 2}, {3, 4}}, {{0.5f, -6, 0}}});
  EXPECT_EQ(cap.out(),
            "# Weigth matrix 0 to 1, allocating 2 x 2 matrix\n"
            "# Weigth matrix 1 to 2, allocating 3 x 1 matrix\n"
            "# synaps_zel_wmtx_linelist Read 7 weights\n");
}

TEST(SynapsZelWmtxLinelist, SplitsAtBlanksCommasAndTabs) {
  SYNAPS_ZEL net;
  net.nlay = 2;
  net.nper = ivector(0, 1);
  net.nper[0] = 2;
  net.nper[1] = 1;
  // A 2 to 1 network needs 3 weights, all on this one line.
  auto lines = chain({"1,2\t3"});
  CaptureOutput cap;
  const std::vector<RangedMatrix<float>> w = synaps_zel_wmtx_linelist(net, lines.get());
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0][0][0], 1.0f);
  EXPECT_EQ(w[0][0][1], 2.0f);
  EXPECT_EQ(w[0][0][2], 3.0f);
}

// ---------------------------------------------------------------------------
// The list file

TEST(SynapsZelListEntry, LineRules) {
  struct Case {
    std::string line;
    bool entry;
    std::string name;
    float weight;
  };
  // The weight defaults to 1.0 when it is missing or not a number, and a leading number is taken
  // ("2.5e-1x" gives 0.25). Only a "#" in the first column makes a comment, and lines shorter than
  // two characters are skipped.
  const std::vector<Case> cases = {
      {"netA.syn 1.0\n", true, "netA.syn", 1.0f},
      {"netB.syn 0.5\n", true, "netB.syn", 0.5f},
      {"netC.syn\n", true, "netC.syn", 1.0f},
      {"netC.syn", true, "netC.syn", 1.0f},  // last line without newline
      {"netA.syn abc\n", true, "netA.syn", 1.0f},
      {"netA.syn 0.5 extra\n", true, "netA.syn", 0.5f},
      {"netA.syn 0\n", true, "netA.syn", 0.0f},
      {"netA.syn -2\n", true, "netA.syn", -2.0f},
      {"netA.syn 2.5e-1x\n", true, "netA.syn", 0.25f},
      {"netA.syn\t0.75\n", true, "netA.syn", 0.75f},
      {"   netA.syn   0.25\n", true, "netA.syn", 0.25f},
      {" #netA.syn\n", true, "#netA.syn", 1.0f},
      {"ab", true, "ab", 1.0f},
      {"#netA.syn 0.5\n", false, "", 0},
      {"#\n", false, "", 0},
      {"\n", false, "", 0},
      {"a", false, "", 0},  // one character on a last line without newline
      {"", false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line '" + c.line + "'");
    // Preset to values no case expects, so an entry must set both.
    std::string name = "unchanged";
    float weight = 99.0f;
    bool entry = false;
    // catch_exit makes an unexpected exit fail the case instead of ending the run.
    ExitResult r = catch_exit([&] { entry = synaps_zel_list_entry(c.line, "nets.lst", name, weight); });
    ASSERT_FALSE(r.ended) << r.message;
    EXPECT_EQ(entry, c.entry);
    if (c.entry) {
      EXPECT_EQ(name, c.name);
      EXPECT_EQ(weight, c.weight);
    }
  }
}

TEST(SynapsZelListEntry, WhiteSpaceOnlyLineIsTheFormatError) {
  // Lines of blanks or tabs only, two or more characters long, end the run; they differ from the
  // empty or one-character lines that are skipped.
  for (const std::string& line : std::vector<std::string>{"  \n", " \n", "\t\t\n", "   "}) {
    SCOPED_TRACE("line '" + line + "'");
    std::string name;
    float weight = 0;
    // The message goes to standard error and ends with the offending line itself.
    expect_exit([&] { synaps_zel_list_entry(line, "nets.lst", name, weight); }, 1,
                "SYNAPS_ZEL FORMAT\nWGTFILE\n" + line, Channel::err);
  }
}

TEST(SynapsZelListEntry, NamesBeyond255CharactersAreRefused) {
  std::string name;
  float weight = 0;
  // 255 characters is the longest name accepted.
  const std::string ok(255, 'n');
  EXPECT_TRUE(synaps_zel_list_entry(ok + " 0.5\n", "nets.lst", name, weight));
  EXPECT_EQ(name, ok);

  const std::string long_name(256, 'n');
  expect_exit([&] { synaps_zel_list_entry(long_name + " 0.5\n", "nets.lst", name, weight); }, 1,
              "Error. Name of weight file longer than 255 characters in list file nets.lst: " + long_name + "\n");

  Restore env;
  // 250 characters plus "/net.syn" expand to 258, so the limit is checked again after expansion.
  env.env("RESPRED_NN_LONG", std::string(250, 'd'));
  const std::string expanded = std::string(250, 'd') + "/net.syn";
  expect_exit([&] { synaps_zel_list_entry("$RESPRED_NN_LONG/net.syn\n", "nets.lst", name, weight); }, 1,
              "Error. Expanded name of weight file longer than 255 characters in list file nets.lst: " + expanded +
                  "\n");
}

TEST(SynapsZelReadNew, ReadsTheEnsembleInListOrder) {
  TempDir dir;
  const std::string a = dir.write("netA.syn", read_file(kNnDir + "example.syn"));
  const std::string b = dir.write("netB.syn", read_file(kNnDir + "noheader.syn"));
  // The list holds a comment, an entry of weight 1.0, an empty line, an entry of weight 0.5, an
  // indented entry whose "abc" gives weight 1.0, a commented entry, and a last entry of weight -2
  // without a newline.
  const std::string list = dir.write("nets.lst", "# an ensemble\n" + a + " 1.0\n\n" + b + " 0.5\n   " + a +
                                                     "   abc\n#" + b + "\n" + a + " -2 extra");
  CaptureOutput cap;
  std::string path = list;
  std::unique_ptr<SYNAPS_ZEL> head = synaps_zel_read_new(path);
  ASSERT_NE(head, nullptr);
  std::vector<const SYNAPS_ZEL*> nets;
  // The networks are linked through next in the order of the list.
  for (const SYNAPS_ZEL* z = head.get(); z != nullptr; z = z->next.get()) nets.push_back(z);
  ASSERT_EQ(nets.size(), 4u);
  const std::vector<std::string> files = {a, b, a, a};
  const std::vector<float> weights = {1.0f, 0.5f, 1.0f, -2.0f};
  for (std::size_t i = 0; i < nets.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(nets[i]->filename, files[i]);
    EXPECT_EQ(nets[i]->weight, weights[i]);
    expect_weights(*nets[i], kExampleWeights);
  }
  // nwsize shows which file each record came from: noheader.syn leaves it at -99.
  EXPECT_EQ(nets[0]->nwsize, 2);
  EXPECT_EQ(nets[1]->nwsize, -99);

  std::string want;
  for (const std::string& file : files) {
    const bool header = file == a;
    // noheader.syn has 8 meaningful lines against 13 in example.syn.
    want += with_file("# SYNAPS_ZEL_Read_FILE ({F})\n# Read " + std::string(header ? "13" : "8") +
                          " elements on longlinelist {F}\n",
                      file) +
            "# Weigth matrix 0 to 1, allocating 5 x 2 matrix\n"
            "# Weigth matrix 1 to 2, allocating 3 x 2 matrix\n"
            "# synaps_zel_wmtx_linelist Read 16 weights\n";
  }
  // The summary line comes only after every network has been read.
  want += "# Read 4 Zel synaps files from " + list + "\n";
  EXPECT_EQ(cap.out(), want);
  EXPECT_EQ(cap.err(), "");
}

TEST(SynapsZelReadNew, ExpandsListAndEntryNames) {
  TempDir dir;
  Restore env;
  env.env("RESPRED_NN_TEST_DIR", dir.path().string());
  dir.write("netA.syn", read_file(kNnDir + "example.syn"));
  // The entry names the network through the same variable.
  dir.write("nets.lst", "$RESPRED_NN_TEST_DIR/netA.syn 0.25\n");
  CaptureOutput cap;
  std::string path = "$RESPRED_NN_TEST_DIR/nets.lst";
  std::unique_ptr<SYNAPS_ZEL> head = synaps_zel_read_new(path);
  // Like the single-file reader, the list reader writes the expanded name back into path.
  EXPECT_EQ(path, (dir.path() / "nets.lst").string());
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->filename, (dir.path() / "netA.syn").string());
  EXPECT_EQ(head->weight, 0.25f);
  EXPECT_EQ(head->next, nullptr);
}

TEST(SynapsZelReadNew, ListWithoutEntriesGivesNoNetwork) {
  TempDir dir;
  // An empty list, a list of comments and blank lines, and a list whose only other line is one
  // character all give no entry.
  for (const std::string& text : std::vector<std::string>{"", "# only\n\n#comments\n\n", "\n\nx"}) {
    SCOPED_TRACE(text);
    const std::string list = dir.write("empty.lst", text);
    CaptureOutput cap;
    std::string path = list;
    // No entries gives a null head, not an error, after the count line.
    EXPECT_EQ(synaps_zel_read_new(path), nullptr);
    EXPECT_EQ(cap.out(), "# Read 0 Zel synaps files from " + list + "\n");
  }
}

TEST(SynapsZelReadNew, Failures) {
  TempDir dir;
  const std::string a = dir.write("netA.syn", read_file(kNnDir + "example.syn"));
  const std::string bad = dir.write("bad.syn", read_file(kNnDir + "fewweights.syn"));
  const std::string long_name(300, 'x');
  struct Case {
    const char* why;
    std::string list;  // contents of the list file
    std::string message;
    Channel channel;
  };
  const std::vector<Case> cases = {
      {"blank line of two characters", a + "\n \n", "SYNAPS_ZEL FORMAT\nWGTFILE\n \n", Channel::err},
      {"blank line of three characters", a + "\n  \n", "SYNAPS_ZEL FORMAT\nWGTFILE\n  \n", Channel::err},
      {"missing weight file", dir.path().string() + "/none.syn\n",
       "Unable to open(r) file " + dir.path().string() + "/none.syn\n", Channel::err},
      {"weight file with too few weights", a + "\n" + bad + " 0.5\n", "Error. Wrong format of synaps file 15 5\n",
       Channel::out},
      {"name too long", long_name + "\n",
       "Error. Name of weight file longer than 255 characters in list file {F}: " + long_name + "\n", Channel::out},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string list = dir.write("nets.lst", c.list);
    CaptureOutput cap;
    std::string path = list;
    // with_file is used on every message; only the name-too-long message holds "{F}", which stands
    // for the list file.
    expect_exit([&] { synaps_zel_read_new(path); }, 1, with_file(c.message, list), c.channel);
  }
}

TEST(SynapsZelReadNew, ListIsAPlainFile) {
  TempDir dir;
  CaptureOutput cap;
  std::string missing = (dir.path() / "none.lst").string();
  // A list that cannot be opened prints "Cannot read from", not the "Unable to open(r)" message of
  // weight files.
  expect_exit([&] { synaps_zel_read_new(missing); }, 1, "Cannot read from " + missing + "\n", Channel::err);

  // "--" names a file here, not standard input.
  std::string dashes = "--";
  expect_exit([&] { synaps_zel_read_new(dashes); }, 1, "Cannot read from --\n", Channel::err);

  // A list beginning with the gzip magic bytes is not decompressed: the bytes
  // are part of the first entry's name.
  std::string magic = dir.write("magic.lst", "\x1f\x8bnet.syn 0.5\n");
  expect_exit([&] { synaps_zel_read_new(magic); }, 1, "Unable to open(r) file \x1f\x8bnet.syn\n", Channel::err);
}

TEST(SynapsZelReadNew, LongLinesAreReadWhole) {
  TempDir dir;
  const std::string a = dir.write("netA.syn", read_file(kNnDir + "example.syn"));
  // The weight after 2,000 blanks still belongs to the entry.
  const std::string list = dir.write("nets.lst", a + std::string(2000, ' ') + "0.125\n");
  CaptureOutput cap;
  std::string path = list;
  std::unique_ptr<SYNAPS_ZEL> head = synaps_zel_read_new(path);
  ASSERT_NE(head, nullptr);
  // The whole line is parsed, so the weight after the blanks is still read.
  EXPECT_EQ(head->weight, 0.125f);
  EXPECT_EQ(head->next, nullptr);
}

}  // namespace

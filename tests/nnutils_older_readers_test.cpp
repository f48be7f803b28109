// Tests of the older weight-file readers (line by line, "%13f" weights) and of
// the plain network record with its file, multi-network and list readers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "nnutils.h"
#include "net_expect.h"
#include "test_util.h"

namespace {

// Folder of the fixtures of the older readers, ending in a slash.
const std::string kDir = std::string(DATA_DIR) + "/nn_older/";

// Replaces every "{F}" in a message template with the file name, so one template serves every
// temporary file.
std::string with_file(std::string pattern, const std::string& file) {
  for (std::size_t at; (at = pattern.find("{F}")) != std::string::npos;) pattern.replace(at, 3, file);
  return pattern;
}

// Reads the stream to its end, to show where a reader left it.
std::string rest_of(std::FILE* fp) {
  std::string s;
  for (int c; (c = std::getc(fp)) != EOF;) s += static_cast<char>(c);
  return s;
}

// Checks nlay against the number of layers, nper entry by entry from index 0, and maxnper against
// the largest layer size.
template <class Net>
void expect_layers(const Net& net, const std::vector<int>& nper) {
  EXPECT_EQ(net.nlay, static_cast<int>(nper.size()));
  ASSERT_EQ(net.nper.size(), nper.size());
  EXPECT_EQ(net.nper.lo(), 0);
  int largest = 0;
  for (std::size_t k = 0; k < nper.size(); ++k) {
    EXPECT_EQ(net.nper[static_cast<int>(k)], nper[k]) << "layer " << k;
    largest = std::max(largest, nper[k]);
  }
  EXPECT_EQ(net.maxnper, largest);
}

// Weights of a {4, 2, 2} network. Each matrix has one row per neuron of the next layer, and each
// row has one weight per neuron of the layer before plus one more, giving 2 rows of 5 and then 2
// rows of 3.
const Matrices kExampleWeights = {
    {{f(0.10), f(0.20), f(0.30), f(0.40), f(-0.50)}, {f(0.60), f(0.70), f(0.80), f(0.90), f(-1.00)}},
    {{f(1.10), f(1.20), f(-1.30)}, {f(1.40), f(1.50), f(-1.60)}},
};

// A two-layer network of `nin` inputs and one output: nin + 1 weights in one row.
std::unique_ptr<SYNAPS_ZEL> one_row_net(int nin) {
  // Only nlay and nper are set; wmtx stays empty until a weight reader fills it according to nper.
  auto net = std::make_unique<SYNAPS_ZEL>();
  net->nlay = 2;
  net->nper = ivector(0, 1);
  net->nper[0] = nin;
  net->nper[1] = 1;
  return net;
}

std::vector<float> row_values(const SYNAPS_ZEL& net) {
  // The first row of the first matrix; at throws if no matrix was allocated.
  const Ranged<float>& row = net.wmtx.at(0)[0];
  return std::vector<float>(row.begin(), row.end());
}

// ---------------------------------------------------------------------------
// synaps_zel_read_file_new and synaps_zel_read_file

TEST(SynapsZelReadFileNew, ExampleTakesItsIholelLineAsTheFirstWeights) {
  CaptureOutput cap;
  std::string path = kDir + "example.syn";
  std::unique_ptr<SYNAPS_ZEL> net = synaps_zel_read_file_new(path);
  ASSERT_NE(net, nullptr);
  EXPECT_EQ(net->alphain, "XY");
  EXPECT_EQ(net->alphaout, "HC");
  expect_layers(*net, {4, 2, 2});
  EXPECT_EQ(net->nwsize, 2);
  EXPECT_EQ(net->lenpos, 0);
  EXPECT_EQ(net->lsize, 0);
  EXPECT_EQ(net->lcompo, 0);
  EXPECT_EQ(net->nialph, -99);  // the NIALPH line is passed over
  EXPECT_EQ(net->ninput, -99);
  EXPECT_EQ(net->pfac, 1.0f);
  EXPECT_EQ(net->iact, 1);
  EXPECT_EQ(net->iprof, 1);
  EXPECT_EQ(net->iholel, -1);
  EXPECT_EQ(net->iholer, -1);
  EXPECT_EQ(net->next, nullptr);
  // The single-file reader leaves filename and weight at their record defaults.
  EXPECT_EQ(net->filename, "/dev/null");
  EXPECT_EQ(net->weight, 1.0f);
  // "-1 :IHOLEL ..." gives -1; ":IHOLEL" is no number, and nothing after it is read.
  expect_weights(*net, {{{-1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}});
  // The reported count is the size of both matrices, 5 × 2 + 3 × 2 = 16, not the number of values
  // scanned.
  EXPECT_EQ(cap.out(), "# SYNAPS_ZEL_Read_FILE (" + path +
                           ")\n"
                           "# Weigth matrix 0 to 1, allocating 5 x 2 matrix\n"
                           "# Weigth matrix 1 to 2, allocating 3 x 2 matrix\n"
                           "# synaps_zel_wmtx_fp Read 16 weights\n");
  EXPECT_EQ(cap.err(), "");
}

TEST(SynapsZelReadFileNew, WithoutIholelLineGivesTheExampleWeights) {
  CaptureOutput cap;
  std::string path = kDir + "noihole.syn";
  std::unique_ptr<SYNAPS_ZEL> net = synaps_zel_read_file_new(path);
  // Without the IHOLEL line every weight is scanned, and all_finite is set.
  expect_weights(*net, kExampleWeights);
  EXPECT_TRUE(net->all_finite);
}

TEST(SynapsZelReadFileNew, CommaStopsTheScanning) {
  CaptureOutput cap;
  std::string path = kDir + "commas.syn";  // last line '1.40, 1.50, -1.60'
  std::unique_ptr<SYNAPS_ZEL> net = synaps_zel_read_file_new(path);
  Matrices want = kExampleWeights;
  // Scanning stops at the first comma: 1.40 is read and the last two weights stay 0, yet the count
  // line still reports all 16.
  want[1][1] = {f(1.40), 0, 0};
  expect_weights(*net, want);
  EXPECT_NE(cap.out().find("# synaps_zel_wmtx_fp Read 16 weights\n"), std::string::npos);
}

TEST(SynapsZelReadFile, LineAfterTheLayersIsUsedUp) {
  struct Case {
    const char* why;
    std::string text;
    int nwsize;
    std::vector<float> weights;
  };
  // Two layers of 2 and 1 give one row of 2 + 1 = 3 weights.
  const std::string head = "NET: XY OUT: H\n        2 LAYER: 1\n        1 LAYER: 2\n";
  // The line after the layer lines is consumed as the NWSIZE place. A line that is not one leaves
  // nwsize at -99, and its numbers are lost, as "x" is here before 0.1 and 0.2. Weights the reader
  // does not find stay 0.
  const std::vector<Case> cases = {
      {"no NWSIZE line: the first weight line is lost",
       read_file(kDir + "nonwsize.syn"),
       -99,
       {f(0.4), f(0.5), f(0.6)}},
      {"NWSIZE line", head + "0 NWSIZE 5\n0.1 0.2 0.3\n", 5, {f(0.1), f(0.2), f(0.3)}},
      {"file ends after the layers", head, -99, {0, 0, 0}},
      {"weights run short", head + "x\n0.1 0.2\n", -99, {f(0.1), f(0.2), 0}},
  };
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string name = std::to_string(n++);
    name.insert(name.begin(), 'n');  // (operator+ on a literal trips a false -Wrestrict in GCC 12 at -O3)
    name += ".syn";
    std::string path = dir.write(name, c.text);
    CaptureOutput cap;
    std::unique_ptr<SYNAPS_ZEL> net = synaps_zel_read_file(path);
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->alphain, "XY");
    EXPECT_EQ(net->alphaout, "H");
    expect_layers(*net, {2, 1});
    EXPECT_EQ(net->nwsize, c.nwsize);
    // Every other header field keeps its record default.
    EXPECT_EQ(net->lenpos, -99);
    EXPECT_EQ(net->lsize, -99);
    EXPECT_EQ(net->lcompo, -99);
    EXPECT_EQ(net->nialph, -99);
    EXPECT_EQ(net->ninput, -99);
    EXPECT_EQ(net->pfac, 1.0f);
    // This reader reads no IACT or IPROF line, so both keep -1, whereas synaps_zel_read_file_new
    // read 1 for each from example.syn.
    EXPECT_EQ(net->iact, -1);
    EXPECT_EQ(net->iprof, -1);
    EXPECT_EQ(net->iholel, -1);
    EXPECT_EQ(net->iholer, -1);
    expect_weights(*net, {{c.weights}});
    EXPECT_EQ(cap.out(), "# SYNAPS_ZEL_Read_FILE (" + path +
                             ")\n# Weigth matrix 0 to 1, allocating 3 x 1 matrix\n"
                             "# synaps_zel_wmtx_fp Read 3 weights\n");
  }
}

TEST(SynapsZelReadFile, ExpandsTheNameInPlace) {
  Restore env;
  // kDir is taken without its trailing slash, since the name supplies its own.
  env.env("RESPRED_NNOLD", kDir.substr(0, kDir.size() - 1));
  CaptureOutput cap;
  std::string path = "$RESPRED_NNOLD/nonwsize.syn";
  synaps_zel_read_file(path);
  EXPECT_EQ(path, kDir + "nonwsize.syn");
  // path was expanded in place before this comparison, so the first output line is expected to
  // name the expanded file.
  EXPECT_EQ(cap.out().substr(0, cap.out().find('\n') + 1), "# SYNAPS_ZEL_Read_FILE (" + path + ")\n");
}

TEST(SynapsZelReadFileNew, RefusedFiles) {
  // Building blocks of the refused files: two layer lines, a LENPOS line, a PFAC line and one
  // weight line.
  const std::string layers = "        2 LAYER: 1\n        1 LAYER: 2\n";
  const std::string lenpos = "0 :LENPOS 0 :LSIZE 0 :LCOMPO\n";
  const std::string pfac = "1.0 :PFAC 1 :IACT 1 :IPROF\n";
  const std::string weights = "0.1 0.2 0.3\n";
  struct Case {
    const char* why;
    std::string text;
    std::string message;        // "{F}" stands for the file name
    bool both_readers = false;  // synaps_zel_read_file fails the same way
  };
  // Both readers share the errors up to the NWSIZE place. The later errors concern the LENPOS,
  // NIALPH and PFAC lines, which only synaps_zel_read_file_new reads. Where a message quotes a
  // line with text, a second newline follows it. A header error quotes the text after the first
  // colon, so "NET: XY" gives " XY".
  const std::vector<Case> cases = {
      {"empty file", "", "Error reading SYNAPS_ZEL file {F} Line \n", true},
      {"no colon", "NET XY OUT HC\n" + layers, "Error II reading SYNAPS_ZEL file {F} Line NET XY OUT HC\n\n", true},
      {"one alphabet", "NET: XY\n" + layers, "Error reading SYNAPS_ZEL file {F} Line  XY\n\n", true},
      {"a comment line on top is the alphabet line", "# weights: none\nNET: XY OUT: HC\n" + layers,
       "Error reading SYNAPS_ZEL file {F} Line  none\n\n", true},
      {"alphabet of 56 letters", "NET: " + std::string(56, 'A') + " OUT: HC\n" + layers,
       "Error. Alphabet longer than 55 characters in synaps file {F} Line NET: " + std::string(56, 'A') + " OUT: HC\n",
       true},
      {"one layer line", "NET: XY OUT: HC\n        2 LAYER: 1\n" + weights,
       "Error. Synaps file {F} has only 1 layer line(s), at least 2 needed\n", true},
      {"layer size 0", "NET: XY OUT: HC\n        2 LAYER: 1\n        0 LAYER: 2\n",
       "Error. Layer size 0 below 1 in synaps file {F} Line         0 LAYER: 2\n", true},
      {"NWSIZE place does not scan", "NET: XY OUT: HC\n" + layers + "NWSIZE 2\n",
       "Error. Cannot read NWSIZE from synaps file\n", true},
      {"no LENPOS line", "NET: XY OUT: HC\n" + layers + "0 NWSIZE 2\n" + pfac + weights,
       "Error. Cannot read LENPOS from synaps file\n"},
      {"file ends before LENPOS", "NET: XY OUT: HC\n" + layers, "Error. Cannot read LENPOS from synaps file\n"},
      {"LENPOS does not scan", "NET: XY OUT: HC\n" + layers + "0 NWSIZE 2\n0 :LENPOS 0\n",
       "Error. Wrong format of LENPOS line 0 :LENPOS 0\n\n"},
      {"file ends before the NIALPH place", "NET: XY OUT: HC\n" + layers + "0 NWSIZE 2\n" + lenpos,
       "Error. Cannot read NIALPH from synaps file\n"},
      {"no PFAC line", "NET: XY OUT: HC\n" + layers + "0 NWSIZE 2\n" + lenpos + "2 :NIALPH 2 :INPUT\n" + weights,
       "Error. Cannot read PFAC from synaps file\n"},
      {"PFAC does not scan", "NET: XY OUT: HC\n" + layers + "0 NWSIZE 2\n" + lenpos + "x\n1.0 :PFAC 1\n",
       "Error. Wrong format of PFAC line 1.0 :PFAC 1\n\n"},
  };
  TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string path = dir.write("net" + std::to_string(n++) + ".syn", c.text);
    CaptureOutput cap;
    expect_exit(
        [&] {
          // The reader takes the name by non-const reference, so each call gets its own copy of
          // the path.
          std::string p = path;
          synaps_zel_read_file_new(p);
        },
        1, with_file(c.message, path));
    if (c.both_readers) {
      expect_exit(
          [&] {
            std::string p = path;
            synaps_zel_read_file(p);
          },
          1, with_file(c.message, path));
    }
  }
}

TEST(SynapsZelReadFileNew, MissingFileIsReportedOnStandardError) {
  CaptureOutput cap;
  // A missing file ends both readers with status 1, with the message on the error channel.
  const std::string path = kDir + "no-such-file.syn";
  expect_exit(
      [&] {
        std::string p = path;
        synaps_zel_read_file_new(p);
      },
      1, "Unable to read SYN file " + path + "\n", Channel::err);
  expect_exit(
      [&] {
        std::string p = path;
        synaps_zel_read_file(p);
      },
      1, "Unable to read SYN file " + path + "\n", Channel::err);
}

// ---------------------------------------------------------------------------
// "%13f" scanning

TEST(SynapsZelWmtxFp, OverlongNumberIsReadAsTwoValues) {
  CaptureOutput cap;
  // A "%13f" scan takes at most 13 characters. "-0.1234567890" is read first, the remaining "123"
  // of the same word becomes the next weight, and 5 becomes the third.
  MemFile in("-0.1234567890123 5\n");
  std::unique_ptr<SYNAPS_ZEL> netp = one_row_net(2);
  SYNAPS_ZEL& net = *netp;
  net.wmtx = synaps_zel_wmtx_fp(net, in.fp);
  EXPECT_EQ(row_values(net), (std::vector<float>{f(-0.1234567890), 123.0f, 5.0f}));
}

TEST(SynapsZelWmtxFp, CommaStopsTheScanningAndStaysInTheStream) {
  CaptureOutput cap;
  MemFile in("1.40, 1.50, -1.60\n");
  std::unique_ptr<SYNAPS_ZEL> netp = one_row_net(2);
  SYNAPS_ZEL& net = *netp;
  net.wmtx = synaps_zel_wmtx_fp(net, in.fp);
  // The comma is no number, so the first scan that fails ends the reading and the other two
  // weights stay 0.
  EXPECT_EQ(row_values(net), (std::vector<float>{f(1.40), 0, 0}));
  // The comma and everything after it stay unread in the stream.
  EXPECT_EQ(rest_of(in.fp), ", 1.50, -1.60\n");
  EXPECT_EQ(cap.out(), "# Weigth matrix 0 to 1, allocating 3 x 1 matrix\n# synaps_zel_wmtx_fp Read 3 weights\n");
}

TEST(SynapsZelWmtxFp, LineBreaksCarryNoMeaningAndTheStreamStopsAfterTheLastValue) {
  CaptureOutput cap;
  // Blanks, tabs and newlines between numbers are all skipped; 2e1 gives 20 and -3.5E-1 gives
  // -0.35.
  MemFile in("  1\n\n 2e1\t-3.5E-1 4 rest\n");
  std::unique_ptr<SYNAPS_ZEL> netp = one_row_net(2);
  SYNAPS_ZEL& net = *netp;
  net.wmtx = synaps_zel_wmtx_fp(net, in.fp);
  EXPECT_EQ(row_values(net), (std::vector<float>{1.0f, 20.0f, f(-0.35)}));
  // After the third weight the reader stops, leaving " 4 rest" in the stream.
  EXPECT_EQ(rest_of(in.fp), " 4 rest\n");
}

TEST(SynapsZelWmtxFp, NullStreamGivesZeroWeights) {
  CaptureOutput cap;
  std::unique_ptr<SYNAPS_ZEL> netp = one_row_net(1);
  SYNAPS_ZEL& net = *netp;
  // Without a stream the matrix is still allocated, holding only zeros.
  net.wmtx = synaps_zel_wmtx_fp(net, nullptr);
  EXPECT_EQ(row_values(net), (std::vector<float>{0, 0}));
}

// The scanner against the C library's own "%13f" conversion: the values read
// until the first scan that fails, and where the stream is left.
TEST(SynapsZelWmtxFp, ScansAsTheCLibraryScansPercent13f) {
  const std::vector<std::string> inputs = {
      "0.1 0.2 0.3 0.4",
      "-0.1234567890123",
      "12345678901234567",
      "  \n 7\n8",
      "1e,",
      "-x",
      "0x",
      "0xg",
      "0x1p3 2",
      "-0x",
      "-0xg",
      "nan 1",
      "NaN",
      "inf 2",
      "-INF",
      "infinity 3",
      "Infinity",
      "infx",
      "infinx 4",
      "infinit",
      ".",
      "1.2.3",
      "1e+",
      "1e+5x",
      "+.e",
      "1.5e-3x",
      "  +.5 -.5",
      "0x1P-2",
      "1e5e5",
      "1..2",
      "\t-7.25\n8",
      "1,5",
      "abc",
      "",
      "   \n",
      "0.0000000000001 9",
      "00x5",
      "0X",
      ".e1",
      "5.e3",
      "1E5",
      "0e",
      "+inf",
      "-",
      "+",
      "0x1.8p1z",
      "9999999999999999",
      "1e99 1e-99",
      "-0 +0",
      "0xAbC.dEp+3",
      "123456789012.5",
      "1234567890123e5",
      "-123456789012e5",
      "--5",
      "nx 1.5",
  };
  for (const std::string& text : inputs) {
    SCOPED_TRACE("input [" + text + "]");
    // The C library, stopping at the first failed scan.
    std::vector<float> want(4, 0.0f);
    MemFile ref(text);
    // Four values are taken, since one_row_net(3) holds 3 + 1 weights. fscanf returns 1 only for a
    // converted value, and every value after the first failed scan stays 0.
    for (float& w : want) {
      float v = 0;
      if (std::fscanf(ref.fp, "%13f", &v) != 1) break;
      w = v;
    }
    const std::string want_rest = rest_of(ref.fp);

    CaptureOutput cap;
    MemFile in(text);
    std::unique_ptr<SYNAPS_ZEL> netp = one_row_net(3);
    SYNAPS_ZEL& net = *netp;
    net.wmtx = synaps_zel_wmtx_fp(net, in.fp);
    const std::vector<float> got = row_values(net);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      // NaN never equals itself, so NaN weights are compared by class.
      if (std::isnan(want[i])) {
        EXPECT_TRUE(std::isnan(got[i])) << "value " << i;
      } else {
        EXPECT_EQ(got[i], want[i]) << "value " << i;
        // The sign bit tells -0 from +0, which compare equal.
        EXPECT_EQ(std::signbit(got[i]), std::signbit(want[i])) << "value " << i;
      }
    }
    // The reader must also leave the stream exactly where the C library leaves it.
    EXPECT_EQ(rest_of(in.fp), want_rest);
  }
}

// Where the C library would scan on after a failure (a lone sign, a word
// that only begins like "nan"), the section stays failed: every later weight is 0.
TEST(SynapsZelWmtxFp, AfterAFailedScanEveryLaterWeightStaysZero) {
  for (const std::string text : {"--5 6", "nx 1.5 6", "1 x 2 3"}) {
    SCOPED_TRACE(text);
    CaptureOutput cap;
    MemFile in(text);
    std::unique_ptr<SYNAPS_ZEL> netp = one_row_net(2);
    SYNAPS_ZEL& net = *netp;
    net.wmtx = synaps_zel_wmtx_fp(net, in.fp);
    const std::vector<float> got = row_values(net);
    // Only "1 x 2 3" has a weight before its failed scan; the 2 and the 3 after "x" are never
    // read.
    const float first = text[0] == '1' ? 1.0f : 0.0f;
    EXPECT_EQ(got, (std::vector<float>{first, 0, 0}));
  }
}

// ---------------------------------------------------------------------------
// synaps_zel_read

TEST(SynapsZelRead, ReadsTheListWithWeightOne) {
  TempDir dir;
  // The list names two fixtures, and the first is followed by a second word, 0.5.
  const std::string list = dir.write("nets.lst",
                                     "# older list\n\n" + kDir + "nonwsize.syn 0.5\n" + kDir + "noihole.syn\nx");
  // A line of one character without its newline is skipped, as is the empty line.
  CaptureOutput cap;
  std::unique_ptr<SYNAPS_ZEL> nets = synaps_zel_read(list);
  ASSERT_NE(nets, nullptr);
  ASSERT_NE(nets->next, nullptr);
  EXPECT_EQ(nets->next->next, nullptr);
  EXPECT_EQ(nets->filename, kDir + "nonwsize.syn");
  EXPECT_EQ(nets->weight, 1.0f);  // the second word is not read
  // nonwsize.syn loses its first weight line to the NWSIZE place, as in the single-file reading.
  expect_weights(*nets, {{{f(0.4), f(0.5), f(0.6)}}});
  EXPECT_EQ(nets->next->filename, kDir + "noihole.syn");
  EXPECT_EQ(nets->next->weight, 1.0f);
  EXPECT_EQ(nets->next->nialph, -99);  // read by synaps_zel_read_file: no LENPOS or PFAC line taken
  EXPECT_EQ(nets->next->pfac, 1.0f);
  EXPECT_EQ(nets->next->iact, -1);
  const std::string out = cap.out();
  // The count line comes last, after each file's own lines.
  EXPECT_EQ(out.substr(out.rfind("# Read")), "# Read 2 Zel synaps files from " + list + "\n");
}

TEST(SynapsZelRead, Failures) {
  TempDir dir;
  CaptureOutput cap;
  const std::string blank = dir.write("blank.lst", "  \n");
  // A list line of blanks only ends the reader with status 1. A format reminder is printed on the
  // error channel, followed by the line itself.
  expect_exit([&] { synaps_zel_read(blank); }, 1, "SYNAPS_ZEL FORMAT\nWGTFILE\n  \n", Channel::err);
  const std::string missing = dir.path().string() + "/none.lst";
  expect_exit([&] { synaps_zel_read(missing); }, 1, "Cannot read from " + missing + "\n", Channel::err);
  // 256 characters, one more than a weight file name may hold.
  const std::string longname = dir.write("long.lst", std::string(256, 'n') + "\n");
  expect_exit([&] { synaps_zel_read(longname); }, 1,
              "Error. Name of weight file longer than 255 characters in list file " + longname + ": " +
                  std::string(256, 'n') + "\n");
  const std::string empty = dir.write("empty.lst", "# nothing\n");
  // A list with only a comment gives no network and reports 0 files.
  EXPECT_EQ(synaps_zel_read(empty), nullptr);
  EXPECT_NE(cap.out().find("# Read 0 Zel synaps files from " + empty + "\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The plain network

TEST(SynapsAlloc, FreshRecordHasDefaults) {
  CaptureOutput cap;
  std::unique_ptr<SYNAPS> s = synaps_alloc();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->next, nullptr);
  EXPECT_EQ(s->nin, "nin_undefined");
  EXPECT_EQ(s->nout, "nout_undefined");
  EXPECT_EQ(s->filename, "/dev/null");
  EXPECT_EQ(s->nlay, 0);
  EXPECT_TRUE(s->nper.empty());
  EXPECT_TRUE(s->wmtx.empty());
  EXPECT_EQ(s->maxnper, 0);
  EXPECT_EQ(s->header, "UNDEF");
  EXPECT_EQ(cap.out(), "");
}

TEST(SynapsReadFile, ReadsHeaderLayersAndWeights) {
  CaptureOutput cap;
  std::string path = kDir + "twonets.syn";  // a single-network file is its first section
  std::unique_ptr<SYNAPS> net = synaps_read_file(path);
  ASSERT_NE(net, nullptr);
  // The header is the whole first line, its newline included.
  EXPECT_EQ(net->header, "first network\n");
  expect_layers(*net, {2, 1});
  expect_weights(*net, {{{0.5f, -0.5f, 0.25f}}});
  EXPECT_EQ(net->filename, "/dev/null");
  EXPECT_EQ(net->next, nullptr);
  EXPECT_EQ(cap.out(), "# SYNAPS_Read_FILE (" + path +
                           ")\n"
                           "# Weigth matrix 0 to 1, allocating 3 x 1 matrix\n"
                           "# synaps_wmtx_fp Read 3 weights\n");
}

TEST(SynapsReadFile, FirstLineIsTheHeaderWhateverItHolds) {
  TempDir dir;
  // The first line becomes the header even though it looks like a layer line. The remaining layer
  // lines give {3, 1}, so one row of 3 + 1 = 4 weights is taken from a line of 13 numbers.
  std::string path = dir.write("l.syn",
                               "        2 LAYER: in\n        3 LAYER: hidden\n        1 LAYER: out\n--\n"
                               "1 2 3 4 5 6 7 8 9 10 11 12 13\n");
  CaptureOutput cap;
  std::unique_ptr<SYNAPS> net = synaps_read_file(path);
  EXPECT_EQ(net->header, "        2 LAYER: in\n");
  expect_layers(*net, {3, 1});
  expect_weights(*net, {{{1, 2, 3, 4}}});
}

TEST(SynapsReadFile, NameIsPrintedAsGivenThenExpanded) {
  Restore env;
  env.env("RESPRED_NNOLD", kDir.substr(0, kDir.size() - 1));
  CaptureOutput cap;
  std::string path = "$RESPRED_NNOLD/a.syn";
  // Unlike synaps_zel_read_file, this reader prints the name before expanding it, though the
  // caller's string ends up expanded as well.
  synaps_read_file(path);
  EXPECT_EQ(path, kDir + "a.syn");
  EXPECT_EQ(cap.out().substr(0, cap.out().find('\n') + 1), "# SYNAPS_Read_FILE ($RESPRED_NNOLD/a.syn)\n");
}

TEST(SynapsReadFile, RefusedFiles) {
  TempDir dir;
  CaptureOutput cap;
  const std::string empty = dir.write("empty.syn", "");
  expect_exit(
      [&] {
        std::string p = empty;
        synaps_read_file(p);
      },
      1, "Error. Synaps file " + empty + " is empty\n");
  // One layer line is refused, since at least two are required.
  const std::string one = dir.write("one.syn", "net\n        2 LAYER: in\n--\n1 2 3\n");
  expect_exit(
      [&] {
        std::string p = one;
        synaps_read_file(p);
      },
      1, "Error. Synaps file " + one + " has only 1 layer line(s), at least 2 needed\n");
  const std::string zero = dir.write("zero.syn", "net\n        2 LAYER: in\n        0 LAYER: out\n");
  expect_exit(
      [&] {
        std::string p = zero;
        synaps_read_file(p);
      },
      1, "Error. Layer size 0 below 1 in synaps file " + zero + " Line         0 LAYER: out\n");
  const std::string missing = dir.path().string() + "/none.syn";
  expect_exit(
      [&] {
        std::string p = missing;
        synaps_read_file(p);
      },
      1, "Unable to read SYN file " + missing + "\n", Channel::err);
}

TEST(SynapsReadNfile, TwoSectionsGiveTwoChainedNetworks) {
  Restore env;
  env.env("RESPRED_NNOLD", kDir.substr(0, kDir.size() - 1));
  CaptureOutput cap;
  // The multi-network reader expands the name in place, and each network records that expanded
  // name as filename, instead of the "/dev/null" the single-file reader leaves.
  std::string path = "$RESPRED_NNOLD/twonets.syn";
  int count = -1;
  std::unique_ptr<SYNAPS> nets = synaps_read_nfile(path, &count);
  const std::string expanded = kDir + "twonets.syn";
  EXPECT_EQ(path, expanded);
  EXPECT_EQ(count, 2);
  ASSERT_NE(nets, nullptr);
  ASSERT_NE(nets->next, nullptr);
  EXPECT_EQ(nets->next->next, nullptr);
  EXPECT_EQ(nets->header, "first network\n");
  EXPECT_EQ(nets->filename, expanded);
  expect_layers(*nets, {2, 1});
  expect_weights(*nets, {{{0.5f, -0.5f, 0.25f}}});
  const SYNAPS& second = *nets->next;
  EXPECT_EQ(second.header, "second network\n");
  EXPECT_EQ(second.filename, expanded);
  expect_layers(second, {1, 2, 1});
  // The second network's layers {1, 2, 1} give 2 rows of 1 + 1 weights and then 1 row of 2 + 1, so
  // 4 + 3 = 7 weights.
  expect_weights(second, {{{1, 2}, {3, 4}}, {{5, 6, 7}}});
  // After the second section the reader tries a third one, which finds nothing and prints only its
  // opening line; the count line comes last.
  EXPECT_EQ(cap.out(),
            "# SYNAPS_Read_FILE ($RESPRED_NNOLD/twonets.syn)\n"
            "# SYNAPS_Read_fp\n"
            "# Weigth matrix 0 to 1, allocating 3 x 1 matrix\n"
            "# synaps_wmtx_fp Read 3 weights\n"
            "# SYNAPS_Read_fp\n"
            "# Weigth matrix 0 to 1, allocating 2 x 2 matrix\n"
            "# Weigth matrix 1 to 2, allocating 3 x 1 matrix\n"
            "# synaps_wmtx_fp Read 7 weights\n"
            "# SYNAPS_Read_fp\n"
            "# Read 2 synaps files from " +
                expanded + "\n");
}

TEST(SynapsReadFp, RestOfTheLastWeightLineBelongsToTheNextSection) {
  CaptureOutput cap;
  MemFile in(
      "net one\n        1 LAYER: a\n        1 LAYER: b\n--\n1 2 net two\n"
      "        1 LAYER: a\n        1 LAYER: b\n--\n3 4\n");
  // Three calls on one stream, each taking the next section.
  std::unique_ptr<SYNAPS> a = synaps_read_fp(in.fp);
  std::unique_ptr<SYNAPS> b = synaps_read_fp(in.fp);
  std::unique_ptr<SYNAPS> c = synaps_read_fp(in.fp);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(a->header, "net one\n");
  expect_weights(*a, {{{1, 2}}});
  // The weight reader stops after the last number it needs, so " net two", left on that line,
  // starts the next section's header with its leading blank. The third call then finds no section
  // and gives null.
  EXPECT_EQ(b->header, " net two\n");
  expect_weights(*b, {{{3, 4}}});
}

TEST(SynapsReadFp, NullStreamIsNoFailure) {
  CaptureOutput cap;
  EXPECT_EQ(synaps_read_fp(nullptr), nullptr);
  // Unlike the other printed lines, the null-stream note has no leading "#".
  EXPECT_EQ(cap.out(), "# SYNAPS_Read_fp\nSYNAPS_Read_FILE_fp. fp == NULL\n");
}

TEST(SynapsReadNfile, FileWithoutSectionsGivesNone) {
  TempDir dir;
  // Lines without layer lines form no section.
  std::string path = dir.write("none.syn", "just text\nno layers\n");
  CaptureOutput cap;
  int count = -1;
  EXPECT_EQ(synaps_read_nfile(path, &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(cap.out(),
            "# SYNAPS_Read_FILE (" + path + ")\n# SYNAPS_Read_fp\n# Read 0 synaps files from " + path + "\n");
}

TEST(SynapsReadPfix, PrefixAndDirectory) {
  Restore cwd;
  // The list names relative files, so for this test the working folder is set to the fixture
  // folder.
  cwd.cwd(kDir);
  struct Case {
    std::string prefix;
    std::string filename;
    std::string header;
    float first_weight;
  };
  // A prefix is joined to each listed name with a slash, so "nets" gives "nets/a.syn", and an
  // empty prefix leaves the name unchanged. The header and the first weight tell which file was
  // read.
  const std::vector<Case> cases = {
      {"nets", "nets/a.syn", "nets a\n", 2.5f},
      {"", "a.syn", "top-level a\n", 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("prefix '" + c.prefix + "'");
    CaptureOutput cap;
    std::unique_ptr<SYNAPS> net = synaps_read_pfix("plain.lst", c.prefix);
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->next, nullptr);
    EXPECT_EQ(net->filename, c.filename);
    EXPECT_EQ(net->header, c.header);
    EXPECT_EQ(net->wmtx.at(0)[0][0], c.first_weight);
    EXPECT_EQ(cap.out(), "# SYNAPS_Read_FILE (" + c.filename +
                             ")\n"
                             "# Weigth matrix 0 to 1, allocating 2 x 1 matrix\n"
                             "# synaps_wmtx_fp Read 2 weights\n"
                             "# Read 1 synaps files from plain.lst\n");
  }
}

TEST(SynapsRead, ReadsTheListInOrder) {
  TempDir dir;
  // The second word "7" is ignored and the commented line is skipped, so the list gives two
  // networks in file order.
  const std::string list = dir.write("plain.lst", kDir + "a.syn 7\n#" + kDir + "nets/a.syn\n" + kDir + "nets/a.syn\n");
  CaptureOutput cap;
  std::unique_ptr<SYNAPS> nets = synaps_read(list);
  ASSERT_TRUE(nets && nets->next);
  EXPECT_EQ(nets->next->next, nullptr);
  EXPECT_EQ(nets->filename, kDir + "a.syn");
  EXPECT_EQ(nets->next->filename, kDir + "nets/a.syn");
  EXPECT_EQ(nets->next->header, "nets a\n");
  const std::string out = cap.out();
  EXPECT_EQ(out.substr(out.rfind("# Read")), "# Read 2 synaps files from " + list + "\n");
}

TEST(SynapsRead, Failures) {
  TempDir dir;
  CaptureOutput cap;
  const std::string blank = dir.write("blank.lst", " \n");
  expect_exit([&] { synaps_read(blank); }, 1, "SYNAPS FORMAT\nWGTFILE\n \n", Channel::err);
  expect_exit([&] { synaps_read_pfix(blank, "nets"); }, 1, "SYNAPS FORMAT\nWGTFILE\n \n", Channel::err);
  const std::string missing = dir.path().string() + "/none.lst";
  expect_exit([&] { synaps_read(missing); }, 1, "Cannot read from " + missing + "\n", Channel::err);
  // The prefix counts towards the 255 characters of a file name.
  const std::string list = dir.write("long.lst", std::string(251, 'n') + "\n");
  // The prefix adds "nets/", so 251 + 5 = 256 characters, one too many.
  expect_exit([&] { synaps_read_pfix(list, "nets"); }, 1,
              "Error. Name of weight file longer than 255 characters in list file " + list + ": nets/" +
                  std::string(251, 'n') + "\n");
}

// With nn_verbose 0 the file reader, the plain weight reader and synaps_read
// are silent; the section reader's lines and the count lines of
// synaps_read_nfile and synaps_read_pfix stay.
TEST(SynapsNnVerbose, ZeroSilencesExactlyTheGatedLines) {
  Restore quiet(nn_verbose, 0);
  TempDir dir;
  const std::string list = dir.write("plain.lst", kDir + "a.syn\n");
  {
    CaptureOutput cap;
    std::string path = kDir + "a.syn";
    ASSERT_NE(synaps_read_file(path), nullptr);
    EXPECT_EQ(cap.out(), "");
  }
  {
    CaptureOutput cap;
    MemFile in("1 2\n");
    // A record built on the stack with two layers of 1, so the weight reader fills one row of 2
    // weights from "1 2".
    SYNAPS net;
    net.nlay = 2;
    net.nper = ivector(0, 1);
    net.nper[0] = 1;
    net.nper[1] = 1;
    net.wmtx = synaps_wmtx_fp(net, in.fp);
    EXPECT_EQ(net.wmtx.at(0)[0][1], 2.0f);
    EXPECT_EQ(cap.out(), "");
  }
  {
    CaptureOutput cap;
    ASSERT_NE(synaps_read(list), nullptr);
    EXPECT_EQ(cap.out(), "");
  }
  {
    CaptureOutput cap;
    ASSERT_NE(synaps_read_pfix(list, ""), nullptr);
    // At verbosity 0, synaps_read_pfix still prints its count line, while synaps_read does not.
    EXPECT_EQ(cap.out(), "# Read 1 synaps files from " + list + "\n");
  }
  {
    CaptureOutput cap;
    std::string path = kDir + "twonets.syn";
    int count = 0;
    ASSERT_NE(synaps_read_nfile(path, &count), nullptr);
    // Three section lines appear: one for each of the two sections and one for the final attempt
    // that finds none.
    EXPECT_EQ(cap.out(), "# SYNAPS_Read_FILE (" + path +
                             ")\n# SYNAPS_Read_fp\n# SYNAPS_Read_fp\n# SYNAPS_Read_fp\n"
                             "# Read 2 synaps files from " +
                             path + "\n");
  }
  {
    // The older readers print whatever the flag says.
    CaptureOutput cap;
    std::string path = kDir + "nonwsize.syn";
    synaps_zel_read_file(path);
    EXPECT_EQ(cap.out(), "# SYNAPS_ZEL_Read_FILE (" + path +
                             ")\n# Weigth matrix 0 to 1, allocating 3 x 1 matrix\n"
                             "# synaps_zel_wmtx_fp Read 3 weights\n");
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Windows line ends

namespace {

// Puts a carriage return before every newline, so "a\nb" becomes "a\r\nb".
std::string with_crlf(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
}

// Everything a reader stores for a chain of networks, weights exactly.
std::string describe(const SYNAPS_ZEL* net) {
  // %a prints a value in hexadecimal form, so every bit of pfac and of each weight shows, and two
  // readings compare exactly.
  std::string s;
  for (; net != nullptr; net = net->next.get()) {
    s += cformat(
        "zel in=%s out=%s file=%s nwsize=%d lenpos=%d lsize=%d lcompo=%d nialph=%d ninput=%d pfac=%a "
        "iact=%d iprof=%d iholel=%d iholer=%d layers",
        net->alphain.c_str(), net->alphaout.c_str(), net->filename.c_str(), net->nwsize, net->lenpos, net->lsize,
        net->lcompo, net->nialph, net->ninput, static_cast<double>(net->pfac), net->iact, net->iprof, net->iholel,
        net->iholer);
    for (int k = 0; k < net->nlay; ++k) s += cformat(" %d", net->nper[k]);
    for (const RangedMatrix<float>& m : net->wmtx)
      for (const Ranged<float>& row : m)
        for (float w : row) s += cformat(" %a", static_cast<double>(w));
    s += '\n';
  }
  return s;
}

// The same description for plain networks: header, file name, layer sizes and every weight.
std::string describe(const SYNAPS* net) {
  std::string s;
  for (; net != nullptr; net = net->next.get()) {
    s += "plain header=[" + net->header + "] file=" + net->filename + " layers";
    for (int k = 0; k < net->nlay; ++k) s += cformat(" %d", net->nper[k]);
    for (const RangedMatrix<float>& m : net->wmtx)
      for (const Ranged<float>& row : m)
        for (float w : row) s += cformat(" %a", static_cast<double>(w));
    s += '\n';
  }
  return s;
}

// What a reader leaves behind: the networks, or the message it ended with,
// and what it printed; the folder's name replaced by DIR.
std::string outcome(const std::function<std::string()>& read, const std::string& dir) {
  CaptureOutput cap;
  std::string nets;
  // If the reader ends the process, nets stays empty and the end message is kept instead.
  ExitResult r = catch_exit([&] { nets = read(); });
  std::string s = nets + cap.out() + "|" + cap.err() + "|" + r.message;
  // Each temporary folder has its own name, so replacing it with DIR lets the readings of two
  // folders be compared.
  for (std::size_t at; (at = s.find(dir)) != std::string::npos;) s.replace(at, dir.size(), "DIR");
  return s;
}

}  // namespace

// Every older reader reads a file with Windows line ends as the same file
// with Unix ones: the carriage return of a line end is no text.
TEST(OlderReaders, WindowsLineEndsReadAsUnixOnes) {
  struct Case {
    const char* reader;
    std::vector<std::string> files;                       // fixtures copied into the folder; the first is read
    std::function<std::string(const std::string&)> read;  // on the first file's full name
  };
  // The readers that take a file name, each as a reading of its own.
  const auto zel_new = [](std::string p) { return describe(synaps_zel_read_file_new(p).get()); };
  // The lambdas take the name by value, since the readers may rewrite it.
  const auto zel = [](std::string p) { return describe(synaps_zel_read_file(p).get()); };
  const auto plain = [](std::string p) { return describe(synaps_read_file(p).get()); };
  // nocolon, size0, lenpos and pfac are refused files, so for them the end messages, which quote
  // the offending line, must match as well.
  const std::vector<Case> cases = {
      {"synaps_zel_read_file_new", {"example.syn"}, zel_new},
      {"synaps_zel_read_file_new", {"noihole.syn"}, zel_new},
      {"synaps_zel_read_file_new", {"commas.syn"}, zel_new},
      {"synaps_zel_read_file", {"nonwsize.syn"}, zel},
      {"synaps_zel_read_file", {"example.syn"}, zel},
      {"synaps_zel_read_file_new", {"nocolon.syn"}, zel_new},
      {"synaps_zel_read_file_new", {"size0.syn"}, zel_new},
      {"synaps_zel_read_file_new", {"lenpos.syn"}, zel_new},
      {"synaps_zel_read_file_new", {"pfac.syn"}, zel_new},
      {"synaps_zel_read_file", {"empty_lines.syn"}, zel},
      {"synaps_zel_read",
       {"zel.lst", "nonwsize.syn", "example.syn"},
       [](const std::string& p) { return describe(synaps_zel_read(p).get()); }},
      {"synaps_read_file", {"twonets.syn"}, plain},
      {"synaps_read_file", {"a.syn"}, plain},
      {"synaps_read_file", {"empty_lines.syn"}, plain},
      {"synaps_read_file", {"header_only.syn"}, plain},
      {"synaps_read_nfile",
       {"twonets.syn"},
       [](std::string p) { return describe(synaps_read_nfile(p, nullptr).get()); }},
      {"synaps_read_fp",
       {"twonets.syn"},
       [](const std::string& p) {
         // Two calls on one open file read its two sections in turn.
         std::FILE* fp = std::fopen(p.c_str(), "r");
         std::string s = describe(synaps_read_fp(fp).get());
         s += describe(synaps_read_fp(fp).get());
         std::fclose(fp);
         return s;
       }},
      {"synaps_read",
       {"plain2.lst", "a.syn", "twonets.syn"},
       [](const std::string& p) {
         Restore cwd;
         // The list names a.syn and twonets.syn without a folder, so they are found relative to
         // the working folder, which is set to the list's own folder.
         cwd.cwd(std::filesystem::path(p).parent_path());
         return describe(synaps_read(p).get());
       }},
      {"synaps_read_pfix",
       {"plain2.lst", "a.syn", "twonets.syn"},
       [](const std::string& p) {
         // Here the list's folder is given as the prefix instead of as the working folder.
         return describe(synaps_read_pfix(p, std::filesystem::path(p).parent_path().string()).get());
       }},
  };
  // Files written here; the others are fixtures of the folder. {D} stands
  // for the folder the files are in.
  const std::map<std::string, std::string> texts = {
      {"zel.lst", "# older networks\n{D}/nonwsize.syn\n\n{D}/example.syn extra words\n"},
      {"plain2.lst", "a.syn\n# comment\n\ntwonets.syn\n"},
      {"nocolon.syn", "NET XY OUT H\n        2 LAYER: 1\n        1 LAYER: 2\n"},
      {"size0.syn", "NET: XY OUT: H\n        2 LAYER: 1\n        0 LAYER: 2\n"},
      {"lenpos.syn", "NET: XY OUT: H\n        2 LAYER: 1\n        1 LAYER: 2\n0 NWSIZE 1\nx :LENPOS\n"},
      {"pfac.syn",
       "NET: XY OUT: H\n        2 LAYER: 1\n        1 LAYER: 2\n0 NWSIZE 1\n0 :LENPOS 0 :LSIZE 0\n"
       "2 :NIALPH\n1.0 :PFAC x\n"},
      {"empty_lines.syn", "NET: XY OUT: H\n        2 LAYER: 1\n        1 LAYER: 2\n\n\n0.5 0.25\n\n-1\n"},
      {"header_only.syn", "header\n"},
  };
  // Each case gets two fresh folders holding the same files, written once as they are and once
  // with Windows line ends.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reader) + " " + c.files[0]);
    TempDir unix_dir;
    TempDir windows_dir;
    for (const std::string& name : c.files) {
      const auto given = texts.find(name);
      // A name without text of its own in texts is copied from the fixture folder.
      const std::string text = given != texts.end() ? given->second : read_file(kDir + name);
      unix_dir.write(name, text);
      windows_dir.write(name, with_crlf(text));
    }
    // Replaces "{D}" with the folder's path in a written file, so zel.lst names the networks in
    // its own folder.
    auto fill = [](const std::string& path, const std::string& dir) {
      std::string s = read_file(path);
      for (std::size_t at; (at = s.find("{D}")) != std::string::npos;) s.replace(at, 3, dir);
      std::FILE* fp = std::fopen(path.c_str(), "w");
      std::fwrite(s.data(), 1, s.size(), fp);
      std::fclose(fp);
    };
    for (const std::string& name : c.files) {
      fill((unix_dir.path() / name).string(), unix_dir.path().string());
      fill((windows_dir.path() / name).string(), windows_dir.path().string());
    }
    const std::string u = unix_dir.path().string();
    const std::string w = windows_dir.path().string();
    // The Unix reading is the reference. The Windows reading must match it byte for byte,
    // including printed output, error text and end message.
    const std::string want = outcome([&] { return c.read(u + "/" + c.files[0]); }, u);
    EXPECT_EQ(outcome([&] { return c.read(w + "/" + c.files[0]); }, w), want);
    // The reference holds no carriage return, so a return leaking into any stored field or message
    // of the Windows reading fails the comparison above.
    EXPECT_EQ(want.find('\r'), std::string::npos);
  }
}

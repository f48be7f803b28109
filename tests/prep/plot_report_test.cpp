// respred-prep plot and report: the pictures, their file names, the page's
// escaping and policy hashes, and the errors on bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "accuracy.h"
#include "chain_reader.h"
#include "picture.h"
#include "plot_names.h"
#include "prep_run.h"
#include "sha256.h"
#include "test_util.h"
#include "web_text.h"

namespace {

namespace fs = std::filesystem;

TEST(PrepWebText, CleanTextAndEscapes) {
  struct Case {
    const char* why;
    std::string bytes;
    std::string clean;
  };
  for (const Case& c : std::vector<Case>{
           {"ASCII stays", "1adz_A", "1adz_A"},
           {"valid UTF-8 stays", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
           {"invalid UTF-8 is read as Latin-1", "a\xE9", "a\xC3\xA9"},
           {"a cut sequence is invalid too", "a\xC3", "a\xC3\x83"},
           {"controls become U+FFFD, tab stays", "a\x01\tb\x7F", "a\xEF\xBF\xBD\tb\xEF\xBF\xBD"},
           {"an encoded surrogate is not UTF-8 (and U+0080 a control)", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xEF\xBF\xBD"},
       }) {
    EXPECT_EQ(clean_text(c.bytes), c.clean) << c.why;
  }
  EXPECT_EQ(clean_char(0xE9), "\xC3\xA9");
  EXPECT_EQ(clean_char(0x85), "\xEF\xBF\xBD");
  EXPECT_EQ(xml_escape("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
  // JSON that can stand in a <script> element: nothing there can end it or
  // start a comment, and the line separators of old parsers are escaped.
  EXPECT_EQ(json_string("</script><!--"), "\"\\u003c/script\\u003e\\u003c!--\"");
  EXPECT_EQ(json_string("q\"b\\&'"), "\"q\\\"b\\\\\\u0026\\u0027\"");
  EXPECT_EQ(json_string("\xE2\x80\xA8\xE2\x80\xA9\xC3\xA9"), "\"\\u2028\\u2029\\u00e9\"");
  EXPECT_EQ(json_string("\xF0\x9F\x98\x80"), "\"\\ud83d\\ude00\"");
  std::string chars;
  append_json_chars(chars, std::string("H<\"\x01\xE9", 5));
  EXPECT_EQ(chars, "\"H\\u003c\\\"\\ufffd\\u00e9\"");
}

TEST(PrepWebText, Sha256AndBase64) {
  // The FIPS 180-2 examples: one block, two blocks, none.
  EXPECT_EQ(csp_hash("abc"), "sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  EXPECT_EQ(csp_hash("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "sha256-JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE=");
  EXPECT_EQ(csp_hash(""), "sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=");
  EXPECT_EQ(csp_hash(std::string(1000000, 'a')), "sha256-zcduXJkU+5KBocfihNc+Z/GAmkiklyAOBG05zMcRLNA=");
  const std::uint8_t bytes[] = {'M', 'a', 'n'};
  EXPECT_EQ(base64(bytes, 1), "TQ==");
  EXPECT_EQ(base64(bytes, 2), "TWE=");
  EXPECT_EQ(base64(bytes, 3), "TWFu");
}

TEST(PrepPlot, FileNamesAreSafeAndDistinct) {
  FileNamer namer;
  struct Case {
    const char* chain;
    int ordinal;
    const char* file;
  };
  for (const Case& c : std::vector<Case>{
           {"1adz_A", 1, "1adz_A"},
           {"a/b", 1, "a%2Fb"},
           {"..", 1, "%2E."},
           {".hidden", 1, "%2Ehidden"},
           {"a.b-c", 1, "a.b-c"},
           {"100%", 1, "100%25"},
           {"a%2Fb", 1, "a%252Fb"},
           {"<x>", 1, "%3Cx%3E"},
           {"\xC3\xA9", 1, "%C3%A9"},
           {"1adz_A", 2, "1adz_A~2"},
           {"1adz_A~2", 1, "1adz_A%7E2"},
           {"../x", 1, "%2E.%2Fx"},
           {"/etc/x", 1, "%2Fetc%2Fx"},
           {".", 1, "%2E"},
           {"-rf", 1, "%2Drf"},
           {"a-", 1, "a-"},
           {"", 1, "~empty"},
           {"", 2, "~empty~2"},
           {"\x01\x1B[m", 1, "%01%1B%5Bm"},
           {"CON", 1, "%43ON"},
           {"nul.txt", 1, "%6Eul.txt"},
           {"Com9", 1, "%43om9"},
           {"LPT0", 1, "LPT0"},
           {"COM10", 1, "COM10"},
           {"CONSOLE", 1, "CONSOLE"},
           {"B", 1, "B"},
           {"b", 1, "b~~2"},  // the same file where case is ignored
           {"B", 2, "B~2"},
           {"b", 2, "b~2~~2"},
       }) {
    EXPECT_EQ(namer.name(c.chain, c.ordinal), c.file) << c.chain;
  }
  EXPECT_EQ(namer.name(std::string("a\0b", 3), 1), "a%00b");
  // Long names are cut with a hash of the whole; equal ones still differ.
  const std::string a = namer.name(std::string(300, 'x') + "a", 1);
  const std::string b = namer.name(std::string(300, 'x') + "b", 1);
  EXPECT_LE(a.size(), 240u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(0, 202), std::string(200, 'x') + "~h");
  EXPECT_EQ(namer.name("a/b", 1), "a%2Fb~~2");  // given twice: a name of its own
  // A cut never splits a %XX.
  const std::string cut = FileNamer().name(std::string(199, 'x') + "////", 1);
  EXPECT_EQ(cut.substr(0, 201), std::string(199, 'x') + "~h");
}

TEST(PrepPlot, ReliabilityBins) {
  struct Case {
    double mean;
    int bin;
  };
  for (const Case& c : std::vector<Case>{
           {-0.2, 0}, {0.0, 0}, {0.0999, 0}, {0.1, 1}, {0.55, 5}, {0.9, 9}, {0.99, 9}, {1.0, 9}, {1.3, 9}}) {
    EXPECT_EQ(Reliability::bin(c.mean), c.bin) << c.mean;
  }
  Reliability r;
  r.add(0.95, true);
  r.add(0.97, false);
  r.add(0.91, true);
  EXPECT_EQ(r.count(9), 3);
  EXPECT_DOUBLE_EQ(r.accuracy(9), 2.0 / 3.0);
  EXPECT_TRUE(std::isnan(r.accuracy(0)));
  EXPECT_EQ(level(0.5), 32);
  EXPECT_EQ(level(-1.0), 0);
  EXPECT_EQ(level(2.0), 63);
  EXPECT_EQ(level(1.0 / 63.0), 1);
}

Chain small_chain(int n, bool labelled) {
  Chain c;
  c.name = "c";
  for (int i = 0; i < n; ++i) {
    c.letters += 'A';
    c.predicted += i % 2 == 0 ? 'H' : 'C';
    c.labels += labelled ? 'H' : '?';
    for (int j = 0; j < 3; ++j) c.means.push_back(static_cast<unsigned char>(j == 0 ? 63 : 10 * j));
    for (int j = 0; j < 3; ++j) c.sdevs.push_back(5);
  }
  c.labelled = labelled ? n : 0;
  return c;
}

TEST(PrepPlot, PictureDrawsEveryTrack) {
  const Chain three = small_chain(3, true);
  const std::string svg = chain_svg(three, {"HEC", 3, true, 100});
  // Levels at two pixels each below the row's top (52): 63 at 52, 20 at 138.
  EXPECT_NE(svg.find("<polyline class=\"mean\" points=\"60,52 68,52 76,52\" fill=\"none\" stroke=\"#d62728\""),
            std::string::npos);
  EXPECT_NE(svg.find("<polyline class=\"mean\" points=\"60,138 68,138 76,138\""), std::string::npos);
  // The band: the mean + sdev left to right, then the mean - sdev back (held to 0..63).
  EXPECT_NE(svg.find("<polygon class=\"band\" points=\"60,52 68,52 76,52 76,62 68,62 60,62\""), std::string::npos);
  EXPECT_EQ(occurrences(svg, "<polygon"), 3u);
  EXPECT_NE(svg.find("mean \xC2\xB1 sdev"), std::string::npos);
  // Labels H against predictions H C H: one mismatch, marked.
  EXPECT_EQ(occurrences(svg, "<rect x=\"64\" y=\"226\" width=\"8\" height=\"13\"/>"), 1u);
  EXPECT_EQ(occurrences(svg, "height=\"13\"/>"), 1u);
  EXPECT_NE(svg.find(">mismatch</text>"), std::string::npos);
  EXPECT_NE(
      svg.find("<text class=\"title\" x=\"8\" y=\"18\" font-size=\"13\" font-weight=\"bold\">c: 3 residues</text>"),
      std::string::npos);

  // Without labels that are classes, without deviations: no true track, no band.
  const std::string plain = chain_svg(small_chain(3, false), {"HEC", 3, false, 100});
  EXPECT_EQ(plain.find("class=\"true\""), std::string::npos);
  EXPECT_EQ(plain.find("<polygon"), std::string::npos);
  EXPECT_EQ(plain.find("mismatch"), std::string::npos);

  // 25 residues, 10 a row: three rows numbered 1, 10, 11, 20, 21.
  const std::string rows = chain_svg(small_chain(25, false), {"HEC", 3, false, 10});
  EXPECT_EQ(occurrences(rows, "<g class=\"row\">"), 3u);
  for (const char* tick : {">1</text>", ">10</text>", ">11</text>", ">20</text>", ">21</text>"}) {
    EXPECT_NE(rows.find(tick), std::string::npos) << tick;
  }
  EXPECT_EQ(rows.find(">25</text>"), std::string::npos);
  EXPECT_EQ(occurrences(rows, "fill=\"#d62728\">H</text>"), 13u);
}

// The first line where `got` differs from `want`, for a short message.
std::string first_difference(const std::string& got, const std::string& want) {
  std::istringstream g(got);
  std::istringstream w(want);
  std::string a;
  std::string b;
  for (int line = 1;; ++line) {
    const bool more_got = static_cast<bool>(std::getline(g, a));
    const bool more_want = static_cast<bool>(std::getline(w, b));
    if (!more_got && !more_want) return "the same lines";
    if (a != b || more_got != more_want) {
      return "line " + std::to_string(line) + ":\n  got  " + (more_got ? a : "(end)") + "\n  want " +
             (more_want ? b : "(end)");
    }
  }
}

std::vector<std::string> file_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The pictures exactly as drawn (the report's script draws the same text;
// the browser test compares the two): plot -w 10 writes, for each fixture,
// the files of the folder of its name under tests/data/prep/picture, byte
// for byte. bands.pred has deviations, labels with mismatches and one that
// is no class, a Latin-1 letter and a name of markup that returns, in three
// rows; plain.pred four outputs for three classes and no deviations. After a
// deliberate change to the drawing, write them anew and look at them before
// committing them with the change, from the top folder (build in build/):
//   prep=$PWD/build/apps/respred-prep/respred-prep && cd tests/data/prep/picture &&
//   rm -r bands plain && for f in bands plain; do $prep plot -w 10 $f.pred -o $f; done
TEST(PrepPlot, PicturesAreTheGoldenFiles) {
  const fs::path golden = fs::path(DATA_DIR) / "prep" / "picture";
  for (const std::string fixture : {"bands", "plain"}) {
    SCOPED_TRACE(fixture);
    TempDir dir;
    const RunResult r = run_prep({"plot", "-w", "10", (golden / (fixture + ".pred")).string(), "-o", "out"}, "",
                                 dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> want = file_names(golden / fixture);
    ASSERT_EQ(file_names(dir.path() / "out"), want);
    for (const std::string& f : want) {
      const std::string got = read_file(dir.path() / "out" / f);
      const std::string expected = read_file(golden / fixture / f);
      EXPECT_TRUE(got == expected) << f << ": " << first_difference(got, expected);
    }
  }
}

// A small prediction: the first line of each chain as given, the rest H.
std::string prediction(const std::vector<std::string>& names, const std::string& extra = "") {
  std::string t =
      "# respred -slist -pc -a x.act nets.lst\n# -pc      1  Print predicted classification\n"
      "# Output alphabet HEC\n";
  return t + two_residues_each(names) + extra;
}

TEST(PrepPlot, OneFilePerChainInsideTheFolder) {
  TempDir dir;
  const std::string in = dir.write("in.pred", prediction({"a", "../up", "a", "b", ".."}));
  const RunResult r = run_prep({"plot", in, "-o", "pics"}, "", dir.path().string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(names_in(dir.path() / "pics"),
            (std::vector<std::string>{"%2E.%2Fup.svg", "%2E..svg", "a.svg", "a~2.svg", "b.svg"}));
  EXPECT_FALSE(fs::exists(dir.path() / "up.svg"));
  EXPECT_NE(read_file(dir.path() / "pics" / "a~2.svg").find(">a [2]: 2 residues</text>"), std::string::npos);
  // --chain: a name draws each chain of that name, NAME [N] one of them.
  const RunResult only = run_prep({"plot", in, "-o", "only", "--chain", "a [2]", "--chain=b"}, "", dir.path().string());
  ASSERT_EQ(only.status, 0) << only.err;
  EXPECT_EQ(names_in(dir.path() / "only"), (std::vector<std::string>{"a~2.svg", "b.svg"}));
}

const std::string kBadLine = "Error. IN line 4: not a prediction line (label, letter, chain, position, means)\n";

TEST(PrepPlot, RefusesBadInput) {
  const std::string ok = prediction({"a"});
  for (const char* sub : {"plot", "report"}) {
    SCOPED_TRACE(sub);
    const std::string name = sub;
    const std::vector<std::string> out = name == "plot" ? std::vector<std::string>{"-o", "pics"}
                                                        : std::vector<std::string>{"-o", "r.html"};
    const auto args = [&](std::vector<std::string> a) {
      a.insert(a.end(), out.begin(), out.end());
      return a;
    };
    run_prep_cases(
        sub,
        {
            {"not the predictor's output",
             args({"IN"}),
             "# Output alphabet HEC\n# x\n# y\n>seq1 protein\nMKV\n",
             false,
             {1, "", kBadLine}},
            {"no class column (no -pc)",
             args({"IN"}),
             "# Output alphabet HEC\nH A a 1 0.8 0.1 0.1\n",
             false,
             {1, "", "Error. IN line 2: no class letter at the end of the line (respred -pc writes it)\n"}},
            {"mixed column counts",
             args({"IN"}),
             ok + "H A a 3 0.8 0.2 H\n",
             false,
             {1, "", "Error. IN line 6: 2 means where line 4 has 3\n"}},
            {"deviations on some lines only",
             args({"IN"}),
             ok + "H A a 3 0.8 Sdev= 0.1 0.1 Sdev= 0.1 0.1 Sdev= 0.1 H\n",
             false,
             {1, "", "Error. IN line 6: Sdev= columns where line 4 has none\n"}},
            {"deviations missing after they began",
             args({"IN"}),
             "# Output alphabet HE\nH A a 1 0.8 Sdev= 0.1 0.1 Sdev= 0.1 H\nH A a 2 0.8 0.1 H\n",
             true,
             {1, "", "Error. IN line 3: no Sdev= columns where line 2 has them\n"}},
            {"no output alphabet",
             args({"IN"}),
             "H A a 1 0.8 0.1 0.1 H\n",
             false,
             {1, "",
              "Error. IN line 1: no '# Output alphabet' line before the first prediction (--classes names the "
              "classes)\n"}},
            {"a class letter outside the classes",
             args({"--classes=HE", "IN"}),
             ok,
             false,
             {1, "", "Error. IN line 5: the predicted class C is not one of the classes HE\n"}},
            {"the alphabet changes",
             args({"IN"}),
             ok + "# Output alphabet HE\nH A b 1 0.8 0.1 0.1 H\n",
             false,
             {1, "", "Error. IN line 7: the output alphabet changes from HEC to HE\n"}},
            {"no prediction at all", args({"IN"}), "# respred\n", false, {1, "", "Error. IN: no prediction lines\n"}},
            {"a class twice",
             args({"-c", "HEH", "IN"}),
             ok,
             false,
             {1, "", "Error. respred-prep " + name + ": the class H appears twice in --classes (HEH)\n"}},
            {"a class that is no printable letter",
             args({"-c", "H E", "IN"}),
             ok,
             false,
             {1, "",
              "Error. respred-prep " + name + ": the classes in --classes must be printable ASCII characters\n"}},
            {"a width out of range",
             args({"-w", "5", "IN"}),
             ok,
             false,
             {1, "",
              "Error. respred-prep " + name + ": --width takes a number of residues from 10 to 1000, not '5'\n"}},
        });
  }
  run_prep_cases("plot", {
                             {"no -o",
                              {"IN"},
                              prediction({"a"}),
                              false,
                              {1, "", "Error. respred-prep plot: -o DIR names the folder of the pictures\n"}},
                             {"a chain that is not there",
                              {"IN", "-o", "p", "--chain", "zz"},
                              prediction({"a"}),
                              false,
                              {1, "", "Error. IN: no chain named zz\n"}},
                             {"-o names a file",
                              {"IN", "-o", "f"},
                              prediction({"a"}),
                              false,
                              {1, "", "Error. Cannot write to f: Not a directory\n"},
                              {{"f", "x"}}},
                         });
}

TEST(PrepReport, NoPageAfterAnError) {
  TempDir dir;
  const std::string in = dir.write("in.pred", prediction({"a"}, "H A a 3 0.8 0.2 H\n"));
  const RunResult r = run_prep({"report", in, "-o", "r.html"}, "", dir.path().string());
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(dir.path() / "r.html"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // no temporary left
}

// The text between the first `open` after `from` and the next `close`.
std::string between(const std::string& text, const std::string& open, const std::string& close, std::size_t from = 0) {
  const std::size_t a = text.find(open, from);
  if (a == std::string::npos) return "";
  const std::size_t b = text.find(close, a + open.size());
  return text.substr(a + open.size(), b - a - open.size());
}

TEST(PrepReport, PageEscapesNamesAndHashesItsCode) {
  TempDir dir;
  const std::vector<std::string> names = {"<script>alert(1)</script>", "\"><img/src=x/onerror=alert(1)>", "</script>",
                                          "a&b", "a&b"};
  const std::string in = dir.write("in<1>.pred", prediction(names));
  const RunResult r = run_prep({"report", "in<1>.pred", "-o", "r.html"}, "", dir.path().string());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = read_file(dir.path() / "r.html");

  // The policy names the hashes of the page's one script and one style.
  const std::string csp = between(html, "http-equiv=\"Content-Security-Policy\" content=\"", "\"");
  const std::string script = between(html, "<script>", "</script>");
  const std::string style = between(html, "<style>", "</style>");
  ASSERT_FALSE(script.empty());
  EXPECT_EQ(csp, "default-src 'none'; script-src '" + csp_hash(script) + "'; style-src '" + csp_hash(style) +
                     "'; img-src data:; base-uri 'none'; form-action 'none'");
  EXPECT_EQ(occurrences(html, "<script"), 3u);
  EXPECT_EQ(occurrences(html, "</script>"), 3u);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("alert(1)</"), std::string::npos);
  EXPECT_NE(html.find("<title>Prediction report: in&lt;1&gt;.pred</title>"), std::string::npos);
  // The index: names as JSON without < > & ', the returning name with its
  // ordinal, each chain's SOV last (labels HE predicted HC: H 1 of 1, E 0 of 1).
  const std::string index = between(html, "<script type=\"application/json\" id=\"index\">", "</script>");
  const std::size_t summary = index.find(",\"summary\":");
  EXPECT_EQ(index.substr(0, summary),
            "{\"classes\":[\"H\",\"E\",\"C\"],\"outputs\":3,\"sdevs\":false,\"width\":100,\"labelled\":true,"
            "\"chains\":[[\"\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\",1,2,2,1,1,0,1,0.5000],"
            "[\"\\\"\\u003e\\u003cimg/src=x/onerror=alert(1)\\u003e\",1,2,2,1,1,0,1,0.5000],"
            "[\"\\u003c/script\\u003e\",1,2,2,1,1,0,1,0.5000],[\"a\\u0026b\",1,2,2,1,1,0,1,0.5000],"
            "[\"a\\u0026b\",2,2,2,1,1,0,1,0.5000]]");
  // Then what the page's script draws the summary and the accuracy section
  // from: the file's name, counts with their shares, the predictor's lines,
  // and the figures as eval prints them, the confusion matrix, the chains per
  // tenth of accuracy and the reliability bins [residues, right, share].
  const std::string written = between(index, "\"written\":\"", "\"");
  EXPECT_EQ(
      index.substr(summary),
      ",\"summary\":{\"input\":\"in\\u003c1\\u003e.pred\",\"written\":\"" + written +
          "\",\"chains\":5,\"residues\":10,\"predicted\":[[5,\"50.0%\"],[0,\"0.0%\"],[5,\"50.0%\"]],"
          "\"labels\":[[5,\"50.0%\"],[5,\"50.0%\"],[0,\"0.0%\"]],\"leftOut\":0,"
          "\"header\":[\"# respred -slist -pc -a x.act nets.lst\",\"# -pc      1  Print predicted classification\"]},"
          "\"accuracy\":{\"q\":\"0.5000\",\"residues\":10,\"sov\":\"0.5000\",\"sovMean\":\"0.5000\","
          "\"perClass\":[[\"1.0000\",\"1.0000\",\"1.0000\",\"1.0000\",\"1.0000\"],"
          "[\"-\",\"0.0000\",\"0.0000\",\"0.0000\",\"0.0000\"],[\"0.0000\",\"-\",\"0.0000\",\"-\",\"-\"]],"
          "\"confusion\":[[5,0,0],[0,0,5],[0,0,0]],\"chainBins\":[0,0,0,0,0,5,0,0,0,0],"
          "\"reliability\":[[0,0,\"-\"],[0,0,\"-\"],[0,0,\"-\"],[0,0,\"-\"],[0,0,\"-\"],[5,0,\"0.0000\"],"
          "[0,0,\"-\"],[0,0,\"-\"],[5,5,\"1.0000\"],[0,0,\"-\"]]}}");
  // One data line per chain: letters, runs of the classes and of the labels, levels.
  const std::string data = between(html, "<script type=\"application/json\" id=\"chain-data\">", "</script>");
  EXPECT_EQ(occurrences(data, "\n"), 5u);
  EXPECT_EQ(data.substr(0, data.find('\n')), "[\"AC\",\"HC\",\"BB\",\"HE\",\"BB\",\"yGGNTg\",\"\"]");
}

TEST(PrepReport, RunLengthsAndDateAndHeldOutSet) {
  TempDir dir;
  std::string text = "# Output alphabet HEC\n";
  for (int i = 1; i <= 40; ++i) text += cformat("%c A long %d 0.8 0.1 0.1 H\n", i <= 3 ? 'E' : 'H', i);
  dir.write("in", text);
  const RunResult r = run_pipeline("SOURCE_DATE_EPOCH=86400 prep report in -o r.html", dir.path().string());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = read_file(dir.path() / "r.html");
  EXPECT_NE(html.find("\"written\":\"1970-01-02 00:00 UTC\""), std::string::npos);
  // 40 H predicted: one run, 40 = 1*32 + 8 written "h" (33) then "I" (8); the labels E*3 then H*37.
  const std::string data = between(html, "id=\"chain-data\">", "</script>");
  EXPECT_EQ(data.substr(0, 52), "[\"" + std::string(40, 'A') + "\",\"H\",\"hI\"");
  EXPECT_NE(data.find(",\"EH\",\"DhF\","), std::string::npos);

  // Without labels that are classes: no accuracy figures, no accuracy column.
  dir.write("unlabelled", "# Output alphabet HEC\n? A u 1 0.8 0.1 0.1 H\n? C u 2 0.1 0.8 0.1 E\n");
  ASSERT_EQ(run_prep({"report", "unlabelled", "-o", "u.html"}, "", dir.path().string()).status, 0);
  const std::string unlabelled = read_file(dir.path() / "u.html");
  EXPECT_NE(unlabelled.find("\"accuracy\":null}"), std::string::npos);
  EXPECT_NE(unlabelled.find("\"labelled\":false,\"chains\":[[\"u\",1,2,0,0,1,1,0,null]]"), std::string::npos);
  EXPECT_NE(unlabelled.find("\"leftOut\":2,"), std::string::npos);

  // The held-out example chains: the page's Q3 and SOV are eval's.
  const RunResult ex = run_on_held_out_predictions("prep report -o - | grep -oE '\"(q|sov|sovMean)\":\"[^\"]*\"'");
  EXPECT_EQ(ex.status, 0);
  EXPECT_EQ(ex.out, "\"q\":\"0.7411\"\n\"sov\":\"0.5665\"\n\"sovMean\":\"0.5982\"\n");
}

}  // namespace

// respred-prep dssp: the readers of the classic format and of mkdssp's mmCIF,
// the state map, and the program on fixtures made by mkdssp 4.2 from chains of
// a real structure (tests/data/prep/dssp/make_fixtures.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "blosum.h"
#include "dssp_reader.h"
#include "fatal.h"
#include "prep_run.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {

const std::string kDir = std::string(DATA_DIR) + "/prep/dssp/";

// The text of a fixture, decompressed when it is gzip data.
std::string fixture(const std::string& name) {
  if (name.ends_with(".gz")) return run_command({"gzip", "-d", "-c", kDir + name}).out;
  return read_file(kDir + name);
}

// Runs "respred-prep dssp ARGS" with `input` on standard input.
RunResult prep(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> words = {"dssp"};
  words.insert(words.end(), args.begin(), args.end());
  return run_prep(words, input);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Residues read in-process from a text, as "STATE LETTER CHAIN" words.
std::vector<std::string> read_text(const std::string& text) {
  std::FILE* fp = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  std::vector<std::string> got;
  TextInput in(InputStream(fp, -1, false), "mem");
  read_dssp(in, "mem", [&](const DsspResidue& r) {
    got.push_back(std::string{r.state, ' ', r.letter, ' '} + std::string(r.chain));
  });
  std::fclose(fp);
  return got;
}

// The message with which reading a text ends the process ("" when it does not).
std::string read_error(const std::string& text) {
  try {
    read_text(text);
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.channel, Channel::err);
    return e.message;
  }
  return "";
}

// ---------------------------------------------------------------------------
// The fixtures through both formats

TEST(DsspFixtures, BothFormatsGiveTheSameLabels) {
  const RunResult classic = prep({kDir + "1tii_ac.dssp"});
  const RunResult mmcif = prep({kDir + "1tii_ac.cif.gz"});
  ASSERT_EQ(classic.status, 0) << classic.err;
  ASSERT_EQ(mmcif.status, 0) << mmcif.err;
  EXPECT_EQ(classic.out, mmcif.out);
  EXPECT_EQ(classic.err, "");

  // 224 table rows less the two break lines; chain A is 186 residues (author
  // numbers 1..187 without 47), chain C 36 (195..230).
  const std::vector<std::string> lines = lines_of(classic.out);
  ASSERT_EQ(lines.size(), 222u);
  const struct {
    std::size_t index;
    const char* line;
  } cases[] = {
      {0, "C N 1tii_ac_A 1"},      // no state
      {1, "E D 1tii_ac_A 2"},      // strand
      {10, "H P 1tii_ac_A 11"},    // alpha helix
      {17, "C G 1tii_ac_A 18"},    // turn
      {45, "C T 1tii_ac_A 46"},    // the last residue before the break
      {46, "C T 1tii_ac_A 47"},    // author's 48: the break line writes nothing
      {151, "C A 1tii_ac_A 152"},  // polyproline (P)
      {152, "E A 1tii_ac_A 153"},  // isolated bridge (B)
      {183, "H C 1tii_ac_A 184"},  // 3-10 helix; bridge letter 'a' in the classic file
      {185, "C P 1tii_ac_A 186"},  // chain A's last
      {186, "C T 1tii_ac_C 1"},    // a new chain counts from 1
      {188, "H C 1tii_ac_C 3"},    // the other partner of the bridge
      {221, "C N 1tii_ac_C 36"},
  };
  for (const auto& c : cases) EXPECT_EQ(lines[c.index], c.line) << "line " << c.index + 1;
}

TEST(DsspFixtures, ResidueWithoutWholeBackboneIsLeftOutInBothFormats) {
  // mkdssp drops residue 210 (no O atom) from the classic output with a
  // break; its mmCIF still lists it in _pdbx_poly_seq_scheme.
  const RunResult classic = prep({kDir + "1tii_c_gap.dssp.gz"});
  const RunResult mmcif = prep({kDir + "1tii_c_gap.cif.gz"});
  ASSERT_EQ(classic.status, 0) << classic.err;
  ASSERT_EQ(mmcif.status, 0) << mmcif.err;
  EXPECT_EQ(classic.out, mmcif.out);
  const std::vector<std::string> lines = lines_of(classic.out);
  ASSERT_EQ(lines.size(), 35u);
  EXPECT_EQ(lines[14], "C L 1tii_c_gap_C 15");  // 209
  EXPECT_EQ(lines[15], "C D 1tii_c_gap_C 16");  // 211
}

TEST(DsspFixtures, ProfileCarriesTheLettersBlosumRow) {
  const RunResult r = prep({"--profile", "blosum62", kDir + "1tii_ac.dssp"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 222u);
  // D as the example profile holds it.
  EXPECT_EQ(lines[1],
            "E D 1tii_ac_A 2 0.2689 0.2689 0.6225 0.9526 0.1824 0.5000 0.7311 0.3775 0.3775 0.1824 0.1192 "
            "0.3775 0.1824 0.1824 0.3775 0.5000 0.3775 0.1192 0.1824 0.1824");
  // The bridge cysteine takes C's row (9 on the diagonal: 1/(1+e^-4.5)).
  EXPECT_EQ(lines[183].substr(0, 16), "H C 1tii_ac_A 18");
  EXPECT_NE(lines[183].find(" 0.9890 "), std::string::npos);
}

TEST(DsspFixtures, LabelsFeedThePredictor) {
  // The example ensembles read the labelled files: every residue predicted,
  // under its label, letter, chain and position.
  const std::string examples = std::string(DATA_DIR) + "/../../examples/";
  const struct {
    std::vector<std::string> prep_args;
    const char* input_option;
    const char* list;
  } cases[] = {{{}, "-a", "nets_seq.lst"}, {{"--profile", "blosum62"}, "-p", "nets_prof.lst"}};
  for (const auto& c : cases) {
    TempDir s;
    const std::string labels = s.file("labels");
    std::vector<std::string> args = c.prep_args;
    args.insert(args.end(), {"-o", labels, kDir + "1tii_ac.cif.gz"});
    ASSERT_EQ(prep(args).status, 0);
    const RunResult pred = run_command(
        {RESPRED_BIN, "-slist", "-pc", c.input_option, labels, std::string("examples/") + c.list},
        {.folder = examples + ".."});
    ASSERT_EQ(pred.status, 0) << c.list << ": " << pred.err;
    std::vector<std::string> predicted;
    for (const std::string& l : lines_of(pred.out))
      if (l[0] != '#') predicted.push_back(l);
    const std::vector<std::string> given = lines_of(read_file(labels));
    ASSERT_EQ(predicted.size(), given.size()) << c.list;
    for (std::size_t i = 0; i < given.size(); ++i) {
      std::istringstream a(given[i]), b(predicted[i]);
      std::string wa, wb;
      for (int k = 0; k < 4; ++k) {
        a >> wa;
        b >> wb;
        ASSERT_EQ(wa, wb) << c.list << " line " << i + 1;
      }
    }
  }
}

TEST(DsspProfile, RowsFollowTheMatrixAndUnknownLettersTakeX) {
  const std::string x = blosum62_values('X');
  EXPECT_EQ(blosum62_values('O'), x);
  EXPECT_EQ(blosum62_values('U'), x);
  EXPECT_NE(blosum62_values('B'), x);  // B, J and Z have rows of their own
  EXPECT_NE(blosum62_values('J'), x);
  std::string expect_x;
  for (int i = 0; i < 20; ++i) expect_x += " 0.3775";  // -1 everywhere
  EXPECT_EQ(x, expect_x);
}

// ---------------------------------------------------------------------------
// Options and the program's own behaviour

TEST(DsspProgram, MapOptionRelabels) {
  const struct {
    const char* map;
    const char* want;  // classes of lines 1, 2, 11, 18, 153, 184 of 1tii_ac
  } cases[] = {
      {"HGI:H,EB:E", "CEHCEH"},   {"H:H,G:G,EB:E", "CEHCEG"},  // 3-10 kept apart
      {"H:A,EB:B,*:-", "-BA-B-"},                              // '*' sets the rest
      {"HGIEBTSP-:x", "xxxxxx"},  {"T:t,S:s,-:l,HGI:H,EB:E", "lEHtEH"},
  };
  for (const auto& c : cases) {
    for (const char* file : {"1tii_ac.dssp", "1tii_ac.cif.gz"}) {
      const RunResult r = prep({"--map", c.map, kDir + file});
      ASSERT_EQ(r.status, 0) << c.map << ": " << r.err;
      const std::vector<std::string> lines = lines_of(r.out);
      std::string got;
      for (std::size_t i : {0, 1, 10, 17, 152, 183}) got += lines.at(i)[0];
      EXPECT_EQ(got, c.want) << c.map << " " << file;
    }
  }
}

TEST(DsspProgram, MapSplittingStrandsFromBridgesIsClassicOnly) {
  const RunResult classic = prep({"-m", "E:E,HGI:H", kDir + "1tii_ac.dssp"});
  ASSERT_EQ(classic.status, 0);
  EXPECT_EQ(lines_of(classic.out)[152], "C A 1tii_ac_A 153");
  const RunResult mmcif = prep({"-m", "E:E,HGI:H", kDir + "1tii_ac.cif.gz"});
  EXPECT_EQ(mmcif.status, 1);
  EXPECT_EQ(mmcif.out, "");
  EXPECT_EQ(mmcif.err, "Error. " + kDir +
                           "1tii_ac.cif.gz line 1: mmCIF writes strands (E) and isolated bridges (B) alike (STRN), but "
                           "the map gives them different classes\n");
}

TEST(DsspMapParse, RejectsMalformedMaps) {
  const struct {
    const char* map;
    const char* error;
  } cases[] = {
      {"", "entry '' is not STATES:CLASS"},
      {"HGI:H,", "entry '' is not STATES:CLASS"},
      {"HGI=H", "entry 'HGI=H' is not STATES:CLASS"},
      {"HGI:HX", "entry 'HGI:HX' is not STATES:CLASS"},
      {":H", "entry ':H' is not STATES:CLASS"},
      {"HGI: ", "class of 'HGI: ' is no printable, non-blank character"},
      {"HGC:H", "'C' is no DSSP state (HBEGITSP, or - for none)"},
      {"h:H", "'h' is no DSSP state (HBEGITSP, or - for none)"},
      {"HG:H,G:G", "state 'G' given twice"},
      {"*:C,*:L", "'*' given twice"},
  };
  for (const auto& c : cases) {
    DsspMap map;
    std::string error;
    EXPECT_FALSE(map.parse(c.map, error)) << c.map;
    EXPECT_EQ(error, c.error) << c.map;
    EXPECT_EQ(map('G'), 'H') << "a failed parse keeps the map";
  }
  const RunResult r = prep({"--map", "HGI:H,", kDir + "1tii_ac.dssp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error. --map 'HGI:H,': entry '' is not STATES:CLASS\n");
}

TEST(DsspProgram, NamesAndInputs) {
  TempDir s;
  const std::string classic = fixture("1tii_ac.dssp");
  const RunResult all = prep({kDir + "1tii_ac.dssp"});
  const std::string renamed = replace_all(all.out, "1tii_ac_", "x_");

  // standard input, with --name; without it the stem is "stdin"
  RunResult r = prep({"--name", "x", "-"}, classic);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, renamed);
  r = prep({}, classic);
  EXPECT_EQ(lines_of(r.out)[0], "C N stdin_A 1");

  // CRLF line ends, a file name with dots, compress data
  r = prep({"-n", "x", s.write("crlf.dssp", crlf(classic))});
  EXPECT_EQ(r.out, renamed);
  r = prep({s.write("my.prot.dssp", classic)});
  EXPECT_EQ(lines_of(r.out)[0], "C N my.prot_A 1");
  const RunResult z = run_command({"compress", "-c", kDir + "1tii_ac.dssp"});
  ASSERT_EQ(z.status, 0) << z.err;
  r = prep({"-n", "x", s.write("z.dssp.Z", z.out)});
  EXPECT_EQ(r.out, renamed);

  // a chain that comes back after another one is a chain of its own
  const std::size_t first_residue = classic.find('\n', classic.find("  #  RESIDUE")) + 1;
  const std::string again = classic +
                            classic.substr(first_residue, classic.find('\n', first_residue) + 1 - first_residue);
  r = prep({s.write("again.dssp", again)});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(lines_of(r.out).back(), "C N again_A 1");
  EXPECT_EQ(r.err, "Warning. " + s.file("again.dssp") +
                       " line 253: chain 'A' returns after another chain; written as a "
                       "chain of its own, counted from 1\n");

  // several files one after the other
  r = prep({kDir + "1tii_c_gap.dssp.gz", kDir + "1tii_ac.cif.gz"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, prep({kDir + "1tii_c_gap.cif.gz"}).out + all.out);
}

TEST(DsspProgram, OutputFileIsWrittenWholeOrNotAtAll) {
  TempDir s;
  const std::string out = s.file("labels.act");
  RunResult r = prep({"-o", out, kDir + "1tii_ac.dssp"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(out), prep({kDir + "1tii_ac.dssp"}).out);
  EXPECT_EQ(fs::status(out).permissions() & fs::perms::others_read, fs::perms::others_read);

  // A bad second file: the old output stays as it was, no temporary is left.
  const std::string bad = s.write("bad.dssp", "not dssp\n");
  r = prep({"--output=" + out, kDir + "1tii_c_gap.dssp.gz", bad});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(out), prep({kDir + "1tii_ac.dssp"}).out);
  EXPECT_EQ(std::distance(fs::directory_iterator(s.path()), fs::directory_iterator()), 2);
}

TEST(DsspProgram, CommandLineErrors) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--bogus"}, "Error. Unknown option '--bogus' (respred-prep dssp -h)\n"},
      {{"-o"}, "Error. Option '-o' needs a value (respred-prep dssp -h)\n"},
      {{"--profile", "blosum45", "x"}, "Error. --profile 'blosum45': the only profile is blosum62\n"},
      {{"--name", "", "x"}, "Error. --name needs a non-empty NAME\n"},
      {{"-n", "x", "a", "b"}, "Error. --name names the chains of one file; 2 files given\n"},
      // Inputs name files as every subcommand's do.
      {{"/no/such.dssp"}, "Error. Cannot open /no/such.dssp: No such file or directory\n"},
      {{"/"}, "Error. Cannot open /: Is a directory\n"},
      {{"--", "--x.dssp"}, "Error. Cannot open --x.dssp: a file name may not begin with \"--\" (use ./--x.dssp)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult r = prep(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  const RunResult help = prep({"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--map MAP"), std::string::npos);
  EXPECT_EQ(prep({"--help"}).out, help.out);
}

// ---------------------------------------------------------------------------
// The readers on damaged copies of the fixtures

TEST(DsspClassic, ReadsFixtureLetterByLetter) {
  const std::vector<std::string> got = read_text(fixture("1tii_ac.dssp"));
  ASSERT_EQ(got.size(), 222u);
  EXPECT_EQ(got[0], "- N A");
  EXPECT_EQ(got[152], "B A A");  // the classic format tells B from E
  EXPECT_EQ(got[151], "P A A");
  EXPECT_EQ(got[183], "G C A");  // bridge letter 'a' read as C
  EXPECT_EQ(got[188], "H C C");
}

TEST(DsspClassic, Errors) {
  const std::string good = fixture("1tii_ac.dssp");
  const std::size_t table = good.find("  #  RESIDUE");
  const std::size_t first = good.find('\n', table) + 1;  // the first residue line, line 29
  const long first_line = 29;
  ASSERT_EQ(std::count(good.begin(), good.begin() + static_cast<long>(first), '\n'), first_line - 1);

  auto with_column = [&](std::size_t col, char c) {
    std::string t = good;
    t[first + col] = c;
    return t;
  };
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "Error. mem: empty input\n"},
      {"\n\n", "Error. mem: empty input\n"},
      {"HEADER    ENTEROTOXIN\n",
       "Error. mem line 1: not DSSP output (neither the classic format's '==== Secondary "
       "Structure Definition' line nor an mmCIF 'data_' line)\n"},
      {good.substr(0, table), "Error. mem line 27: no residue table (a line starting '  #  RESIDUE')\n"},
      {good.substr(0, first), "Error. mem line 28: no residues in the residue table\n"},
      {with_column(13, '1'), "Error. mem line 29: '1' in the amino-acid column is no residue letter\n"},
      {with_column(16, 'X'), "Error. mem line 29: 'X' in the structure column is no DSSP state\n"},
      {good.substr(0, first + 14) + "\n", "Error. mem line 29: residue line too short (14 characters)\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text.substr(0, 40);
}

TEST(DsspMmcif, SyntaxVariantsReadTheSame) {
  const std::string good = fixture("1tii_c_gap.cif.gz");
  const std::vector<std::string> want = read_text(good);
  ASSERT_EQ(want.size(), 35u);

  // One _struct_conf range only: the category as item-value pairs.
  std::string pairs = good;
  const std::size_t loop = pairs.find("loop_\n_struct_conf.id");
  ASSERT_NE(loop, std::string::npos);
  const std::size_t end = pairs.find("\n#", loop);
  pairs.replace(loop, end - loop,
                "_struct_conf.id HELX1\n_struct_conf.conf_type_id HELX_RH_AL_P\n_struct_conf.beg_label_asym_id A\n"
                "_struct_conf.beg_label_seq_id 3\n_struct_conf.end_label_asym_id A\n_struct_conf.end_label_seq_id 5");
  std::vector<std::string> got = read_text(pairs);
  ASSERT_EQ(got.size(), 35u);
  EXPECT_EQ(got[1], "- T C");
  EXPECT_EQ(got[2], "H C C");
  EXPECT_EQ(got[4], "H S C");
  EXPECT_EQ(got[5], "- L C");

  // A residue listed twice (alternative residue types at one place) counts once.
  std::string twice = good;
  const std::size_t row = twice.find("\nA 1 2  THR");
  twice.insert(row, twice.substr(row, twice.find('\n', row + 1) - row));
  EXPECT_EQ(read_text(twice), want);

  // Quoted values, a text field and comments change nothing; CRLF neither.
  std::string quoted = good;
  quoted = replace_all(quoted, "\nA 1 2  THR", "\n'A' 1 \"2\"  THR");
  quoted = replace_all(quoted, "_struct_keywords.text            ?",
                       "_struct_keywords.text\n;a text field\n_atom_site.x 1\n;");
  quoted = replace_all(quoted, "\n# \n", "\n# a comment 'with a quote\n");
  quoted = replace_all(quoted, "\n", "\r\n");
  EXPECT_EQ(read_text(quoted), want);
}

TEST(DsspMmcif, Errors) {
  const std::string good = fixture("1tii_c_gap.cif.gz");
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    const std::size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    t.replace(at, from.size(), to);
    return t;
  };
  auto cut_from = [&](const std::string& from) { return good.substr(0, good.find(from)); };
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {replaced("HELX_RH_AL_P1 HELX_RH_AL_P", "HELX_P1 HELX_P"),
       "_struct_conf type 'HELX_P' is none mkdssp writes (not DSSP output?)\n"},
      {replaced("\nA 1 2  THR 2", "\nA 1 2x THR 2"), "_pdbx_poly_seq_scheme.seq_id '2x' is no whole number\n"},
      {replaced("_pdbx_poly_seq_scheme.seq_id", "_pdbx_poly_seq_scheme.seq_number"),
       "_pdbx_poly_seq_scheme has no item seq_id\n"},
      {cut_from("loop_\n_atom_site."), "no _atom_site records (which residues have coordinates?)\n"},
      {good + "data_second\n", "a second data block (one structure per file)\n"},
      {good + "_entry.id '1TII\n", "quoted value without its closing quote\n"},
      {good + ";open text\n", "a text field (';') without its end\n"},
      {good + "loop_\n_a.b\n_a.c\n1 2\n3\n", "a loop ends inside a row (values missing)\n"},
      {good + "_entry.id\n", "an item without its value\n"},
      {good + "loop_\n_a.b\n_c.d\n", "a loop mixes categories\n"},
  };
  for (const auto& c : cases) {
    const std::string msg = read_error(c.text);
    EXPECT_EQ(msg.substr(0, 15), "Error. mem line") << c.error;
    EXPECT_NE(msg.find(": " + c.error), std::string::npos) << msg << " wanted " << c.error;
  }
  EXPECT_EQ(read_error("data_x\n_entry.id 1\n"), "Error. mem line 2: no _pdbx_poly_seq_scheme residues\n");
}

TEST(DsspStem, CutsFolderCompressionAndOneExtension) {
  const struct {
    const char* file;
    const char* stem;
  } cases[] = {
      {"1abc.dssp", "1abc"},
      {"dir/1abc.cif.gz", "1abc"},
      {"/a.b/1abc.dssp.Z", "1abc"},
      {"my.prot.dssp", "my.prot"},
      {"plain", "plain"},
      {".dssp", ".dssp"},
      {"x.gz", "x"},
      {"dir.d/noext", "noext"},
  };
  for (const auto& c : cases) EXPECT_EQ(dssp_stem(c.file), c.stem) << c.file;
}

}  // namespace

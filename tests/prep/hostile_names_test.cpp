// Hostile chain names (tests/data/hostile/names.tsv) through every program
// that reads or writes one: fasta, respred, plot, report, split and merge.
// Nothing from a name runs or becomes markup, no file lands outside its
// folder and no two chains share a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plot_names.h"
#include "prep_run.h"
#include "test_util.h"
#include "web_text.h"

namespace {

namespace fs = std::filesystem;

struct Hostile {
  std::string name;   // the header text after '>'
  bool refused;       // fasta ends with an "Error." line
  std::string fasta;  // else the chain name fasta writes
  std::string why;
};

// \xNN, \\ and \t of the table's NAME and FASTA columns.
std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
    } else if (text[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[i + 1] == 't' ? '\t' : text[i + 1];
      ++i;
    }
  }
  return out;
}

const std::vector<Hostile>& table() {
  static const std::vector<Hostile> rows = [] {
    std::vector<Hostile> t;
    std::ifstream in(std::string(DATA_DIR) + "/hostile/names.tsv", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> cols;
      std::stringstream s(line);
      for (std::string col; std::getline(s, col, '\t');) cols.push_back(col);
      if (cols.size() != 4) throw std::runtime_error("names.tsv: not four columns: " + line);
      Hostile h;
      const std::string once = unescape(cols[0]);
      for (int n = std::stoi(cols[1]); n > 0; --n) h.name += once;
      h.refused = cols[2] == "-";
      h.fasta = cols[2] == "=" ? h.name : unescape(cols[2]);
      h.why = cols[3];
      t.push_back(h);
    }
    return t;
  }();
  return rows;
}

// Every path under `root`, relative to it, with its size (links not followed).
std::map<std::string, std::uintmax_t> tree(const fs::path& root) {
  std::map<std::string, std::uintmax_t> t;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    t[e.path().lexically_relative(root).string()] = e.is_regular_file() ? e.file_size() : 0;
  }
  return t;
}

// The text of the first `open`...`close` after `from`, character references
// turned back into characters.
std::string xml_text(const std::string& xml, const std::string& open, const std::string& close) {
  const std::size_t a = xml.find(open);
  if (a == std::string::npos) return "<none>";
  const std::size_t b = xml.find(close, a + open.size());
  std::string t = xml.substr(a + open.size(), b - a - open.size());
  for (const auto& [ref, ch] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}}) {
    t = replace_all(t, ref, ch);
  }
  return t;
}

bool have(const char* tool) { return run_pipeline(std::string("command -v ") + tool + " >/dev/null", ".").status == 0; }

// Each picture in `dir` is named as FileNamer names its chain in order, and
// its title is that chain's name made text (and NAME [N] for a returning one).
void expect_pictures(const fs::path& dir, const std::vector<std::string>& chains, const std::string& residues) {
  FileNamer namer;
  std::map<std::string, int> seen;
  std::set<std::string> want;
  for (const std::string& n : chains) {
    const int ordinal = ++seen[n];
    const std::string file = namer.name(n, ordinal) + ".svg";
    want.insert(file);
    const std::string svg = read_file(dir / file);
    const std::string title = clean_text(n) + (ordinal > 1 ? " [" + std::to_string(ordinal) + "]" : "");
    EXPECT_EQ(xml_text(svg, "font-weight=\"bold\">", "</text>"), title + ": " + residues + " residues")
        << "picture " << file.substr(0, 60);
  }
  std::set<std::string> got;
  for (const auto& e : fs::directory_iterator(dir)) {
    EXPECT_TRUE(e.is_regular_file()) << e.path();
    got.insert(e.path().filename().string());
  }
  EXPECT_EQ(got, want) << "one picture per chain, no other file";
  for (const std::string& f : got) {
    EXPECT_LE(f.size(), 240u);
    EXPECT_EQ(f.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.%~"),
              std::string::npos)
        << f;
    EXPECT_TRUE(f[0] != '.' && f[0] != '-') << f;
  }
  if (have("xmllint")) {
    const RunResult lint = run_pipeline("xmllint --noout *.svg", dir.string());
    EXPECT_EQ(lint.status, 0) << lint.err.substr(0, 2000);
  }
}

// The page: only its own three scripts and one style; no name as markup;
// each name (made text) in the index as an escaped JSON string.
void expect_page(const std::string& html, const std::vector<std::string>& names) {
  EXPECT_EQ(occurrences(html, "<script"), 3u);
  EXPECT_EQ(occurrences(html, "</script"), 3u);
  EXPECT_EQ(occurrences(html, "<style"), 1u);
  EXPECT_EQ(occurrences(html, "</style"), 1u);
  EXPECT_EQ(occurrences(html, "<!--"), 0u);
  EXPECT_EQ(occurrences(html, "<img"), 0u);
  // In the scripts U+2028 and U+2029 only as \u2028 and \u2029.
  for (std::size_t at = html.find("<script"); at != std::string::npos; at = html.find("<script", at + 1)) {
    const std::string script = html.substr(at, html.find("</script", at) - at);
    EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_EQ(script.find("\xE2\x80\xA9"), std::string::npos);
  }
  const std::size_t at = html.find("id=\"index\">");
  const std::string index = html.substr(at, html.find("</script>", at) - at);
  for (const std::string& n : names) {
    EXPECT_NE(index.find(json_string(clean_text(n))), std::string::npos) << n.substr(0, 60);
    if (n.find('<') != std::string::npos) {
      EXPECT_EQ(html.find(n), std::string::npos) << n.substr(0, 60);
    }
  }
}

TEST(HostileNames, FastaKeepsPrintableNamesAndRefusesTheRest) {
  for (const Hostile& h : table()) {
    SCOPED_TRACE(h.why);
    TempDir dir;
    dir.write("in.fa", ">" + h.name + "\nMKV\n");
    const RunResult r = run_prep({"fasta", "in.fa", "-o", "out.res"}, "", dir.path().string());
    if (h.refused) {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.err.starts_with("Error. in.fa line 1: ")) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
      char32_t control = 0;
      EXPECT_EQ(first_unprintable(r.err.substr(0, r.err.size() - 1), control), std::string::npos)
          << "the message is printable text: " << r.err;
      EXPECT_FALSE(fs::exists(dir.path() / "out.res"));
    } else {
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(read_file(dir.path() / "out.res"),
                "? M " + h.fasta + " 1\n? K " + h.fasta + " 2\n? V " + h.fasta + " 3\n");
    }
  }
}

// Every name fasta keeps, one chain each, through fasta and respred into
// plot, report, and split, respred on each shard and merge.
TEST(HostileNames, ThroughEveryProgram) {
  TempDir dir;
  std::string fa;
  std::vector<std::string> chains;
  std::vector<std::string> names;  // the chain of each residue
  for (const Hostile& h : table()) {
    if (h.refused) continue;
    fa += ">" + h.name + "\nMKVLA\n";
    chains.push_back(h.fasta);
    for (int i = 0; i < 5; ++i) names.push_back(h.fasta);
  }
  dir.write("in.fa", fa);
  const fs::path top = top_folder();
  const std::string folder = dir.path().string();
  const RunResult f = run_prep({"fasta", "in.fa", "-o", "in.res"}, "", folder);
  ASSERT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(occurrences(f.err, "Warning."), 1u) << "<img twice: " << f.err;

  // Every program runs in the test's folder (the networks seen through a link).
  fs::create_directory_symlink(top / "examples", dir.path() / "examples");
  // Where "../x", "/etc/x" and the like would land, were they paths.
  const std::vector<fs::path> escapes = {dir.path().parent_path() / "x",
                                         "/etc/x",
                                         "/etc/x.svg",
                                         top / "x",
                                         dir.path() / "x",
                                         dir.path() / "x.svg",
                                         dir.path() / "b.svg"};
  std::vector<bool> existed;
  for (const fs::path& p : escapes) existed.push_back(fs::exists(p));
  const std::string respred = "respred -slist -pc -a ";
  const RunResult p = run_pipeline(respred + "in.res examples/nets_seq.lst >in.pred", folder);
  ASSERT_EQ(p.status, 0) << p.err;
  // respred passes each name through as it is, one line per residue.
  std::vector<std::string> predicted;
  std::istringstream pred(read_file(dir.path() / "in.pred"));
  for (std::string line; std::getline(pred, line);) {
    if (line.starts_with("#")) continue;
    std::vector<std::string> words;
    std::istringstream s(line);
    for (std::string w; s >> w;) words.push_back(w);
    ASSERT_EQ(words.size(), 8u) << line.substr(0, 80);
    predicted.push_back(words[2]);
  }
  EXPECT_EQ(predicted, names);

  ASSERT_EQ(run_prep({"plot", "in.pred", "-o", "pics"}, "", folder).status, 0);
  expect_pictures(dir.path() / "pics", chains, "5");
  const RunResult rep = run_prep({"report", "in.pred", "-o", "r.html"}, "", folder);
  ASSERT_EQ(rep.status, 0) << rep.err;
  expect_page(read_file(dir.path() / "r.html"), chains);

  const RunResult s = run_prep({"split", "-n", "4", "-o", "shards", "in.res"}, "", folder);
  ASSERT_EQ(s.status, 0) << s.err;
  std::string outs;
  for (const char* shard : {"shard-001.res", "shard-002.res", "shard-003.res", "shard-004.res"}) {
    const std::string out = folder + "/" + shard + ".pred";
    ASSERT_EQ(run_pipeline(respred + "shards/" + shard + " examples/nets_seq.lst >" + shell_quote(out), folder).status,
              0);
    outs += ' ';
    outs += shell_quote(out);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "shards"), fs::directory_iterator()), 4);
  const RunResult m = run_pipeline("prep merge -o merged.pred" + outs, folder);
  ASSERT_EQ(m.status, 0) << m.err;
  const auto from_loading = [](const std::string& t) { return t.substr(t.find("# SYNAPS_ZEL_Read_FILE")); };
  EXPECT_EQ(from_loading(read_file(dir.path() / "merged.pred")), from_loading(read_file(dir.path() / "in.pred")));

  // Nothing written outside the test's folder, no command of a name run.
  for (std::size_t i = 0; i < escapes.size(); ++i) EXPECT_EQ(fs::exists(escapes[i]), existed[i]) << escapes[i];
  for (const auto& [path, size] : tree(dir.path())) {
    EXPECT_NE(fs::path(path).filename(), "pwned") << path;
    const std::string top_level = path.substr(0, path.find('/'));
    EXPECT_TRUE(top_level == "pics" || top_level == "shards" || top_level.ends_with(".pred") || top_level == "in.fa" ||
                top_level == "in.res" || top_level == "r.html" || top_level == "examples")
        << path;
  }
}

// Names fasta refuses may still come in a prediction file written by other
// means: plot and report show them by clean_text's rules (controls as
// U+FFFD, bytes that are no UTF-8 as Latin-1), and name files by %XX.
TEST(HostileNames, PlotAndReportMakeAnyWordText) {
  std::vector<std::string> names;
  for (const Hostile& h : table()) {
    // The words of a prediction line are cut at blanks and tabs, the line at a NUL.
    if (h.name.empty() || h.name.find_first_of(std::string(" \t\0", 3)) != std::string::npos) continue;
    names.push_back(h.name);
    names.push_back(h.name);  // a second chain of the name: NAME [2]
  }
  // The run's header lines (shown in the page) carry the names too.
  std::string header;
  for (const std::string& n : names) header += "# Command line: respred -a " + n + "\n";
  TempDir dir;
  dir.write("in.pred", header + "# Output alphabet HEC\n" + two_residues_each(names));
  const std::string folder = dir.path().string();
  const RunResult plot = run_prep({"plot", "in.pred", "-o", "pics"}, "", folder);
  ASSERT_EQ(plot.status, 0) << plot.err;
  expect_pictures(dir.path() / "pics", names, "2");
  const RunResult rep = run_prep({"report", "in.pred", "-o", "r.html"}, "", folder);
  ASSERT_EQ(rep.status, 0) << rep.err;
  const std::string html = read_file(dir.path() / "r.html");
  expect_page(html, names);
  std::string lines = "\"header\":[";
  for (const std::string& n : names) {
    if (lines.back() != '[') lines += ',';
    lines += json_string(clean_text("# Command line: respred -a " + n));
  }
  EXPECT_NE(html.find(lines + "]"), std::string::npos);
  // Nothing but tab and line ends below U+0020 in the whole page.
  EXPECT_EQ(html.find_first_of(std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13"
                                           "\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F\x7F",
                                           30)),
            std::string::npos);
}

// dssp and pssm name chains after --name or the file's name: each name of
// the table is taken where fasta takes it whole, and refused otherwise.
TEST(HostileNames, DsspAndPssmTakeTheNamesFastaTakes) {
  const std::string dssp = std::string(DATA_DIR) + "/prep/dssp/1tii_ac.dssp";
  const std::string pssm = std::string(DATA_DIR) + "/prep/1ard_D.pssm";
  for (const Hostile& h : table()) {
    if (h.name.find('\0') != std::string::npos) continue;  // no argument holds a NUL
    SCOPED_TRACE(h.why);
    const bool taken = !h.refused && h.fasta == h.name;
    for (const auto& [args, suffix] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"dssp", "--name", h.name, dssp}, "_A"}, {{"pssm", "--name", h.name, pssm}, ""}}) {
      const RunResult r = run_prep(args);
      if (taken) {
        ASSERT_EQ(r.status, 0) << r.err;
        const std::size_t at = r.out.find(' ', 4);
        EXPECT_EQ(r.out.substr(4, at - 4), h.name + suffix);
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("Error. ")) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
      }
    }
  }
  // A blank in the file's name would split every line.
  TempDir dir;
  fs::copy_file(dssp, dir.path() / "my file.dssp");
  fs::copy_file(pssm, dir.path() / "my file.pssm");
  const RunResult d = run_prep({"dssp", "my file.dssp"}, "", dir.path().string());
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.out, "");
  EXPECT_EQ(d.err,
            "Error. my file.dssp line 29: the chain name holds white space (0x20 at byte 3); it is the file's stem (or "
            "--name), '_' and the chain identifier\n");
  const RunResult p = run_prep({"pssm", "my file.pssm"}, "", dir.path().string());
  EXPECT_EQ(p.status, 1);
  EXPECT_EQ(p.err,
            "Error. respred-prep pssm: my file.pssm: the chain name holds white space (0x20 at byte 3) (--name sets "
            "another)\n");
  EXPECT_EQ(run_prep({"dssp", "--name", "a\x01", dssp}).err,
            "Error. --name: the chain name holds the control character 0x01 (at byte 2)\n");
  EXPECT_EQ(run_prep({"pssm", "--name", "\xE9", pssm}).err,
            "Error. respred-prep pssm: --name: the chain name is not UTF-8 text (byte 0xE9 at byte 1)\n");
}

// split names its shards shard-NNN.EXT, EXT from the input's name only when
// it is plain; standard input's copy takes a name no file has.
TEST(HostileNames, SplitNamesOnlyShards) {
  struct Case {
    std::string input;
    const char* ext;
  };
  for (const Case& c : std::vector<Case>{{"in.res", "res"},
                                         {"in.act.gz", "act"},  // (plain text: read by its bytes)
                                         {"in.r s", "txt"},
                                         {"in.r\x1Bs", "txt"},
                                         {"in.<b>", "txt"},
                                         {"in.\xC3\xA9", "txt"},
                                         {".hidden", "txt"},
                                         {"in", "txt"}}) {
    SCOPED_TRACE(c.input);
    TempDir dir;
    dir.write(c.input, "? M a 1\n? K b 1\n");
    const RunResult r = run_prep({"split", "-n", "2", "-o", "out", c.input}, "", dir.path().string());
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> got;
    for (const auto& e : fs::directory_iterator(dir.path() / "out")) got.insert(e.path().filename().string());
    EXPECT_EQ(got, (std::set<std::string>{std::string("shard-001.") + c.ext, std::string("shard-002.") + c.ext}));
  }
  TempDir dir;
  fs::create_directory(dir.path() / "out");
  dir.write("out/.stdin.spool", "mine\n");
  const RunResult r = run_prep({"split", "-n", "2", "-o", "out", "-"}, "? M a 1\n? K b 1\n", dir.path().string());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir.path() / "out/.stdin.spool"), "mine\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "out"), fs::directory_iterator()), 3);
}

// respred itself reads a name as the bytes between white space and writes
// them back unchanged: a control character or Latin-1 in a residue file
// written by other means stays on its one line.
TEST(HostileNames, RespredPassesNamesThrough) {
  std::string res;
  std::vector<std::string> names;
  for (const Hostile& h : table()) {
    if (h.name.empty() || h.name.find_first_of(std::string(" \t\n\v\f\r\0", 7)) != std::string::npos) continue;
    for (int i = 1; i <= 3; ++i) {
      res += "? M " + h.name + " " + std::to_string(i) + "\n";
      names.push_back(h.name);
    }
  }
  TempDir dir;
  const std::string in = dir.write("in.res", res);
  const RunResult p = run_pipeline("respred -slist -pc -a " + shell_quote(in) + " examples/nets_seq.lst", top_folder());
  ASSERT_EQ(p.status, 0) << p.err;
  std::vector<std::string> got;
  std::istringstream lines(p.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("#")) continue;
    ASSERT_TRUE(line.starts_with("? M ")) << line.substr(0, 80);
    got.push_back(line.substr(4, line.find(' ', 4) - 4));
  }
  EXPECT_EQ(got, names);
}

}  // namespace

// Networks of an ensemble share working lists, input blocks and
// compositions when their recipes are equal. Each ensemble below has
// networks that differ in exactly one field; its output must be the same
// bytes with sharing as with RESPRED_SHARING=off, where every network
// prepares and encodes its own input.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

// Which inputs a run gets.
enum class Inputs { profile, activity, both };

constexpr int kProfileValues = 2;
constexpr int kActivityValues = 1;

// The header fields of one generated network (two layers of weights).
struct NetSpec {
  std::string alphabet = "ACDE";
  int window = 3;
  int lenpos = 0;
  int lsize = 0;
  int lcompo = 0;
  bool end_units = false;  // NIALPH one more than the values, so every position gets an end unit
  float pfac = 1.0f;
  int iact = -1;   // -1: 1 when an activity file is given, else 0
  int iprof = -1;  // -1: 3 with a profile, else 2
  int holel = -1;  // -1 -1: no hole line; a hole needs 0 < holel < holer
  int holer = -1;
};

int iprof_of(const NetSpec& s, Inputs in) {
  if (s.iprof >= 0) return s.iprof;
  return in == Inputs::activity ? 2 : 3;
}

// Values per residue of the network's working list, and the count that
// decides the end units.
int list_values(const NetSpec& s, Inputs in) {
  switch (in) {
    case Inputs::profile: return kProfileValues;
    case Inputs::both: return kProfileValues + kActivityValues;
    case Inputs::activity:
      return iprof_of(s, in) == 1 ? static_cast<int>(s.alphabet.size()) + kActivityValues : kActivityValues;
  }
  return 0;
}

int input_count(const NetSpec& s, Inputs in) {
  return s.window * (list_values(s, in) + (s.end_units ? 1 : 0)) + (s.lcompo > 0 ? 4 : 0) + (s.lenpos > 0 ? 2 : 0) +
         (s.lsize > 0 ? 2 : 0);
}

// A weight file for `s` with weights drawn from `seed`.
std::string weight_file(const NetSpec& s, Inputs in, std::uint32_t seed) {
  const int na = in == Inputs::activity ? static_cast<int>(s.alphabet.size()) : kProfileValues;
  const int layers[3] = {input_count(s, in), 4, 3};
  std::ostringstream f;
  char line[128];
  f << "# generated network\nNET: " << s.alphabet << " OUT: HEC\n";
  for (int k = 0; k < 3; ++k) {
    std::snprintf(line, sizeof line, "%9d LAYER: %d\n", layers[k], k + 1);
    f << line;
  }
  f << "0 NWSIZE " << s.window << "\n";
  f << s.lenpos << " :LENPOS " << s.lsize << " :LSIZE " << s.lcompo << " :LCOMPO\n";
  f << (s.end_units ? na + 1 : na) << " :NIALPH " << layers[0] << " :INPUT\n";
  std::snprintf(line, sizeof line, "%.2f :PFAC %d :IACT %d :IPROF\n", static_cast<double>(s.pfac),
                s.iact >= 0 ? s.iact : (in == Inputs::profile ? 0 : 1), iprof_of(s, in));
  f << line;
  if (s.holel >= 0) f << s.holel << " :IHOLEL " << s.holer << " :IHOLER\n";
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (int k = 0; k < 2; ++k) {
    for (int j = 0; j < layers[k + 1]; ++j) {
      for (int i = 0; i <= layers[k]; ++i) {
        x = x * 1664525u + 1013904223u;
        std::snprintf(line, sizeof line, "%.6f ", static_cast<double>(x >> 8) / 16777216.0 * 3.0 - 1.5);
        f << line;
      }
      f << "\n";
    }
  }
  return f.str();
}

// Two sequences: the first holds a letter outside every alphabet (each
// network with composition inputs warns about it), the second only known
// letters (its composition can be shared); one residue is skipped.
const char* const kProfile =
    "H A s1 1 0.10 0.90\nH C s1 2 0.20 0.80\nE X s1 3 0.30 0.70\n- E s1 4 0.40 0.60\nC A s1 5 0.50 0.50\n"
    "C D s1 6 0.65 0.35\nE D s2 1 0.90 0.10\nE E s2 2 0.80 0.20\nH C s2 3 0.70 0.30\nC A s2 4 0.60 0.40\n";
const char* const kActivity =
    "H A s1 1 1.0\nH C s1 2 0.0\nE X s1 3 1.0\n- E s1 4 0.0\nC A s1 5 0.5\n"
    "C D s1 6 0.25\nE D s2 1 1.0\nE E s2 2 0.0\nH C s2 3 0.75\nC A s2 4 0.5\n";

struct Ensemble {
  const char* name;
  Inputs inputs;
  std::vector<NetSpec> nets;
};

NetSpec with(void (*change)(NetSpec&)) {
  NetSpec s;
  change(s);
  return s;
}

const std::vector<Ensemble>& ensembles() {
  static const std::vector<Ensemble> table = {
      {"window", Inputs::profile, {NetSpec{}, with([](NetSpec& s) { s.window = 5; })}},
      {"hole_left",
       Inputs::profile,
       {with([](NetSpec& s) { s.window = 5, s.holel = 1, s.holer = 3; }),
        with([](NetSpec& s) { s.window = 5, s.holel = 2, s.holer = 3; })}},
      {"hole_right",
       Inputs::profile,
       {with([](NetSpec& s) { s.window = 5, s.holel = 1, s.holer = 2; }),
        with([](NetSpec& s) { s.window = 5, s.holel = 1, s.holer = 3; })}},
      {"lenpos", Inputs::profile, {NetSpec{}, with([](NetSpec& s) { s.lenpos = 1; })}},
      {"lsize", Inputs::profile, {NetSpec{}, with([](NetSpec& s) { s.lsize = 1; })}},
      {"lcompo", Inputs::profile, {NetSpec{}, with([](NetSpec& s) { s.lcompo = 1; })}},
      {"end_units", Inputs::profile, {NetSpec{}, with([](NetSpec& s) { s.end_units = true; })}},
      {"pfac", Inputs::profile, {NetSpec{}, with([](NetSpec& s) { s.pfac = 0.5f; })}},
      {"pfac_pasted", Inputs::both, {NetSpec{}, with([](NetSpec& s) { s.pfac = 2.0f; }), NetSpec{}}},
      {"iact", Inputs::both, {with([](NetSpec& s) { s.iact = 0; }), with([](NetSpec& s) { s.iact = 1; })}},
      {"iprof_sparse_or_values",
       Inputs::activity,
       {with([](NetSpec& s) { s.iprof = 1; }), with([](NetSpec& s) { s.iprof = 2; }),
        with([](NetSpec& s) { s.iprof = 1; })}},
      {"sparse_alphabet_order", Inputs::activity, {with([](NetSpec& s) { s.iprof = 1; }), with([](NetSpec& s) {
                                                     s.iprof = 1, s.alphabet = "CADE";
                                                   })}},
      {"composition_alphabet_order", Inputs::profile, {with([](NetSpec& s) { s.lcompo = 1; }), with([](NetSpec& s) {
                                                         s.lcompo = 1, s.alphabet = "EDCA";
                                                       })}},
      {"composition_alphabet_letters", Inputs::profile, {with([](NetSpec& s) { s.lcompo = 1; }), with([](NetSpec& s) {
                                                           s.lcompo = 1, s.alphabet = "ACDX";
                                                         })}},
      {"composition_shared_over_another_window",
       Inputs::profile,
       {with([](NetSpec& s) { s.lcompo = 1; }), with([](NetSpec& s) { s.lcompo = 1, s.window = 5; }),
        with([](NetSpec& s) { s.lcompo = 1; })}},
      {"same_input_after_another",
       Inputs::both,
       {NetSpec{}, with([](NetSpec& s) { s.lenpos = 1; }), NetSpec{}, with([](NetSpec& s) { s.lenpos = 1; })}},
  };
  return table;
}

// The output without the run header's date, user, PWD and host lines.
std::string without_host_lines(const std::string& text) {
  std::istringstream in(text);
  std::string line, kept;
  for (int n = 1; std::getline(in, line); ++n) {
    if (n >= 2 && n <= 5) continue;
    kept += line;
    kept += '\n';
  }
  return kept;
}

// Runs respred in `dir` with these blank-separated arguments.
RunResult run_respred(const TempDir& dir, const std::string& args, const char* sharing) {
  std::vector<std::string> argv = {RESPRED_BIN};
  std::istringstream words(args);
  for (std::string w; words >> w;) argv.push_back(w);
  RunResult r = run_command(argv, {.folder = dir.path(), .env = {{"RESPRED_SHARING", sharing}}});
  r.out = without_host_lines(r.out);
  return r;
}

// Prediction lines: with -sdev 1 each holds "Sdev= ".
int prediction_lines(const std::string& out) {
  int n = 0;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) n += line.find("Sdev= ") != std::string::npos;
  return n;
}

}  // namespace

TEST(Sharing, EnsemblesDifferingInOneFieldPrintTheSameBytesWithAndWithoutSharing) {
  for (const Ensemble& e : ensembles()) {
    SCOPED_TRACE(e.name);
    TempDir dir;
    dir.write("in.prof", kProfile);
    dir.write("in.act", kActivity);
    std::string list;
    for (std::size_t n = 0; n < e.nets.size(); ++n) {
      const std::string name = "net" + std::to_string(n) + ".syn";
      dir.write(name, weight_file(e.nets[n], e.inputs, static_cast<std::uint32_t>(n + 1)));
      list += name + " " + std::to_string(n + 1) + "\n";
    }
    dir.write("nets.lst", list);
    std::string files;
    if (e.inputs != Inputs::activity) files += " -p in.prof";
    if (e.inputs != Inputs::profile) files += " -a in.act";
    for (const char* opts : {"-pc -sdev 1", "-v -showinp -sdev 1"}) {
      SCOPED_TRACE(opts);
      const std::string args = std::string("-slist ") + opts + files + " nets.lst";
      const RunResult shared = run_respred(dir, args, "on");
      const RunResult alone = run_respred(dir, args, "off");
      ASSERT_EQ(shared.status, 0) << shared.out << shared.err;
      EXPECT_EQ(prediction_lines(shared.out), 9) << shared.out;
      EXPECT_EQ(shared.out, alone.out);
      EXPECT_EQ(shared.err, alone.err);
    }
  }
}

TEST(Sharing, AnUnknownSettingIsRefused) {
  TempDir dir;
  dir.write("in.prof", kProfile);
  dir.write("net.syn", weight_file(NetSpec{}, Inputs::profile, 1));
  const RunResult r = run_respred(dir, "-p in.prof net.syn", "no");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("Error. RESPRED_SHARING must be on or off, not no\n")) << r.out;
}

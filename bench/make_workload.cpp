// Writes the benchmark workloads into a folder, deterministically:
//   prof_k.syn, prof.lst    10 networks 337-60-3 reading a 20-value profile
//   sparse_k.syn, sparse.lst the same shapes reading letters only (one-hot)
//   main.prof, main.act      2,000 sequences of 100 to 600 residues
//   long.prof, long.act      one sequence of 35,000 residues
//   mem10k.prof, mem100k.prof 10,000 and 100,000 residues in 300-residue sequences
//   large_k.syn, large.lst   10 networks 354-60-3 reading a 21-value profile
//                            (15 positions of 21 values and an end unit, the
//                            position, size and composition units)
//   large.prof               500 sequences of 300 residues, 21 values each
//   huge.prof                (only with HUGE_RESIDUES set) that many residues
//                            in sequences of 100 to 600, 21 values each
//   proteome.fasta           (only with PROTEOME_RESIDUES set) that many
//                            residues as a proteome: protein lengths drawn
//                            log-normally (median 330, 30 to 5,000), letters
//                            at natural amino-acid frequencies, each protein
//                            starting with M, lines of 60 letters
//
// Usage: make_workload DIR [SEQUENCES]
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char kAlphabet[] = "ACDEFGHIKLMNPQRSTVWY";

// A small deterministic generator (splitmix64), so every run writes the same files.
struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }
};

std::FILE* open_or_die(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  return f;
}

// A network of the shape the workloads use: 337 inputs (20 values, or 20
// letters, and an end unit per position, the size and composition units), or
// with `large` 354 (21 profile values, the position units too).
void write_net(const std::string& path, Rng& rng, bool sparse, bool large = false) {
  std::FILE* f = open_or_die(path);
  std::fprintf(f, "# benchmark network, random weights\n");
  std::fprintf(f, "NET: %s OUT: HEC\n", kAlphabet);
  const int layers[3] = {large ? 354 : 337, 60, 3};
  for (int k = 0; k < 3; ++k) std::fprintf(f, "%9d LAYER: %d\n", layers[k], k + 1);
  std::fprintf(f, "0 NWSIZE 15\n");
  std::fprintf(f, large ? "1 :LENPOS 1 :LSIZE 1 :LCOMPO\n" : "0 :LENPOS 1 :LSIZE 1 :LCOMPO\n");
  std::fprintf(f, "%d :NIALPH %d :INPUT\n", large ? 20 : 21, layers[0]);
  std::fprintf(f, sparse ? "1.0 :PFAC 1 :IACT 1 :IPROF\n" : "1.0 :PFAC 0 :IACT 3 :IPROF\n");
  int col = 0;
  for (int k = 0; k < 2; ++k) {
    const double scale = k == 0 ? 0.15 : 0.6;
    for (int j = 0; j < layers[k + 1]; ++j) {
      for (int i = 0; i <= layers[k]; ++i) {
        std::fprintf(f, "%.6g%c", (rng.uniform() * 2.0 - 1.0) * scale, ++col % 10 == 0 ? '\n' : ' ');
      }
    }
  }
  std::fprintf(f, "\n");
  std::fclose(f);
}

// One residue line in both files: the profile with `values` values, the
// activity without.
void write_residue(std::FILE* prof, std::FILE* act, Rng& rng, const char* name, int pos, int values) {
  const char label = "HEC"[rng.range(0, 2)];
  const char letter = kAlphabet[rng.range(0, 19)];
  if (prof != nullptr) {
    std::fprintf(prof, "%c %c %s %d", label, letter, name, pos);
    for (int v = 0; v < values; ++v) std::fprintf(prof, " %.4f", rng.uniform());
    std::fputc('\n', prof);
  }
  if (act != nullptr) std::fprintf(act, "%c %c %s %d\n", label, letter, name, pos);
}

void write_sequences(const std::string& dir, const std::string& stem, Rng& rng, long long count, int min_len,
                     int max_len, bool with_act, int values = 20, long long max_residues = -1) {
  std::FILE* prof = open_or_die(dir + "/" + stem + ".prof");
  std::FILE* act = with_act ? open_or_die(dir + "/" + stem + ".act") : nullptr;
  char name[40];
  long long written = 0;
  for (long long s = 0; s < count && written != max_residues; ++s) {
    std::snprintf(name, sizeof name, "%s_%05lld", stem.c_str(), s);
    int n = rng.range(min_len, max_len);
    if (max_residues >= 0) n = static_cast<int>(std::min<long long>(n, max_residues - written));
    for (int p = 1; p <= n; ++p) write_residue(prof, act, rng, name, p, values);
    written += n;
  }
  std::fclose(prof);
  if (act != nullptr) std::fclose(act);
}

// A proteome-like FASTA file of exactly `residues` residues, from its own
// generator so that the other files do not change with it.
void write_proteome(const std::string& path, long long residues) {
  // Amino-acid frequencies of natural proteins, in percent.
  static const char kLetters[] = "ARNDCQEGHILKMFPSTWYV";
  static const double kPercent[20] = {8.25, 5.53, 4.06, 5.45, 1.37, 3.93, 6.75, 7.07, 2.27, 5.96,
                                      9.66, 5.84, 2.42, 3.86, 4.70, 6.56, 5.34, 1.08, 2.92, 6.87};
  double cumulative[20];
  double total = 0.0;
  for (int i = 0; i < 20; ++i) cumulative[i] = (total += kPercent[i]);
  Rng rng{20261216};
  std::FILE* f = open_or_die(path);
  long long written = 0;
  for (long long s = 0; written < residues; ++s) {
    // Box-Muller: a normal deviate for the log of the length.
    const double u = 1.0 - rng.uniform();
    const double g = std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * 3.141592653589793 * rng.uniform());
    long long n = std::clamp(std::llround(330.0 * std::exp(0.65 * g)), 30LL, 5000LL);
    n = std::min(n, residues - written);
    std::fprintf(f, ">prot%06lld synthetic protein of %lld residues\n", s + 1, n);
    for (long long p = 0; p < n; ++p) {
      char c = 'M';
      if (p > 0) {
        const double x = rng.uniform() * total;
        int i = 0;
        while (i < 19 && x >= cumulative[i]) ++i;
        c = kLetters[i];
      }
      std::fputc(c, f);
      if (p % 60 == 59 || p == n - 1) std::fputc('\n', f);
    }
    written += n;
  }
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [SEQUENCES]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const int sequences = argc > 2 ? std::atoi(argv[2]) : 2000;
  Rng rng{20261215};
  std::FILE* plist = open_or_die(dir + "/prof.lst");
  std::FILE* slist = open_or_die(dir + "/sparse.lst");
  for (int k = 1; k <= 10; ++k) {
    const std::string p = dir + "/prof_" + std::to_string(k) + ".syn";
    const std::string s = dir + "/sparse_" + std::to_string(k) + ".syn";
    write_net(p, rng, false);
    write_net(s, rng, true);
    std::fprintf(plist, "%s 1.0\n", p.c_str());
    std::fprintf(slist, "%s 1.0\n", s.c_str());
  }
  std::fclose(plist);
  std::fclose(slist);
  write_sequences(dir, "main", rng, sequences, 100, 600, true);
  write_sequences(dir, "long", rng, 1, 35000, 35000, true);
  write_sequences(dir, "mem10k", rng, 10000 / 300, 300, 300, false);
  write_sequences(dir, "mem100k", rng, 100000 / 300, 300, 300, false);
  // The large case: its own networks and input, made after the others so
  // that those stay as they were.
  std::FILE* llist = open_or_die(dir + "/large.lst");
  for (int k = 1; k <= 10; ++k) {
    const std::string p = dir + "/large_" + std::to_string(k) + ".syn";
    write_net(p, rng, false, true);
    std::fprintf(llist, "%s 1.0\n", p.c_str());
  }
  std::fclose(llist);
  write_sequences(dir, "large", rng, 500, 300, 300, false, 21);
  if (const char* h = std::getenv("HUGE_RESIDUES")) {
    const long long residues = std::atoll(h);
    write_sequences(dir, "huge", rng, residues, 100, 600, false, 21, residues);
  }
  if (const char* p = std::getenv("PROTEOME_RESIDUES")) write_proteome(dir + "/proteome.fasta", std::atoll(p));
  return 0;
}

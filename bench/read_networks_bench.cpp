// Times the weight-file reader on ensembles of generated networks.
//
// Writes ensembles of ten weight files into a temporary directory and reads
// each ensemble with synaps_zel_read_file_new2, several times, reporting the
// best time. The main case is ten files of 100,000 weights each; a case ten
// times smaller and one with every weight of a file on a single line show
// that the time grows linearly with the size of the files and does not
// depend on the length of the lines.
//
// Usage: read_networks_bench [repetitions]

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fatal.h"
#include "nnutils.h"

namespace {

struct Shape {
  int nin, nhid, nout;
  long long weights() const {
    return static_cast<long long>(nhid) * (nin + 1) + static_cast<long long>(nout) * (nhid + 1);
  }
};

// Writes one weight file of the given shape; `per_line` values per line (0:
// all weights on one line). Returns the size in bytes.
std::uintmax_t write_net(const std::string& path, const Shape& s, int per_line, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-2.0, 2.0);
  std::string text;
  text += "NET: ACDEFGHIKLMNPQRSTVWY OUT: HEL\n";
  char buf[64];
  for (int n : {s.nin, s.nhid, s.nout}) {
    std::snprintf(buf, sizeof buf, "%9d LAYER: 1\n", n);
    text += buf;
  }
  text += "0 NWSIZE 21\n0 :LENPOS 0 :LSIZE 0 :LCOMPO\n21 :NIALPH 441 :INPUT\n";
  text += "1.0 :PFAC 1 :IACT 1 :IPROF\n-1 :IHOLEL -1 :IHOLER\n";
  const long long n = s.weights();
  for (long long i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%.6f", dist(gen));
    text += buf;
    const bool end_of_line = per_line > 0 ? (i + 1) % per_line == 0 : false;
    text += (end_of_line || i + 1 == n) ? '\n' : ' ';
  }
  std::ofstream(path, std::ios::binary) << text;
  return text.size();
}

struct Ensemble {
  std::string label;
  std::vector<std::string> files;
  std::uintmax_t bytes = 0;
  long long weights = 0;
};

Ensemble make_ensemble(const std::filesystem::path& dir, const std::string& label, const Shape& s, int per_line) {
  Ensemble e;
  e.label = label;
  for (int i = 0; i < 10; ++i) {
    const std::string path = (dir / (label + "_" + std::to_string(i) + ".syn")).string();
    e.bytes += write_net(path, s, per_line, 1234u + static_cast<unsigned>(i));
    e.weights += s.weights();
    e.files.push_back(path);
  }
  return e;
}

// Best wall time, in seconds, of reading every file of the ensemble; -1 when
// the weights read do not add up.
double time_ensemble(const Ensemble& e, int reps) {
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    long long got = 0;
    for (const std::string& f : e.files) {
      std::string path = f;
      std::unique_ptr<SYNAPS_ZEL> net = synaps_zel_read_file_new2(path);
      for (const auto& m : net->wmtx) {
        for (const auto& row : m) got += static_cast<long long>(row.size());
      }
    }
    const auto t1 = std::chrono::steady_clock::now();
    if (got != e.weights) {
      std::fprintf(stderr, "%s: read %lld weights, expected %lld\n", e.label.c_str(), got, e.weights);
      return -1.0;
    }
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const long reps_arg = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 5;
  const int reps = static_cast<int>(std::clamp(reps_arg, 1L, 1000L));

  std::string tmpl = (std::filesystem::temp_directory_path() / "respred-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path dir = tmpl;

  // 999-99-10: 99 * 1000 + 10 * 100 = 100,000 weights; 99-90-10: 9,000 + 910 = 9,910.
  const Shape big{999, 99, 10};
  const Shape small{99, 90, 10};
  std::vector<Ensemble> ensembles = {
      make_ensemble(dir, "10x100000_w10", big, 10),
      make_ensemble(dir, "10x9910_w10", small, 10),
      make_ensemble(dir, "10x100000_oneline", big, 0),
  };

  // The reader's progress lines are not part of the measurement.
  std::FILE* devnull = std::fopen("/dev/null", "w");
  std::FILE* saved = out_stream();
  if (devnull != nullptr) out_stream() = devnull;

  std::vector<double> secs;
  int status = 0;
  try {
    for (const Ensemble& e : ensembles) {
      secs.push_back(time_ensemble(e, reps));
      if (secs.back() < 0) status = 1;
    }
  } catch (const ProcessExit& e) {
    out_stream() = saved;
    report_exit(e);
    status = 1;
  }
  out_stream() = saved;
  if (devnull != nullptr) std::fclose(devnull);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  if (status != 0) return status;

  std::printf("%-20s %12s %10s %10s %12s %10s\n", "ensemble", "weights", "MB", "ms", "ns/weight", "MB/s");
  for (std::size_t i = 0; i < ensembles.size(); ++i) {
    const Ensemble& e = ensembles[i];
    const double mb = static_cast<double>(e.bytes) / 1e6;
    std::printf("%-20s %12lld %10.2f %10.2f %12.1f %10.1f\n", e.label.c_str(), e.weights, mb, secs[i] * 1e3,
                secs[i] * 1e9 / static_cast<double>(e.weights), mb / secs[i]);
  }
  std::printf("time ratio 10x100000 / 10x9910: %.2f (size ratio %.2f)\n", secs[0] / secs[1],
              static_cast<double>(ensembles[0].weights) / static_cast<double>(ensembles[1].weights));
  return 0;
}

// Fuzz target: the older weight-file readers, which read their file line by
// line and scan the weights from the stream. The bytes are one file (an
// in-memory file named by its /proc/self/fd path, as the readers take a
// name) read by synaps_zel_read_file_new, synaps_zel_read_file,
// synaps_read_file and, section by section, synaps_read_fp.
//
// Beyond "no crash": every network read is well formed, and the same file
// with Windows line ends reads the same (the same networks, or the same
// refusal with the same message).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "fuzz_common.h"
#include "fuzz_networks.h"
#include "nnutils.h"
#include "strutils.h"

namespace {

// The weights bit for bit (a NaN as any NaN), as text.
void add_weights(std::string& s, const std::vector<RangedMatrix<float>>& wmtx) {
  for (const RangedMatrix<float>& m : wmtx) {
    for (const Ranged<float>& row : m) {
      for (float w : row) s += std::isnan(w) ? std::string(" nan") : cformat(" %a", static_cast<double>(w));
    }
  }
}

std::string describe(const SYNAPS_ZEL& n) {
  fuzz::check_layers_well_formed(n);
  std::string s = cformat("%s|%s|%d %d %d %d %d %d %a %d %d %d %d|", n.alphain.c_str(), n.alphaout.c_str(), n.nwsize,
                          n.lenpos, n.lsize, n.lcompo, n.nialph, n.ninput, static_cast<double>(n.pfac), n.iact, n.iprof,
                          n.iholel, n.iholer);
  for (int k = 0; k < n.nlay; ++k) s += cformat(" %d", n.nper[k]);
  add_weights(s, n.wmtx);
  return s + "\n";
}

std::string describe(const SYNAPS& n) {
  fuzz::check_layers_well_formed(n);
  std::string s = n.header + "|";
  for (int k = 0; k < n.nlay; ++k) s += cformat(" %d", n.nper[k]);
  add_weights(s, n.wmtx);
  return s + "\n";
}

// What every reader makes of the file `path`: its networks, or its refusal.
std::string read_all(const std::string& path) {
  std::string s;
  auto one = [&s](const char* reader, const std::function<void()>& read) {
    s += reader;
    s += ": ";
    try {
      read();
    } catch (const ProcessExit& e) {
      if (e.status != 1) std::abort();
      s += "refused " + e.message;
    }
  };
  one("zel_new", [&] {
    std::string p = path;
    s += describe(*synaps_zel_read_file_new(p));
  });
  one("zel", [&] {
    std::string p = path;
    s += describe(*synaps_zel_read_file(p));
  });
  one("plain", [&] {
    std::string p = path;
    s += describe(*synaps_read_file(p));
  });
  one("sections", [&] {
    std::FILE* fp = std::fopen(path.c_str(), "r");
    if (fp == nullptr) std::abort();
    try {
      for (int i = 0; i < 64; ++i) {
        std::unique_ptr<SYNAPS> net = synaps_read_fp(fp);
        if (!net) break;
        s += describe(*net);
      }
    } catch (...) {
      std::fclose(fp);
      throw;
    }
    std::fclose(fp);
  });
  return s;
}

// These readers allocate a network's matrices from its layer sizes before
// they scan a weight (weights the file lacks stay 0), so a file of a few
// bytes can ask for gigabytes. Such inputs are passed over: every pair of
// successive layer lines of the file, in any section, bounds the weights.
bool asks_too_much(std::string_view bytes) {
  double total = 0;
  double previous = 0;
  for (const std::string& line : fuzz::lines_of(bytes)) {
    if (line.find("LAYER:") == std::string::npos) continue;
    const double n = std::strtod(line.c_str(), nullptr);
    if (!(n < 1e6)) return true;
    total += (previous + 1) * std::max(n, 0.0);
    previous = std::max(n, 0.0);
  }
  return total > 2e5;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemFile file;
  const std::string_view bytes = fuzz::input(data, size);
  set_nn_verbose(1);
  if (asks_too_much(bytes)) return 0;

  const std::string unix_result = read_all(file.hold(bytes));
  if (bytes.find('\r') == std::string_view::npos) {
    const std::string windows_result = read_all(file.hold(fuzz::with_crlf(bytes)));
    FUZZ_CHECK(unix_result == windows_result);
  }
  return 0;
}

// Fuzz target: the weight-file reader. The bytes are read as a line list
// (longlinelist_read_fp on an in-memory stream) and interpreted by
// synaps_zel_parse_lines, as synaps_zel_read_file_new2 does for a file.
//
// Beyond "no crash": a network that is read must be well formed, must read
// back the same when written out again in the canonical layout, and must read
// the same from the file with Windows line ends.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_common.h"
#include "fuzz_networks.h"
#include "lstutils.h"
#include "nnutils.h"
#include "strutils.h"

namespace {

std::unique_ptr<SYNAPS_ZEL> read_network(std::string_view bytes) {
  std::unique_ptr<SYNAPS_ZEL> net;
  fuzz::run([&] {
    fuzz::MemStream in(bytes);
    std::unique_ptr<LONGLINELIST> lines = longlinelist_read_fp(in.get(), "fuzz.syn");
    net = synaps_zel_parse_lines(lines.get(), "fuzz.syn");
  });
  return net;
}

void check_well_formed(const SYNAPS_ZEL& n) {
  fuzz::check_layers_well_formed(n);
  FUZZ_CHECK(n.alphain.size() <= 55 && n.alphaout.size() <= 55);
  FUZZ_CHECK(!n.alphain.empty() && !n.alphaout.empty());
  FUZZ_CHECK(n.all_finite == synaps_zel_all_finite(n));
}

// Same number, or both NaN (a NaN's payload need not survive printing).
bool same_float(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same_network(const SYNAPS_ZEL& a, const SYNAPS_ZEL& b) {
  if (a.alphain != b.alphain || a.alphaout != b.alphaout || a.nlay != b.nlay || a.maxnper != b.maxnper ||
      a.nwsize != b.nwsize || a.lenpos != b.lenpos || a.lsize != b.lsize || a.lcompo != b.lcompo ||
      !same_float(a.pfac, b.pfac) || a.iact != b.iact || a.iprof != b.iprof || a.nialph != b.nialph ||
      a.ninput != b.ninput || a.iholel != b.iholel || a.iholer != b.iholer || a.all_finite != b.all_finite) {
    return false;
  }
  for (int k = 0; k < a.nlay; ++k) {
    if (a.nper[k] != b.nper[k]) return false;
  }
  for (std::size_t k = 0; k < a.wmtx.size(); ++k) {
    for (int j = a.wmtx[k].lo(); j <= a.wmtx[k].hi(); ++j) {
      const Ranged<float>& ra = a.wmtx[k][j];
      const Ranged<float>& rb = b.wmtx[k][j];
      for (int i = ra.lo(); i <= ra.hi(); ++i) {
        if (!same_float(ra[i], rb[i])) return false;
      }
    }
  }
  return true;
}

// The network in the canonical layout: every header line, one matrix row
// per line, every weight printed so that it reads back exactly.
std::string write_network(const SYNAPS_ZEL& n) {
  std::string s = "NET: " + n.alphain + " OUT: " + n.alphaout + "\n";
  for (int k = 0; k < n.nlay; ++k) s += cformat("%9d LAYER: %d\n", n.nper[k], k + 1);
  s += cformat("0 NWSIZE %d\n", n.nwsize);
  s += cformat("%d :LENPOS %d :LSIZE %d :LCOMPO\n", n.lenpos, n.lsize, n.lcompo);
  s += cformat("%d :NIALPH %d :INPUT\n", n.nialph, n.ninput);
  s += cformat("%.9g :PFAC %d :IACT %d :IPROF\n", static_cast<double>(n.pfac), n.iact, n.iprof);
  s += cformat("%d :IHOLEL %d :IHOLER\n", n.iholel, n.iholer);
  for (const RangedMatrix<float>& m : n.wmtx) {
    for (const Ranged<float>& row : m) {
      for (float w : row) s += cformat("%.9g ", static_cast<double>(w));
      s += '\n';
    }
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::input(data, size);

  std::unique_ptr<SYNAPS_ZEL> net = read_network(bytes);
  if (net) {
    check_well_formed(*net);
    std::unique_ptr<SYNAPS_ZEL> again = read_network(write_network(*net));
    FUZZ_CHECK(again && same_network(*net, *again));
  }
  if (bytes.find('\r') == std::string_view::npos) {
    std::unique_ptr<SYNAPS_ZEL> crlf = read_network(fuzz::with_crlf(bytes));
    FUZZ_CHECK(static_cast<bool>(net) == static_cast<bool>(crlf));
    if (net) FUZZ_CHECK(same_network(*net, *crlf));
  }
  return 0;
}

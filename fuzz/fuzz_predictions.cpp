// Fuzz target: the reader of the predictor's output that `eval`, `horiz`,
// `plot` and `report` share (PredictionReader), on one file (an in-memory
// file, by its /proc/self/fd name).
//
// Beyond "no crash":
// - a prediction has a position above 0, at least one mean and a deviation
//   for every mean or none; a new chain begins exactly where the name changes
//   or the position does not grow; the header keeps at most its limit of '#'
//   lines;
// - the predictions written out again, in the predictor's line form (means
//   with all their digits), read back the same;
// - the same file with Windows line ends gives the same predictions, header
//   and alphabet, or the same refusal.
#include <cmath>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "prediction_reader.h"
#include "strutils.h"

namespace {

std::string number(double v) { return std::isnan(v) ? std::string("nan") : cformat("%a", v); }

std::string describe(const Prediction& p) {
  std::string s = cformat("%d %d %s %ld %d %d|", p.label, p.letter, p.name.c_str(), p.pos, p.predicted, p.new_chain);
  for (double m : p.means) s += " " + number(m);
  s += " |";
  for (double d : p.sdevs) s += " " + number(d);
  return s + "\n";
}

// The line the predictor would write for `p`.
std::string write_line(const Prediction& p) {
  std::string s = cformat("%c %c %s %ld", p.label, p.letter, p.name.c_str(), p.pos);
  for (std::size_t i = 0; i < p.means.size(); ++i) {
    s += cformat(" %.17e", p.means[i]);
    if (!p.sdevs.empty()) s += cformat(" Sdev= %.17e", p.sdevs[i]);
  }
  if (p.predicted != 0) s += cformat(" %c", p.predicted);
  return s + "\n";
}

struct Result {
  std::string text;         // what was read, or the refusal
  std::string predictions;  // the predictions alone
  std::string written;      // the predictions in the predictor's form
};

Result read_all(const std::string& path) {
  Result r;
  r.text = fuzz::outcome([&] {
    PredictionReader reader(path);
    Prediction p;
    std::string s;
    std::string last_name;
    long last_pos = 0;
    bool first = true;
    while (reader.next(p)) {
      FUZZ_CHECK(p.pos > 0 && !p.means.empty());
      FUZZ_CHECK(p.sdevs.empty() || p.sdevs.size() == p.means.size());
      FUZZ_CHECK(p.label != '#' && !p.name.empty());
      FUZZ_CHECK(p.new_chain == (first || p.name != last_name || p.pos <= last_pos));
      first = false;
      last_name = p.name;
      last_pos = p.pos;
      s += describe(p);
      r.written += write_line(p);
    }
    FUZZ_CHECK(reader.header().size() <= PredictionReader::kHeaderLines);
    for (const std::string& h : reader.header()) FUZZ_CHECK(!h.empty() && h[0] == '#');
    r.predictions = s;
    s += "alphabet " + reader.alphabet() + "\n";
    for (const std::string& h : reader.header()) s += h + "\n";
    return s;
  });
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemFile file;
  const std::string_view bytes = fuzz::input(data, size);
  if (fuzz::starts_compressed(bytes)) return 0;

  const Result result = read_all(file.hold(bytes));
  // A written file that begins with byte 0x1F (a label of that value) would
  // go to a decompressor: passed over like such an input.
  if (!result.text.starts_with("refused ") && !fuzz::starts_compressed(result.written)) {
    const Result back = read_all(file.hold(result.written));
    FUZZ_CHECK(!back.text.starts_with("refused "));
    FUZZ_CHECK(back.predictions == result.predictions);
  }
  if (bytes.find('\r') == std::string_view::npos) {
    FUZZ_CHECK(read_all(file.hold(fuzz::with_crlf(bytes))).text == result.text);
  }
  return 0;
}

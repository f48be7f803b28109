// Network files: the network record, the weight-file reader and the network
// list reader.

#include "nnutils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <string_view>

#include "fatal.h"
#include "strutils.h"
#include "sysutils.h"

int nn_verbose = 1;

void set_nn_verbose(int verbose) { nn_verbose = verbose; }

std::unique_ptr<SYNAPS_ZEL> synaps_zel_alloc() {
  try {
    return std::make_unique<SYNAPS_ZEL>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace {

constexpr std::size_t kAlphabetMax = STRING_CAP - 1;   // 55 characters
constexpr std::size_t kFilenameMax = FILENAME_CAP - 1;  // 255 characters

// A line as C text: up to its first NUL, if any.
std::string_view text_of(const LONGLINELIST* l) { return std::string_view(l->line.c_str()); }

bool contains(const LONGLINELIST* l, std::string_view keyword) {
  return text_of(l).find(keyword) != std::string_view::npos;
}

// "LAYER:" in columns 11 to 16 (1-based); a shorter line is never a layer line.
bool is_layer_line(const LONGLINELIST* l) {
  const std::string_view t = text_of(l);
  return t.size() >= 16 && t.substr(10, 6) == "LAYER:";
}

// The header patterns. Each is accepted as soon as its numbers are read, so
// the last literal of a pattern may be missing or different.

// "%*i %*s %i"
bool scan_nwsize(const char* p, int& nwsize) {
  int skip = 0;
  std::string word;
  if (!scan_i(p, skip)) return false;
  scan_ws(p);
  if (!scan_s(p, word)) return false;
  scan_ws(p);
  return scan_i(p, nwsize);
}

// "%i :LENPOS %i :LSIZE %i :LCOMPO"
bool scan_lenpos(const char* p, int& lenpos, int& lsize, int& lcompo) {
  return scan_i(p, lenpos) && scan_lit(p, " :LENPOS ") && scan_i(p, lsize) && scan_lit(p, " :LSIZE ") &&
         scan_i(p, lcompo);
}

// "%i :NIALPH %i :INPUT"
bool scan_nialph(const char* p, int& nialph, int& ninput) {
  return scan_i(p, nialph) && scan_lit(p, " :NIALPH ") && scan_i(p, ninput);
}

// "%f :PFAC %i :IACT %i :IPROF"
bool scan_pfac(const char* p, float& pfac, int& iact, int& iprof) {
  return scan_f(p, pfac) && scan_lit(p, " :PFAC ") && scan_i(p, iact) && scan_lit(p, " :IACT ") && scan_i(p, iprof);
}

// "%i :IHOLEL %i :IHOLER"
bool scan_iholel(const char* p, int& iholel, int& iholer) {
  return scan_i(p, iholel) && scan_lit(p, " :IHOLEL ") && scan_i(p, iholer);
}

// The alphabet line: everything up to the first ":" is a label; then
// "%s OUT: %s".
void read_alphabets(SYNAPS_ZEL& net, const LONGLINELIST* first, const std::string& path) {
  const std::string_view line = text_of(first);
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    fatal("Error II reading SYNAPS_ZEL file %s Line %s\n", path.c_str(), first->line.c_str());
  }
  const char* rest = first->line.c_str() + colon + 1;
  const char* p = rest;
  std::string in, out;
  if (!(scan_s(p, in) && scan_lit(p, " OUT: ") && scan_s(p, out))) {
    fatal("Error reading SYNAPS_ZEL file %s Line %s\n", path.c_str(), rest);
  }
  if (in.size() > kAlphabetMax || out.size() > kAlphabetMax) {
    fatal("Error. Alphabet longer than %zu characters in synaps file %s Line %s\n", kAlphabetMax, path.c_str(),
          first->line.c_str());
  }
  net.alphain = std::move(in);
  net.alphaout = std::move(out);
}

// The values of the weight lines as one stream. Lines are split only when
// their values are needed, but a whole matrix's worth is gathered before the
// matrix is allocated.
class WeightStream {
 public:
  explicit WeightStream(const LONGLINELIST* first) : line_(first) {}

  // Gathers at least `need` unread values; false when the lines end first
  // (then every remaining value has been gathered and is available()).
  bool fill(long long need) {
    if (pos_ > 0 && pos_ >= values_.size() / 2) {
      // Drop what was read. Only when it is at least half of the buffer, so
      // that many small matrices on one long line stay linear.
      values_.erase(values_.begin(), values_.begin() + static_cast<std::ptrdiff_t>(pos_));
      pos_ = 0;
    }
    while (available() < need && line_ != nullptr) {
      last_count_ = append_split_values(text_of(line_), values_);
      line_ = line_->next.get();
    }
    return available() >= need;
  }

  long long available() const { return static_cast<long long>(values_.size() - pos_); }

  // Values of the line split last (0 when none was split).
  int last_count() const { return last_count_; }

  // The next n gathered values.
  const float* take(std::size_t n) {
    const float* p = values_.data() + pos_;
    pos_ += n;
    return p;
  }

 private:
  const LONGLINELIST* line_;
  std::vector<float> values_;
  std::size_t pos_ = 0;
  int last_count_ = 0;
};

}  // namespace

std::vector<RangedMatrix<float>> synaps_zel_wmtx_linelist(const SYNAPS_ZEL& net, const LONGLINELIST* first) {
  const int nmat = net.nlay > 1 ? net.nlay - 1 : 0;
  if (net.nlay > 0 && (net.nper.lo() > 0 || net.nper.hi() < net.nlay - 1)) {
    fatal("Error. No layer sizes for %d layers in synaps_zel_wmtx_linelist\n", net.nlay);
  }
  for (int k = 0; k < net.nlay; ++k) {
    if (net.nper[k] < 0) fatal("Error. Negative size %d of layer %d in synaps_zel_wmtx_linelist\n", net.nper[k], k);
  }

  std::vector<RangedMatrix<float>> wmtx;
  try {
    wmtx.reserve(static_cast<std::size_t>(nmat));
  } catch (const std::bad_alloc&) {
    fatal_err("Allocation failure 1 in synaps_zel_wmtx_alloc\n");
  }

  WeightStream stream(first);
  long long count = 0;
  for (int k = 0; k < nmat; ++k) {
    const int from = net.nper[k];  // columns 0..from, the last one the bias
    const int to = net.nper[k + 1];  // rows 0..to-1
    const long long ncol = static_cast<long long>(from) + 1;
    outf("# Weigth matrix %d to %d, allocating %lld x %d matrix\n", k, k + 1, ncol, to);  // sic
    if (!stream.fill(static_cast<long long>(to) * ncol)) {
      fatal("Error. Wrong format of synaps file %lld %d\n", count + stream.available(), stream.last_count());
    }
    RangedMatrix<float> m = fmatrix(0, to - 1, 0, from);
    for (int j = 0; j < to; ++j) {
      const float* v = stream.take(static_cast<std::size_t>(ncol));
      std::copy(v, v + ncol, m[j].data());
    }
    count += static_cast<long long>(to) * ncol;
    wmtx.push_back(std::move(m));
  }
  outf("# synaps_zel_wmtx_linelist Read %lld weights\n", count);
  return wmtx;
}

bool synaps_zel_all_finite(const SYNAPS_ZEL& net) {
  for (const RangedMatrix<float>& m : net.wmtx) {
    for (const Ranged<float>& row : m) {
      for (float w : row) {
        if (!std::isfinite(w)) return false;
      }
    }
  }
  return true;
}

std::unique_ptr<SYNAPS_ZEL> synaps_zel_parse_lines(const LONGLINELIST* lines, const std::string& path) {
  if (lines == nullptr) fatal("Error. cannot read synaps file %s\n", path.c_str());
  std::unique_ptr<SYNAPS_ZEL> net = synaps_zel_alloc();
  if (!net) fatal_err("Cant allocate SYNAPS_ZEL\n");
  SYNAPS_ZEL& z = *net;

  read_alphabets(z, lines, path);
  const LONGLINELIST* cur = lines->next.get();

  // Layer lines: the leading decimal integer of each is a layer size.
  std::vector<int> sizes;
  for (; cur != nullptr && is_layer_line(cur); cur = cur->next.get()) {
    const char* p = cur->line.c_str();
    int n = 0;
    if (!scan_d(p, n)) {
      fatal("Error. Layer line without a leading integer in synaps file %s Line %s\n", path.c_str(),
            cur->line.c_str());
    }
    if (n < 1) {
      fatal("Error. Layer size %d below 1 in synaps file %s Line %s\n", n, path.c_str(), cur->line.c_str());
    }
    sizes.push_back(n);
  }
  if (sizes.size() < 2) {
    fatal("Error. Synaps file %s has only %zu layer line(s), at least 2 needed\n", path.c_str(), sizes.size());
  }
  if (sizes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    fatal("Error. Too many layer lines in synaps file %s\n", path.c_str());
  }
  z.nlay = static_cast<int>(sizes.size());

  // Optional header lines, each looked for once at the current line, in
  // this order.
  if (cur != nullptr && contains(cur, "NWSIZE")) {
    if (!scan_nwsize(cur->line.c_str(), z.nwsize)) fatal("Error. Cannot read NWSIZE from synaps file\n");
    cur = cur->next.get();
  }
  if (cur != nullptr && contains(cur, "LENPOS")) {
    if (!scan_lenpos(cur->line.c_str(), z.lenpos, z.lsize, z.lcompo)) {
      fatal("Error. Wrong format of LENPOS line %s\n", cur->line.c_str());
    }
    cur = cur->next.get();
  } else {
    z.lenpos = z.lsize = z.lcompo = 0;
  }
  if (cur != nullptr && contains(cur, "NIALPH")) {
    if (!scan_nialph(cur->line.c_str(), z.nialph, z.ninput)) {
      fatal("Error. Wrong format of NIALPH line %s\n", cur->line.c_str());
    }
    cur = cur->next.get();
  } else {
    z.nialph = static_cast<int>(z.alphain.size());
  }
  if (cur != nullptr && contains(cur, "PFAC")) {
    if (!scan_pfac(cur->line.c_str(), z.pfac, z.iact, z.iprof)) {
      fatal("Error. Wrong format of PFAC line %s\n", cur->line.c_str());
    }
    cur = cur->next.get();
  } else {
    z.pfac = 1.0f;
    z.iact = 1;
    z.iprof = 1;
  }
  if (cur != nullptr && contains(cur, "IHOLEL")) {
    if (!scan_iholel(cur->line.c_str(), z.iholel, z.iholer)) {
      fatal("Error. Wrong format of IHOLEL line %s\n", cur->line.c_str());
    }
    cur = cur->next.get();
  } else {
    z.iholel = -1;
    z.iholer = -1;
  }

  z.nper = ivector(0, z.nlay - 1);
  for (int k = 0; k < z.nlay; ++k) z.nper[k] = sizes[static_cast<std::size_t>(k)];
  z.maxnper = std::max(0, *std::max_element(sizes.begin(), sizes.end()));

  z.wmtx = synaps_zel_wmtx_linelist(z, cur);
  z.all_finite = synaps_zel_all_finite(z);
  return net;
}

std::unique_ptr<SYNAPS_ZEL> synaps_zel_read_file_new2(std::string& path) {
  expand_filename(path);
  outf("# SYNAPS_ZEL_Read_FILE (%s)\n", path.c_str());
  std::unique_ptr<LONGLINELIST> lines = longlinelist_read(path);
  std::unique_ptr<SYNAPS_ZEL> net = synaps_zel_parse_lines(lines.get(), path);
  longlinelist_free(lines);
  return net;
}

bool synaps_zel_list_entry(const std::string& line, const std::string& listname, std::string& name,
                           float& weight) {
  if (line.size() <= 1 || line[0] == '#') return false;
  // "%s %f\n"
  const char* p = line.c_str();
  if (!scan_s(p, name)) fatal_err("SYNAPS_ZEL FORMAT\nWGTFILE\n%s", line.c_str());
  scan_ws(p);
  float w = 1.0f;
  weight = scan_f(p, w) ? w : 1.0f;
  if (name.size() > kFilenameMax) {
    fatal("Error. Name of weight file longer than %zu characters in list file %s: %s\n", kFilenameMax,
          listname.c_str(), name.c_str());
  }
  const std::string expanded = xenvfile(name);
  if (expanded.size() > kFilenameMax) {
    fatal("Error. Expanded name of weight file longer than %zu characters in list file %s: %s\n", kFilenameMax,
          listname.c_str(), expanded.c_str());
  }
  return true;
}

namespace {

struct FileCloser {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};

}  // namespace

std::unique_ptr<SYNAPS_ZEL> synaps_zel_read_new(std::string& path) {
  expand_filename(path);
  // A plain file: never decompressed, and "--" is no standard input here.
  std::unique_ptr<std::FILE, FileCloser> fp(std::fopen(path.c_str(), "r"));
  if (!fp) fatal_err("Cannot read from %s\n", path.c_str());

  std::unique_ptr<SYNAPS_ZEL> head;
  SYNAPS_ZEL* tail = nullptr;
  int count = 0;
  std::string line, name;
  float weight = 1.0f;
  while (read_line(fp.get(), line)) {
    if (!synaps_zel_list_entry(line, path, name, weight)) continue;
    std::unique_ptr<SYNAPS_ZEL> net = synaps_zel_read_file_new2(name);
    net->filename = name;
    net->weight = weight;
    SYNAPS_ZEL* added = net.get();
    if (tail != nullptr) {
      tail->next = std::move(net);
    } else {
      head = std::move(net);
    }
    tail = added;
    ++count;
  }
  fp.reset();
  outf("# Read %i Zel synaps files from %s\n", count, path.c_str());
  return head;
}

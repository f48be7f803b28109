// Network files: the network record, the weight-file reader and the network
// list reader; the older readers of the same file family; the plain network
// record and its readers.

#include "nnutils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "alloc.h"
#include "fatal.h"
#include "scan.h"
#include "streams.h"
#include "readerr.h"
#include "strutils.h"
#include "sysutils.h"

int nn_verbose = 1;

void set_nn_verbose(int verbose) { nn_verbose = verbose; }

std::unique_ptr<SYNAPS_ZEL> synaps_zel_alloc() {
  return allocate_or_null([] { return std::make_unique<SYNAPS_ZEL>(); });
}

namespace {

constexpr std::size_t kAlphabetMax = STRING_CAP - 1;    // 55 characters
constexpr std::size_t kFilenameMax = FILENAME_CAP - 1;  // 255 characters

// A line as C text: up to its first NUL, if any.
std::string_view text_of(const std::string& line) { return std::string_view(line.c_str()); }
std::string_view text_of(const LONGLINELIST* l) { return text_of(l->line); }

// A line without its newline, for messages that add their own.
std::string chomp(const std::string& line) {
  std::string_view t = text_of(line);
  if (!t.empty() && t.back() == '\n') t.remove_suffix(1);
  return std::string(t);
}

bool contains(const std::string& line, std::string_view keyword) {
  return text_of(line).find(keyword) != std::string_view::npos;
}
bool contains(const LONGLINELIST* l, std::string_view keyword) { return contains(l->line, keyword); }

// "LAYER:" in columns 11 to 16 (1-based); a shorter line is never a layer line.
bool is_layer_line(const std::string& line) {
  const std::string_view t = text_of(line);
  return t.size() >= 16 && t.substr(10, 6) == "LAYER:";
}
bool is_layer_line(const LONGLINELIST* l) { return is_layer_line(l->line); }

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

// The header lines, scanned or refused with their messages.
void read_nwsize_line(SYNAPS_ZEL& z, const std::string& line) {
  if (!scan_nwsize(line.c_str(), z.nwsize)) fatal("Error. Cannot read NWSIZE from synaps file\n");
}
void read_lenpos_line(SYNAPS_ZEL& z, const std::string& line) {
  if (!scan_lenpos(line.c_str(), z.lenpos, z.lsize, z.lcompo)) {
    fatal("Error. Wrong format of LENPOS line %s\n", line.c_str());
  }
}
void read_pfac_line(SYNAPS_ZEL& z, const std::string& line) {
  if (!scan_pfac(line.c_str(), z.pfac, z.iact, z.iprof)) fatal("Error. Wrong format of PFAC line %s\n", line.c_str());
}

// The alphabet line: everything up to the first ":" is a label; then
// "%s OUT: %s". Messages show the line as read.
void read_alphabets(SYNAPS_ZEL& net, const std::string& first, const std::string& path) {
  const std::string_view line = text_of(first);
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    fatal("Error II reading SYNAPS_ZEL file %s Line %s\n", path.c_str(), first.c_str());
  }
  const char* rest = first.c_str() + colon + 1;
  const char* p = rest;
  std::string in, out;
  if (!(scan_s(p, in) && scan_lit(p, " OUT: ") && scan_s(p, out))) {
    fatal("Error reading SYNAPS_ZEL file %s Line %s\n", path.c_str(), rest);
  }
  if (in.size() > kAlphabetMax || out.size() > kAlphabetMax) {
    fatal("Error. Alphabet longer than %zu characters in synaps file %s Line %s\n", kAlphabetMax, path.c_str(),
          chomp(first).c_str());
  }
  net.alphain = std::move(in);
  net.alphaout = std::move(out);
}

// The neuron count of a layer line: its leading decimal integer, at least 1.
int layer_size(const std::string& line, const std::string& path) {
  const char* p = line.c_str();
  int n = 0;
  if (!scan_d(p, n)) {
    fatal("Error. Layer line without a leading integer in synaps file %s Line %s\n", path.c_str(), chomp(line).c_str());
  }
  if (n < 1) fatal("Error. Layer size %d below 1 in synaps file %s Line %s\n", n, path.c_str(), chomp(line).c_str());
  return n;
}

// A network needs an input and an output layer.
void check_layer_count(const std::vector<int>& sizes, const std::string& path) {
  if (sizes.size() < 2) {
    fatal("Error. Synaps file %s has only %zu layer line(s), at least 2 needed\n", path.c_str(), sizes.size());
  }
  if (sizes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    fatal("Error. Too many layer lines in synaps file %s\n", path.c_str());
  }
}

// nlay, nper and maxnper from checked layer sizes.
template <class Net>
void set_layers(Net& net, const std::vector<int>& sizes) {
  net.nlay = static_cast<int>(sizes.size());
  net.nper = ivector(0, net.nlay - 1);
  for (int k = 0; k < net.nlay; ++k) net.nper[k] = sizes[static_cast<std::size_t>(k)];
  net.maxnper = std::max(0, *std::max_element(sizes.begin(), sizes.end()));
}

// A weight-section reader needs a layer-size table that covers every layer,
// without negative sizes; `who` names the reader in the message.
void check_layer_table(int nlay, const Ranged<int>& nper, const char* who) {
  if (nlay > 0 && (nper.lo() > 0 || nper.hi() < nlay - 1)) {
    fatal("Error. No layer sizes for %d layers in %s\n", nlay, who);
  }
  for (int k = 0; k < nlay; ++k) {
    if (nper[k] < 0) fatal("Error. Negative size %d of layer %d in %s\n", nper[k], k, who);
  }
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

std::vector<RangedMatrix<float>> synaps_zel_wmtx_linelist(const SYNAPS_ZEL& net, const LONGLINELIST* first,
                                                          MessageSink& msg) {
  const int nmat = net.nlay > 1 ? net.nlay - 1 : 0;
  check_layer_table(net.nlay, net.nper, "synaps_zel_wmtx_linelist");

  std::vector<RangedMatrix<float>> wmtx;
  allocate([&] { wmtx.reserve(static_cast<std::size_t>(nmat)); }, "Allocation failure 1 in synaps_zel_wmtx_alloc\n",
           Channel::err);

  WeightStream stream(first);
  long long count = 0;
  for (int k = 0; k < nmat; ++k) {
    const int from = net.nper[k];    // columns 0..from, the last one the bias
    const int to = net.nper[k + 1];  // rows 0..to-1
    const long long ncol = static_cast<long long>(from) + 1;
    msg.print("# Weigth matrix %d to %d, allocating %lld x %d matrix\n", k, k + 1, ncol, to);  // sic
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
  msg.print("# synaps_zel_wmtx_linelist Read %lld weights\n", count);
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

std::unique_ptr<SYNAPS_ZEL> synaps_zel_parse_lines(const LONGLINELIST* lines, const std::string& path,
                                                   MessageSink& msg) {
  // Windows line ends: the carriage return that ends a line is no text (it
  // would read as one more weight of 0), and a line of nothing else is an
  // empty line, dropped like the others. Such a file is read from a copy.
  std::unique_ptr<LONGLINELIST> unix_lines;
  LONGLINELIST* unix_tail = nullptr;
  bool crlf = false;
  for (const LONGLINELIST* l = lines; l != nullptr && !crlf; l = l->next.get()) crlf = l->line.ends_with('\r');
  for (const LONGLINELIST* l = crlf ? lines : nullptr; l != nullptr; l = l->next.get()) {
    const std::size_t len = l->line.size() - (l->line.ends_with('\r') ? 1 : 0);
    if (len == 0) continue;
    auto node = std::make_unique<LONGLINELIST>();
    node->line.assign(l->line, 0, len);
    chain_append(unix_lines, unix_tail, std::move(node));
  }
  if (crlf) lines = unix_lines.get();
  if (lines == nullptr) fatal("Error. cannot read synaps file %s\n", path.c_str());
  std::unique_ptr<SYNAPS_ZEL> net = synaps_zel_alloc();
  if (!net) alloc_failed_message("Cant allocate SYNAPS_ZEL\n", Channel::err);
  SYNAPS_ZEL& z = *net;

  read_alphabets(z, lines->line, path);
  const LONGLINELIST* cur = lines->next.get();

  // Layer lines: the leading decimal integer of each is a layer size.
  std::vector<int> sizes;
  for (; cur != nullptr && is_layer_line(cur); cur = cur->next.get()) sizes.push_back(layer_size(cur->line, path));
  check_layer_count(sizes, path);

  // Optional header lines, each looked for once at the current line, in
  // this order.
  if (cur != nullptr && contains(cur, "NWSIZE")) {
    read_nwsize_line(z, cur->line);
    cur = cur->next.get();
  }
  if (cur != nullptr && contains(cur, "LENPOS")) {
    read_lenpos_line(z, cur->line);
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
    read_pfac_line(z, cur->line);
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

  set_layers(z, sizes);
  z.wmtx = synaps_zel_wmtx_linelist(z, cur, msg);
  z.all_finite = synaps_zel_all_finite(z);
  return net;
}

std::unique_ptr<SYNAPS_ZEL> synaps_zel_read_file_new2(std::string& path, MessageSink& msg) {
  expand_filename(path);
  msg.print("# SYNAPS_ZEL_Read_FILE (%s)\n", path.c_str());
  std::unique_ptr<LONGLINELIST> lines = longlinelist_read(path, msg);
  std::unique_ptr<SYNAPS_ZEL> net = synaps_zel_parse_lines(lines.get(), path, msg);
  longlinelist_free(lines);
  return net;
}

namespace {

// The first word of a list line; false for a line to skip (first character
// "#", or at most one character). A line of white space only ends the process
// with the list format message of `format` ("SYNAPS_ZEL", "SYNAPS").
bool list_line_name(const std::string& line, const char* format, std::string& name, const char*& rest) {
  if (line.size() <= 1 || line[0] == '#') return false;
  rest = line.c_str();
  if (!scan_s(rest, name)) fatal_err("%s FORMAT\nWGTFILE\n%s", format, line.c_str());
  return true;
}

// A listed name must fit the file-name field before and after expansion.
void check_list_name(const std::string& name, const std::string& listname) {
  if (name.size() > kFilenameMax) {
    fatal("Error. Name of weight file longer than %zu characters in list file %s: %s\n", kFilenameMax, listname.c_str(),
          name.c_str());
  }
  const std::string expanded = xenvfile(name);
  if (expanded.size() > kFilenameMax) {
    fatal("Error. Expanded name of weight file longer than %zu characters in list file %s: %s\n", kFilenameMax,
          listname.c_str(), expanded.c_str());
  }
}

struct FileCloser {
  void operator()(std::FILE* fp) const {
    stream_name_forget(fp);
    std::fclose(fp);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Reads a list file (a plain file: never decompressed, and "--" is no
// standard input here) line by line; `entry` turns a line into a network, or
// null for a line to skip. Returns the chain in list order; the list is
// closed on return.
template <class Net, class Entry>
std::unique_ptr<Net> read_net_list(const std::string& path, int& count, Entry entry) {
  FilePtr fp(std::fopen(path.c_str(), "r"));
  if (!fp) fatal_err("Cannot read from %s\n", path.c_str());
  stream_name_set(fp.get(), path);
  std::unique_ptr<Net> head;
  Net* tail = nullptr;
  count = 0;
  std::string line;
  while (read_line(fp.get(), line)) {
    std::unique_ptr<Net> net = entry(line);
    if (!net) continue;
    chain_append(head, tail, std::move(net));
    ++count;
  }
  return head;
}

// A line as the older readers take it: a Windows line end counts as a Unix
// one, its carriage return being no text ("abc\r\n" reads as "abc\n", a
// last "abc\r" as "abc", "\r\n" as an empty line).
std::string& without_cr(std::string& line) {
  if (line.ends_with("\r\n")) {
    line.erase(line.size() - 2, 1);
  } else if (line.ends_with('\r')) {
    line.pop_back();
  }
  return line;
}

// read_line for the older readers: the line without the carriage return of
// its Windows line end.
bool read_older_line(std::FILE* fp, std::string& line) {
  if (!read_line(fp, line)) return false;
  without_cr(line);
  return true;
}

// Opens a weight file of the older or plain forms: a plain file.
FilePtr open_syn_file(const std::string& path) {
  FilePtr fp(std::fopen(path.c_str(), "r"));
  if (!fp) fatal_err("Unable to read SYN file %s\n", path.c_str());
  stream_name_set(fp.get(), path);
  return fp;
}

}  // namespace

bool synaps_zel_list_entry(const std::string& line, const std::string& listname, std::string& name, float& weight) {
  // "%s %f\n"
  const char* p = nullptr;
  if (!list_line_name(line, "SYNAPS_ZEL", name, p)) return false;
  scan_ws(p);
  float w = 1.0f;
  weight = scan_f(p, w) ? w : 1.0f;
  check_list_name(name, listname);
  return true;
}

std::unique_ptr<SYNAPS_ZEL> synaps_zel_read_new(std::string& path, MessageSink& msg) {
  expand_filename(path);
  int count = 0;
  std::unique_ptr<SYNAPS_ZEL> head = read_net_list<SYNAPS_ZEL>(
      path, count, [&path, &msg](const std::string& line) -> std::unique_ptr<SYNAPS_ZEL> {
        std::string name;
        float weight = 1.0f;
        if (!synaps_zel_list_entry(line, path, name, weight)) return nullptr;
        std::unique_ptr<SYNAPS_ZEL> net = synaps_zel_read_file_new2(name, msg);
        net->filename = name;
        net->weight = weight;
        return net;
      });
  msg.print("# Read %i Zel synaps files from %s\n", count, path.c_str());
  return head;
}

// ---------------------------------------------------------------------------
// Weight sections scanned from a stream

namespace {

bool is_c_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_c_digit(int c) { return c >= '0' && c <= '9'; }
bool is_c_xdigit(int c) { return is_c_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int c_lower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

enum class FieldScan { value, no_number, end_of_input };

// One "%<width>f" conversion on a stream, as the C library's scanf performs
// it: white space is skipped; then at most `width` characters are taken as
// long as they can continue a number (sign, digits, one point, an exponent
// with its sign; "0x" hexadecimal; "nan", "inf", "infinity"), and only the
// character that ends the number goes back to the stream. The value is the
// longest number at the start of the characters taken.
FieldScan scan_float_field(std::FILE* fp, int width, float& v) {
  int c = read_char(fp);
  while (c != EOF && is_c_space(c)) c = read_char(fp);
  if (c == EOF) return FieldScan::end_of_input;
  int left = width - 1;  // characters that may still be taken
  auto next = [&]() {
    if (left == 0) return false;
    c = read_char(fp);
    if (c == EOF) return false;
    --left;
    return true;
  };
  auto convert = [&](const std::string& text) {
    char* end = nullptr;
    const float x = std::strtof(text.c_str(), &end);
    if (end == text.c_str()) return FieldScan::no_number;
    v = x;
    return FieldScan::value;
  };
  // The rest of a word such as "nan": a character that does not match is
  // taken all the same.
  std::string buf;
  // A Windows line end taken so is taken whole, as "\n" would be.
  auto word_rest = [&](const char* rest) {
    for (const char* q = rest; *q != '\0'; ++q) {
      if (!next()) return false;
      if (c_lower(c) != *q) {
        if (c == '\r') {
          const int after = read_char(fp);
          if (after != '\n' && after != EOF) std::ungetc(after, fp);
        }
        return false;
      }
      buf += static_cast<char>(c);
    }
    return true;
  };

  if (c == '+' || c == '-') {
    buf += static_cast<char>(c);
    if (!next()) return FieldScan::no_number;
  }
  if (c_lower(c) == 'n') {
    buf += static_cast<char>(c);
    return word_rest("an") ? convert(buf) : FieldScan::no_number;
  }
  if (c_lower(c) == 'i') {
    buf += static_cast<char>(c);
    if (!word_rest("nf")) return FieldScan::no_number;
    if (next()) {
      if (c_lower(c) != 'i') {
        std::ungetc(c, fp);
      } else {
        buf += static_cast<char>(c);
        if (!word_rest("nity")) return FieldScan::no_number;
      }
    }
    return convert(buf);
  }

  const std::size_t sign = buf.size();  // 1 after a sign
  bool hex = false;
  bool got_digit = false;
  bool got_dot = false;
  bool got_e = false;
  char exp_char = 'e';
  if (left != 0 && c == '0') {
    buf += '0';
    next();  // c is EOF at the end of the input
    if (left != 0 && c != EOF && c_lower(c) == 'x') {
      buf += static_cast<char>(c);
      hex = true;
      exp_char = 'p';
      next();
    } else {
      got_digit = true;
    }
  }
  for (;;) {
    if (c == EOF) break;
    if (is_c_digit(c) || (hex && !got_e && is_c_xdigit(c))) {
      buf += static_cast<char>(c);
      got_digit = true;
    } else if (got_e && buf.back() == exp_char && (c == '-' || c == '+')) {
      buf += static_cast<char>(c);
    } else if (got_digit && !got_e && c_lower(c) == exp_char) {
      buf += exp_char;
      got_e = got_dot = true;
    } else if (!got_dot && c == '.') {
      buf += '.';
      got_dot = true;
    } else {
      std::ungetc(c, fp);
      break;
    }
    if (!next()) break;
  }
  // A sign alone, or "0x" without a digit, is no number.
  if (buf.size() == sign || (hex && buf.size() == sign + 2)) return FieldScan::no_number;
  return convert(buf);
}

// The weight section of a network with `nlay` layers of `nper` neurons,
// scanned from `fp`. `who` names the reader in its lines and messages.
std::vector<RangedMatrix<float>> scan_weight_section(int nlay, const Ranged<int>& nper, std::FILE* fp, bool verbose,
                                                     const char* who, const char* alloc_name, MessageSink& msg) {
  const int nmat = nlay > 1 ? nlay - 1 : 0;
  check_layer_table(nlay, nper, who);
  std::vector<RangedMatrix<float>> wmtx;
  allocate([&] { wmtx.reserve(static_cast<std::size_t>(nmat)); },
           [alloc_name] { return cformat("Allocation failure 1 in %s\n", alloc_name); }, Channel::err);

  // Once a scan fails, every later one fails too: the weights stay 0.
  bool failed = fp == nullptr;
  long long count = 0;
  for (int k = 0; k < nmat; ++k) {
    const int from = nper[k];    // columns 0..from, the last one the bias
    const int to = nper[k + 1];  // rows 0..to-1
    const long long ncol = static_cast<long long>(from) + 1;
    if (verbose) msg.print("# Weigth matrix %d to %d, allocating %lld x %d matrix\n", k, k + 1, ncol, to);  // sic
    RangedMatrix<float> m = fmatrix(0, to - 1, 0, from);
    for (int j = 0; j < to; ++j) {
      for (long long i = 0; i < ncol && !failed; ++i) {
        failed = scan_float_field(fp, 13, m[j][static_cast<int>(i)]) != FieldScan::value;
      }
    }
    count += static_cast<long long>(to) * ncol;
    wmtx.push_back(std::move(m));
  }
  if (verbose) msg.print("# %s Read %lld weights\n", who, count);
  return wmtx;
}

}  // namespace

std::vector<RangedMatrix<float>> synaps_zel_wmtx_fp(const SYNAPS_ZEL& net, std::FILE* fp, MessageSink& msg) {
  return scan_weight_section(net.nlay, net.nper, fp, true, "synaps_zel_wmtx_fp", "synaps_zel_wmtx_alloc", msg);
}

std::vector<RangedMatrix<float>> synaps_wmtx_fp(const SYNAPS& net, std::FILE* fp, MessageSink& msg) {
  return scan_weight_section(net.nlay, net.nper, fp, nn_verbose != 0, "synaps_wmtx_fp", "synaps_wmtx_alloc", msg);
}

// ---------------------------------------------------------------------------
// Older weight-file readers

namespace {

// Reads a weight file line by line: the alphabet line, the layer lines, the
// NWSIZE place; with `lenpos_pfac` also the LENPOS line, the NIALPH place and
// the PFAC line; then the scanned weights.
std::unique_ptr<SYNAPS_ZEL> read_zel_stream(std::string& path, bool lenpos_pfac, MessageSink& msg) {
  expand_filename(path);
  msg.print("# SYNAPS_ZEL_Read_FILE (%s)\n", path.c_str());
  FilePtr fp = open_syn_file(path);
  std::unique_ptr<SYNAPS_ZEL> net = synaps_zel_alloc();
  if (!net) alloc_failed_message("Cant allocate SYNAPS_ZEL\n", Channel::err);
  SYNAPS_ZEL& z = *net;

  std::string line;
  if (!read_older_line(fp.get(), line)) fatal("Error reading SYNAPS_ZEL file %s Line %s\n", path.c_str(), "");
  read_alphabets(z, line, path);

  // Layer lines. The first other line is the NWSIZE place; at the end of the
  // file the place is the last line read.
  std::vector<int> sizes;
  for (std::string next_line; read_older_line(fp.get(), next_line);) {
    line.swap(next_line);
    if (!is_layer_line(line)) break;
    sizes.push_back(layer_size(line, path));
  }
  check_layer_count(sizes, path);
  if (contains(line, "NWSIZE")) read_nwsize_line(z, line);

  if (lenpos_pfac) {
    if (!read_older_line(fp.get(), line) || !contains(line, "LENPOS")) {
      fatal("Error. Cannot read LENPOS from synaps file\n");
    }
    read_lenpos_line(z, line);
    if (!read_older_line(fp.get(), line)) fatal("Error. Cannot read NIALPH from synaps file\n");
    if (!read_older_line(fp.get(), line) || !contains(line, "PFAC")) {
      fatal("Error. Cannot read PFAC from synaps file\n");
    }
    read_pfac_line(z, line);
  }

  set_layers(z, sizes);
  z.wmtx = synaps_zel_wmtx_fp(z, fp.get(), msg);
  z.all_finite = synaps_zel_all_finite(z);
  return net;
}

}  // namespace

std::unique_ptr<SYNAPS_ZEL> synaps_zel_read_file_new(std::string& path, MessageSink& msg) {
  return read_zel_stream(path, true, msg);
}

std::unique_ptr<SYNAPS_ZEL> synaps_zel_read_file(std::string& path, MessageSink& msg) {
  return read_zel_stream(path, false, msg);
}

std::unique_ptr<SYNAPS_ZEL> synaps_zel_read(const std::string& path, MessageSink& msg) {
  int count = 0;
  std::unique_ptr<SYNAPS_ZEL> head = read_net_list<SYNAPS_ZEL>(
      path, count, [&path, &msg](std::string line) -> std::unique_ptr<SYNAPS_ZEL> {
        // "%s\n": the first word; anything after it is ignored.
        std::string name;
        const char* rest = nullptr;
        if (!list_line_name(without_cr(line), "SYNAPS_ZEL", name, rest)) return nullptr;
        check_list_name(name, path);
        std::unique_ptr<SYNAPS_ZEL> net = synaps_zel_read_file(name, msg);
        net->filename = name;
        return net;
      });
  msg.print("# Read %i Zel synaps files from %s\n", count, path.c_str());
  return head;
}

// ---------------------------------------------------------------------------
// Plain networks

std::unique_ptr<SYNAPS> synaps_alloc() {
  return allocate_or_null([] { return std::make_unique<SYNAPS>(); });
}

namespace {

std::unique_ptr<SYNAPS> new_synaps() {
  std::unique_ptr<SYNAPS> net = synaps_alloc();
  if (!net) alloc_failed_message("Cant allocate SYNAPS\n", Channel::err);
  return net;
}

// The layer lines, the line after them and the weights of a plain network.
// `line` holds the line read last (`have`: there was one). Reads the layer
// lines from it on; the first other line is used up, as is the end of the
// input. `path` names the file in messages.
void read_plain_body(SYNAPS& net, std::FILE* fp, std::string& line, bool have, const std::string& path,
                     MessageSink& msg) {
  std::vector<int> sizes;
  while (have && is_layer_line(line)) {
    sizes.push_back(layer_size(line, path));
    have = read_older_line(fp, line);
  }
  check_layer_count(sizes, path);
  set_layers(net, sizes);
  net.wmtx = synaps_wmtx_fp(net, fp, msg);
}

// The next section of a multi-network file; null when no layer line follows.
std::unique_ptr<SYNAPS> read_plain_section(std::FILE* fp, const std::string& path, MessageSink& msg) {
  msg.write("# SYNAPS_Read_fp\n");
  if (fp == nullptr) {
    msg.write("SYNAPS_Read_FILE_fp. fp == NULL\n");
    return nullptr;
  }
  std::unique_ptr<SYNAPS> net = new_synaps();
  std::string line;
  for (;;) {
    if (!read_older_line(fp, line)) return nullptr;
    if (is_layer_line(line)) break;
    net->header = line;
  }
  read_plain_body(*net, fp, line, true, path, msg);
  return net;
}

}  // namespace

std::unique_ptr<SYNAPS> synaps_read_file(std::string& path, MessageSink& msg) {
  if (nn_verbose) msg.print("# SYNAPS_Read_FILE (%s)\n", path.c_str());
  expand_filename(path);
  FilePtr fp = open_syn_file(path);
  std::unique_ptr<SYNAPS> net = new_synaps();
  if (!read_older_line(fp.get(), net->header)) fatal("Error. Synaps file %s is empty\n", path.c_str());
  std::string line;
  const bool have = read_older_line(fp.get(), line);
  read_plain_body(*net, fp.get(), line, have, path, msg);
  return net;
}

std::unique_ptr<SYNAPS> synaps_read_fp(std::FILE* fp, MessageSink& msg) {
  return read_plain_section(fp, "(open stream)", msg);
}

std::unique_ptr<SYNAPS> synaps_read_nfile(std::string& path, int* count, MessageSink& msg) {
  msg.print("# SYNAPS_Read_FILE (%s)\n", path.c_str());
  expand_filename(path);
  FilePtr fp = open_syn_file(path);
  std::unique_ptr<SYNAPS> head;
  SYNAPS* tail = nullptr;
  int n = 0;
  while (std::unique_ptr<SYNAPS> net = read_plain_section(fp.get(), path, msg)) {
    net->filename = path;
    chain_append(head, tail, std::move(net));
    ++n;
  }
  fp.reset();
  if (count != nullptr) *count = n;
  msg.print("# Read %i synaps files from %s\n", n, path.c_str());
  return head;
}

namespace {

std::unique_ptr<SYNAPS> read_plain_list(const std::string& path, const std::string& prefix, bool report,
                                        MessageSink& msg) {
  int count = 0;
  std::unique_ptr<SYNAPS> head = read_net_list<SYNAPS>(path, count, [&](std::string line) -> std::unique_ptr<SYNAPS> {
    // "%s\n": the first word; anything after it is ignored.
    std::string name;
    const char* rest = nullptr;
    if (!list_line_name(without_cr(line), "SYNAPS", name, rest)) return nullptr;
    if (!prefix.empty()) name = prefix + "/" + name;
    check_list_name(name, path);
    std::unique_ptr<SYNAPS> net = synaps_read_file(name, msg);
    net->filename = name;
    return net;
  });
  if (report) msg.print("# Read %i synaps files from %s\n", count, path.c_str());
  return head;
}

}  // namespace

std::unique_ptr<SYNAPS> synaps_read(const std::string& path, MessageSink& msg) {
  return read_plain_list(path, "", nn_verbose != 0, msg);
}

std::unique_ptr<SYNAPS> synaps_read_pfix(const std::string& path, const std::string& prefix, MessageSink& msg) {
  return read_plain_list(path, prefix, true, msg);
}

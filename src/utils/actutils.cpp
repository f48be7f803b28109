// Residue records, the block reader, the working-list operations and the
// window encoder.

#include "actutils.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "alloc.h"
#include "fatal.h"
#include "scan.h"
#include "streams.h"
#include "strutils.h"

int act_verbose = 1;

void set_act_verbose(int verbose) { act_verbose = verbose; }

namespace {

// Records released by actlist_free, kept with their storage for the next
// sequence: reading a sequence then allocates nothing once the records of
// the longest one so far exist. Holds at most what was once in use at the
// same time. One store per thread: a thread takes back what it frees, in
// the order it freed them.
thread_local std::unique_ptr<ACTLIST> spare_records;

// Lists released by actlist_pass_on, for any thread: a thread whose own
// spares have run out takes a whole list at once.
class PassedOn {
 public:
  void put(std::unique_ptr<ACTLIST>& list) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    try {
      lists_.push_back(std::move(list));
    } catch (...) {  // no room to keep it: released as it stands
      list.reset();
    }
  }
  std::unique_ptr<ACTLIST> take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (lists_.empty()) return nullptr;
    std::unique_ptr<ACTLIST> list = std::move(lists_.back());
    lists_.pop_back();
    return list;
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<ACTLIST>> lists_;
};

PassedOn& passed_on() {
  static PassedOn lists;
  return lists;
}

// A fresh record (label '?', letter '?', name "UNDEF", pos -1, no values).
std::unique_ptr<ACTLIST> new_actlist() {
  if (!spare_records) spare_records = passed_on().take();
  if (spare_records) {
    std::unique_ptr<ACTLIST> rec = std::move(spare_records);
    spare_records = std::move(rec->next);
    rec->label = '?';
    rec->letter = '?';
    rec->name = "UNDEF";
    rec->pos = -1;
    rec->act.reset(0, 0);
    rec->na = -99;
    return rec;
  }
  return allocate([] { return std::make_unique<ACTLIST>(); }, "Error. Cannot allocate actlist. Exit\n");
}

// Values 0..na-1: the first n of `from`, zeros after them.
void set_values(ACTLIST* rec, int na, const float* from, std::size_t n) {
  rec->act.reset(0, static_cast<std::size_t>(na));
  std::copy_n(from, std::min(n, static_cast<std::size_t>(na)), rec->act.begin());
}

// White space as the C library's isspace knows it in the "C" locale.
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The parts of one record line, read with the pattern "%c %c %s %i %[^\n]".
struct LineParts {
  char label = '?';
  char letter = '?';
  std::string_view name;  // views the line (or the scratch copy it was parsed from)
  int pos = -1;
  std::string_view values;  // the fifth part, trailing white space removed
};

// Returns the number of parts converted, as sscanf would on the line's text
// with a NUL after it: 5 with values, 4 without, fewer for a line that is
// not a record line. `line` holds no NUL and needs none after it (it may
// view a stream's buffer); the parts view the line, or `scratch` when a
// position needs the general integer conversion, which reads a terminated
// copy of the line kept there. `one_line`: a newline can only be the
// line's last character (a line as a reader gives it).
int parse_record_line(std::string_view line, std::string& scratch, LineParts& parts, bool one_line = false) {
  const char* p = line.data();
  const char* end = p + line.size();
  auto white = [&] {
    while (p != end && is_white(*p)) ++p;
  };
  if (p == end) return 0;
  parts.label = *p++;  // the very first character, whatever it is
  white();
  if (p == end) return 1;
  parts.letter = *p++;
  white();
  if (p == end) return 2;
  const char* word = p;
  while (p != end && !is_white(*p)) ++p;
  parts.name = std::string_view(word, static_cast<std::size_t>(p - word));
  white();
  // The usual position, 1 to 18 decimal digits without a sign or a leading
  // 0, is read here; anything else goes to %i's own conversion.
  const char* digits = p;
  long long x = 0;
  if (p != end && static_cast<unsigned>(*p - '1') < 9u) {
    for (int n = 0; n < 18 && p != end && static_cast<unsigned>(*p - '0') < 10u; ++n, ++p) x = x * 10 + (*p - '0');
  }
  if (p != digits && (p == end || static_cast<unsigned>(*p - '0') >= 10u)) {
    parts.pos = static_cast<int>(x);  // modular narrowing, as scanf stores a long into an int
  } else {
    const std::size_t name_at = static_cast<std::size_t>(parts.name.data() - line.data());
    const std::size_t at = static_cast<std::size_t>(digits - line.data());
    scratch.assign(line);
    line = scratch;
    end = line.data() + line.size();
    parts.name = line.substr(name_at, parts.name.size());
    p = scratch.c_str() + at;
    if (!scan_i(p, parts.pos)) return 3;
  }
  white();  // also passes the line end: a line without values stops here
  if (p == end) return 4;
  const char* begin = p;
  if (one_line) {
    if (end[-1] == '\n') --end;
  } else if (const void* nl = std::memchr(begin, '\n', static_cast<std::size_t>(end - begin))) {
    end = static_cast<const char*>(nl);
  }
  // Trailing white space (a blank, tab or carriage return before the line
  // end) is never a value.
  while (end > begin && is_white(end[-1])) --end;
  parts.values = std::string_view(begin, static_cast<std::size_t>(end - begin));
  return 5;
}

// The text up to its first NUL byte, as a C function would read it.
std::string_view until_nul(std::string_view text) { return text.substr(0, text.find('\0')); }

// Builds a record from parsed parts; `values` holds the numbers of a line
// with five parts, `na` is -99 for a line without values.
std::unique_ptr<ACTLIST> make_record(const LineParts& parts, int na, const std::vector<float>& values) {
  std::unique_ptr<ACTLIST> rec = new_actlist();
  rec->label = parts.label;
  rec->letter = parts.letter;
  rec->name.assign(parts.name);
  rec->pos = parts.pos;
  rec->na = na;
  if (na >= 0) set_values(rec.get(), na, values.data(), values.size());
  return rec;
}

// Splits the values of a parsed line into `values`; returns na (-99 without values).
int line_values(int nconv, const LineParts& parts, std::vector<float>& values, const Separators& sep) {
  values.clear();
  if (nconv < 5) return -99;
  return append_split_values(parts.values, values, sep);
}

// Number of values a record really holds, whatever its na claims.
int value_count(const ACTLIST* r) {
  if (r->na <= 0) return 0;
  if (static_cast<std::size_t>(r->na) > r->act.size())
    fatal("Error. Record %s %i claims %i values but holds %i\n", r->name.c_str(), r->pos, r->na,
          static_cast<int>(r->act.size()));
  return r->na;
}

// Pasting needs values on the record: na 0 or more. `which` tells which
// list the record belongs to, for the message.
void require_values(const ACTLIST* r, const char* which) {
  if (r->na < 0)
    fatal("Error. ACTLIST_PASTE on a residue without values: %s %c %i%s\n", r->name.c_str(), r->letter, r->pos, which);
  value_count(r);
}

// Appends `extra` values to the record's own.
void append_values(ACTLIST* r, const float* extra, int k) {
  Ranged<float> joined = fvector(0, r->na + k - 1);
  std::copy_n(r->act.begin(), r->na, joined.begin());
  std::copy_n(extra, k, joined.begin() + r->na);
  r->act = std::move(joined);
  r->na += k;
}

}  // namespace

std::unique_ptr<ACTLIST> actlist_alloc() {
  return allocate_or_null([] { return std::make_unique<ACTLIST>(); });
}

std::unique_ptr<ACTLIST> actlist_new() { return new_actlist(); }

// ---------------------------------------------------------------------------
// Block reader

void ActlistInput::open_file(const std::string& file) {
  if (file.empty()) return;
  name = file;
  stream = stream_input(name, &is_pipe, &compression);
  open = true;
}

void ActlistInput::read_ahead() {
  if (!open || !pending.empty()) {
    more = true;
    return;
  }
  more = read_line(stream.get(), pending);
}

std::unique_ptr<ACTLIST> ActlistInput::read(MessageSink& msg) {
  return open ? actlist_read(stream.get(), pending, msg, *separators) : nullptr;
}

void ActlistInput::close() {
  if (open) stream_close(stream, is_pipe, name);
}

void ActlistInput::check_if_ended() {
  if (!open || checked || is_pipe == 0 || !pending.empty()) return;
  checked = true;
  try {
    stream_check_ended(stream, is_pipe, name);
  } catch (ProcessExit& e) {
    e.message += cformat("Error. %s is damaged or cut short: no prediction from its last sequence\n", name.c_str());
    throw;
  }
}

bool actlist_line_key(const std::string& line, std::string& name, int& pos) {
  LineParts parts;
  std::string scratch;
  if (parse_record_line(until_nul(line), scratch, parts) < 4) return false;
  name.assign(parts.name);
  pos = parts.pos;
  return true;
}

std::unique_ptr<ACTLIST> actlist_read(std::FILE* fp, std::string& pending, MessageSink& msg, const Separators& sep) {
  std::unique_ptr<ACTLIST> first;
  ACTLIST* last = nullptr;
  int count = 0;

  std::string scratch;
  std::vector<float> values;
  LineParts parts;

  if (pending.size() >= 2) {
    int nconv = parse_record_line(until_nul(pending), scratch, parts);
    if (nconv < 4) fatal("Error. Wrong line format of actfile %s\n", pending.c_str());
    int na = line_values(nconv, parts, values, sep);
    first = make_record(parts, na, values);
    last = first.get();
    count = 1;
  }
  pending.clear();

  // The lines are parsed where the reader left them, mostly in the
  // stream's own buffer.
  std::string_view line;
  StreamLock lock(fp);
  while (read_line_peek(fp, line)) {
    if (line.empty() || line[0] == '#' || line[0] == '\n') continue;
    int nconv = parse_record_line(line, scratch, parts, true);
    if (nconv < 4) fatal("Error. Wrong line format of actfile %s\n", std::string(line).c_str());
    if (first && (parts.name != first->name || parts.pos < last->pos)) {
      // The first line of the next sequence, as read.
      allocate([&] { pending.assign(line); }, "Error. Cannot allocate a line buffer\n");
      break;
    }
    int na = line_values(nconv, parts, values, sep);
    if (first && first->na != na) fatal("Error. na %i not equal in all lines. First na %i\n", na, first->na);
    chain_append(first, last, make_record(parts, na, values));
    ++count;
  }

  if (act_verbose) msg.print("# Read %i elements on actlist %s\n", count, first ? first->name.c_str() : "NULL");
  return first;
}

// ---------------------------------------------------------------------------
// Whole files

std::unique_ptr<ACTLIST> actlist_filename_read(const std::string& filename, MessageSink& msg) {
  std::string name = filename;
  int is_pipe = 0;
  int compression = 0;
  InputStream in = stream_input(name, &is_pipe, &compression);

  std::unique_ptr<ACTLIST> head;
  ACTLIST* last = nullptr;
  int total = 0;
  std::string pending;
  for (;;) {
    if (pending.empty() && !read_line(in.get(), pending)) break;
    std::unique_ptr<ACTLIST> block = actlist_read(in.get(), pending, msg);
    if (!block) fatal("Error. No ACTLIST element read\n");
    for (const ACTLIST* r = chain_append(head, last, std::move(block)); r; r = r->next.get()) ++total;
  }
  stream_close(in, is_pipe, name);
  if (act_verbose) msg.print("# Read %i elements on ACTLIST %s\n", total, name.c_str());
  return head;
}

// ---------------------------------------------------------------------------
// List operations

std::unique_ptr<ACTLIST> actlist_cpy(const ACTLIST* list) {
  std::unique_ptr<ACTLIST> head;
  ACTLIST* last = nullptr;
  for (const ACTLIST* src = list; src; src = src->next.get()) {
    std::unique_ptr<ACTLIST> rec = new_actlist();
    rec->label = src->label;
    rec->letter = src->letter;
    rec->name = src->name;
    rec->pos = src->pos;
    rec->na = src->na;
    if (src->na >= 0) set_values(rec.get(), src->na, src->act.data(), src->act.size());
    chain_append(head, last, std::move(rec));
  }
  return head;
}

void actlist_free(std::unique_ptr<ACTLIST>& list) {
  if (!list) return;
  chain_last(list.get())->next = std::move(spare_records);
  spare_records = std::move(list);
}

void actlist_pass_on(std::unique_ptr<ACTLIST>& list) {
  if (list) passed_on().put(list);
}

void actlist_free2(ACTLIST* list) {
  for (ACTLIST* r = list; r; r = r->next.get()) {
    r->act = {};
    r->na = -99;
  }
}

void actlist_table_free(std::vector<ACTLIST*>& table, int n, std::unique_ptr<ACTLIST>& list) {
  if (n < 0 || static_cast<std::size_t>(n) > table.size())
    fatal("Error. Cannot free %i entries of an ACTLIST TABLE of %i\n", n, static_cast<int>(table.size()));
  list.reset();
  table = {};
}

std::vector<ACTLIST*> actlist_table(int n) {
  if (n < 0) fatal("Error. Cannot allocate ACTLIST TABLE %i\n", n);
  return allocate([n] { return std::vector<ACTLIST*>(static_cast<std::size_t>(n), nullptr); },
                  [n] { return cformat("Error. Cannot allocate ACTLIST TABLE %i\n", n); });
}

void actmult(ACTLIST* list, float factor) {
  for (ACTLIST* r = list; r; r = r->next.get()) {
    int n = value_count(r);
    for (int i = 0; i < n; ++i) r->act[i] = r->act[i] * factor;
  }
}

ACTLIST* actlist_pastelist(ACTLIST* list, const ACTLIST* other, MessageSink& msg) {
  // Check every pair before changing anything: pasting lists that do not
  // match record for record would leave records short of values.
  int n1 = 0;
  int n2 = 0;
  for (const ACTLIST* r = list; r; r = r->next.get()) ++n1;
  for (const ACTLIST* r = other; r; r = r->next.get()) ++n2;
  const ACTLIST* a = list;
  const ACTLIST* b = other;
  for (; a && b; a = a->next.get(), b = b->next.get()) {
    if (a->name != b->name || a->letter != b->letter)
      fatal("Error. Inconsistancy in ACTLIST_PASTE %s %s %c %c\n", a->name.c_str(), b->name.c_str(), a->letter,
            b->letter);
    require_values(a, " (first list)");
    require_values(b, " (second list)");
  }
  if (n1 != n2)
    fatal("Error. ACTLIST_PASTE on lists of different lengths: %s has %i residues, %s has %i\n",
          list ? list->name.c_str() : "NULL", n1, other ? other->name.c_str() : "NULL", n2);

  int steps = 0;
  b = other;
  for (ACTLIST* r = list; r && b; r = r->next.get(), b = b->next.get()) {
    append_values(r, b->act.data(), b->na);
    ++steps;
  }
  msg.print("# Pasted %i elements on actlist %s\n", steps, list ? list->name.c_str() : "NULL");
  return list;
}

ACTLIST* actlist_paste(ACTLIST* list, std::FILE* fp, MessageSink& msg) {
  for (const ACTLIST* r = list; r; r = r->next.get()) require_values(r, "");

  int steps = 0;
  std::string line, scratch;
  std::vector<float> values;
  LineParts parts;
  for (ACTLIST* r = list; r; r = r->next.get()) {
    do {
      if (fp == nullptr || !read_line(fp, line)) fatal("Error in actlist paste\n");
    } while (line.empty() || line[0] == '#' || line[0] == '\n');
    int nconv = parse_record_line(line, scratch, parts);
    if (nconv < 4) fatal("Error. Wrong line format of actfile %s\n", line.c_str());
    if (parts.name != r->name || parts.letter != r->letter)
      fatal("Error. Inconsistancy in ACTLIOST_PASTE %s %s %c %c\n", r->name.c_str(), std::string(parts.name).c_str(),
            r->letter,  // sic
            parts.letter);
    int k = std::max(0, line_values(nconv, parts, values, default_separators()));
    append_values(r, values.data(), k);
    ++steps;
  }
  msg.print("# Pasted %i elements on actlist %s\n", steps, list ? list->name.c_str() : "NULL");
  return list;
}

namespace {

// The code of letters over an alphabet: a unit per character of it, `high`
// at the letter's first place as strpos finds it (its search ends at a NUL),
// `low` at the others and for a letter not in it.
class LetterCode {
 public:
  LetterCode(std::string_view alphabet, float low, float high)
      : units_(static_cast<int>(alphabet.size())), low_(low), high_(high) {
    const std::string_view letters = alphabet.substr(0, alphabet.find('\0'));
    place_.fill(-1);
    for (std::size_t i = letters.size(); i-- > 0;) place_[static_cast<unsigned char>(letters[i])] = static_cast<int>(i);
  }
  int units() const { return units_; }
  // Writes the code of `letter` into to[0 .. units()).
  void write(char letter, float* to) const {
    std::fill_n(to, units_, low_);
    const int index = place_[static_cast<unsigned char>(letter)];
    if (index >= 0) to[index] = high_;
  }

 private:
  std::array<int, 256> place_;
  int units_;
  float low_, high_;
};

}  // namespace

ACTLIST* actlist_addsparse(ACTLIST* list, std::string_view alphabet, float low, float high, MessageSink& msg) {
  const LetterCode code(alphabet, low, high);
  const int nalpha = code.units();
  int count = 0;
  for (ACTLIST* r = list; r; r = r->next.get()) {
    int nold = value_count(r);
    Ranged<float> coded = fvector(0, nalpha + nold - 1);
    code.write(r->letter, coded.data());
    std::copy_n(r->act.begin(), nold, coded.begin() + nalpha);
    r->act = std::move(coded);
    r->na = nalpha + (r->na >= 0 ? r->na : 0);
    ++count;
  }
  msg.print("# Add sparse for %i elements on actlist %s\n", count, list ? list->name.c_str() : "NULL");
  return list;
}

std::unique_ptr<ACTLIST> actlist_cpy_coded(const ACTLIST* list, std::string_view alphabet, float low, float high,
                                           MessageSink& msg) {
  const LetterCode code(alphabet, low, high);
  const int nalpha = code.units();
  std::unique_ptr<ACTLIST> head;
  ACTLIST* last = nullptr;
  int count = 0;
  for (const ACTLIST* src = list; src; src = src->next.get()) {
    // The values the copy has (zeros past what the record holds, as
    // actlist_cpy pads them).
    const int nold = std::max(src->na, 0);
    std::unique_ptr<ACTLIST> rec = new_actlist();
    rec->label = src->label;
    rec->letter = src->letter;
    rec->name = src->name;
    rec->pos = src->pos;
    rec->na = nalpha + nold;
    // In the storage a record from the thread's spares brings along.
    allocate([&] { rec->act.reset(0, static_cast<std::size_t>(nalpha + nold)); },
             [=] { return cformat("Cannot allocate fvector %i %i\n", 0, nalpha + nold - 1); });
    float* to = rec->act.data();
    code.write(src->letter, to);
    std::copy_n(src->act.begin(), std::min(static_cast<std::size_t>(nold), src->act.size()), to + nalpha);
    chain_append(head, last, std::move(rec));
    ++count;
  }
  msg.print("# Add sparse for %i elements on actlist %s\n", count, head ? head->name.c_str() : "NULL");
  return head;
}

// ---------------------------------------------------------------------------
// Window encoder

namespace {

// Writes units one after another into a span; units past its end are counted
// and dropped.
class UnitWriter {
 public:
  explicit UnitWriter(std::span<float> out) : out_(out) {}

  void put(float v) {
    if (k_ < out_.size()) out_[k_] = v;
    ++k_;
  }
  void put_n(float v, std::int64_t n) {
    if (n <= 0) return;
    std::size_t m = std::min(room(), static_cast<std::size_t>(n));
    // Past the end of the vector (k_ beyond its size) no iterator may be formed.
    if (m > 0) std::fill_n(out_.begin() + static_cast<std::ptrdiff_t>(k_), m, v);
    k_ += static_cast<std::size_t>(n);
  }
  void put_copy(const float* v, int n) {
    if (n <= 0) return;
    std::size_t m = std::min(room(), static_cast<std::size_t>(n));
    if (m > 0) std::copy_n(v, m, out_.begin() + static_cast<std::ptrdiff_t>(k_));
    k_ += static_cast<std::size_t>(n);
  }
  bool full() const { return k_ >= out_.size(); }
  // Zeroes the units not written.
  void zero_rest() {
    if (k_ < out_.size()) std::fill(out_.begin() + static_cast<std::ptrdiff_t>(k_), out_.end(), 0.0f);
  }

 private:
  std::size_t room() const { return k_ < out_.size() ? out_.size() - k_ : 0; }

  std::span<float> out_;
  std::size_t k_ = 0;
};

void show_units(MessageSink& msg, float v, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) msg.print("%5.2f ", static_cast<double>(v));
}

// The one window layout behind every encoder: zeroes `out` and writes the
// window from its right end to its left end, then the global units.
void layout_window(std::span<float> out, std::span<ACTLIST* const> table, int centre, int length, const WindowLayout& u,
                   MessageSink& msg) {
  const int half_window = u.half_window;
  const Ranged<float>* composition = u.composition;
  const float low = u.low;
  const float high = u.high;
  const float relsize = u.relsize;
  const int ncompo = u.ncompo;
  const int lenpos = u.lenpos;
  const int encode_ends = u.encode_ends;
  const int iholel = u.iholel;
  const int iholer = u.iholer;
  const int showinp = u.showinp;

  std::fill(out.begin(), out.end(), 0.0f);
  if (length < 1 || static_cast<std::size_t>(length) > table.size())
    fatal("Error. Sequence length %i does not fit the residue table of %i entries\n", length,
          static_cast<int>(table.size()));
  if (centre < 0 || centre >= length) fatal("Error. Residue %i outside the sequence of length %i\n", centre, length);
  if (composition && ncompo > 0 && static_cast<std::size_t>(ncompo) > composition->size())
    fatal("Error. Composition count %i exceeds the composition vector of %i values\n", ncompo,
          static_cast<int>(composition->size()));

  // Entries are checked as they are visited: a whole-table check per call
  // would cost a pass over the sequence for every residue.
  auto record = [&](std::int64_t j) {
    const ACTLIST* r = table[static_cast<std::size_t>(j)];
    if (!r) fatal("Error. Residue table entry %i is empty\n", static_cast<int>(j));
    return r;
  };
  const std::int64_t n = record(centre)->na;  // the size of every outside group

  const bool show = showinp != 0;
  UnitWriter w(out);
  // Once the vector is full and nothing is printed, the rest has no effect.
  auto done = [&] { return !show && w.full(); };

  const std::int64_t c = centre;
  const std::int64_t len = length;
  const std::int64_t s = c - half_window;  // left end of the window
  const std::int64_t t = c + half_window;  // right end of the window
  const bool hole = 0 < iholel && iholel < iholer;
  const std::int64_t lo = t - iholer + 1;  // window slots are counted from the right end
  const std::int64_t hi = t - iholel + 1;

  // A position outside the sequence: n + e - 1 lows, then the end unit,
  // high unless the hole blanks it.
  auto outside = [&](std::int64_t p) {
    bool blank = hole && lo >= 0 && lo <= p && p <= hi;
    std::int64_t nlow = n + encode_ends - 1;
    float last = blank ? low : high;
    w.put_n(low, nlow);
    w.put(last);
    if (show) {
      msg.print("%c %4i ", '-', -99);
      show_units(msg, low, nlow);
      show_units(msg, last, 1);
      msg.print("\n");
    }
  };
  auto inside = [&](std::int64_t j) {
    const ACTLIST* r = record(j);
    int nv = value_count(r);
    bool blank = hole && lo <= j && j <= hi;
    if (blank) {
      w.put_n(low, nv);
    } else {
      w.put_copy(r->act.data(), nv);
    }
    if (encode_ends == 1) w.put(low);
    if (show) {
      msg.print("%c %4i ", r->letter, static_cast<int>(j));
      for (int i = 0; i < nv; ++i) show_units(msg, blank ? low : r->act[i], 1);
      if (encode_ends == 1) show_units(msg, low, 1);
      msg.print("\n");
    }
  };

  // The window from its right end to its left end: past the end first, then
  // the residues, then the positions before the start.
  for (std::int64_t p = t; p >= len; --p) {
    if (done()) return;
    outside(p);
  }
  for (std::int64_t j = std::min(t, len - 1); j >= std::max<std::int64_t>(s, 0); --j) {
    if (done()) return;
    inside(j);
  }
  for (std::int64_t p = s; p <= -1; ++p) {
    if (done()) return;
    outside(p);
  }
  if (done()) return;

  if (lenpos > 0) {
    float x = static_cast<float>(centre + 1) / static_cast<float>(length);
    float y = 1.0f - x;
    w.put(x);
    w.put(y);
    if (show) msg.print("Lenpos %5.3f %5.3f\n", static_cast<double>(x), static_cast<double>(y));
  }
  if (relsize > 0) {
    float y = 1.0f - relsize;
    w.put(relsize);
    w.put(y);
    if (show) msg.print("Lsize %5.3f %5.3f\n", static_cast<double>(relsize), static_cast<double>(y));
  }
  if (composition) {
    if (show) msg.print("Compo ");
    for (int i = 0; i < ncompo; ++i) {
      float v = composition->data()[i];
      w.put(v);
      if (show) msg.print("%5.3f ", static_cast<double>(v));
    }
    if (show) msg.print("\n");
  }
}

// A new vector over 0..ninput-1 with the layout.
Ranged<float> encode_window(std::span<ACTLIST* const> table, int centre, int ninput, int length,
                            const WindowLayout& layout, MessageSink& msg = stdout_sink()) {
  Ranged<float> v = fvector(0, ninput - 1);
  layout_window(v.span(), table, centre, length, layout, msg);
  return v;
}

}  // namespace

void act2zelinp_fill(std::span<float> out, std::span<ACTLIST* const> table, int centre, int length,
                     const WindowLayout& layout, MessageSink& msg) {
  layout_window(out, table, centre, length, layout, msg);
}

Ranged<float> act2zelinp_new3(std::span<ACTLIST* const> table, int centre, int ninput, int half_window, int length,
                              const Ranged<float>* composition, float low, float high, float relsize, int ncompo,
                              int lenpos, int encode_ends, int iholel, int iholer, int showinp, MessageSink& msg) {
  return encode_window(table, centre, ninput, length,
                       {.half_window = half_window,
                        .low = low,
                        .high = high,
                        .encode_ends = encode_ends,
                        .iholel = iholel,
                        .iholer = iholer,
                        .lenpos = lenpos,
                        .relsize = relsize,
                        .composition = composition,
                        .ncompo = ncompo,
                        .showinp = showinp},
                       msg);
}

Ranged<float> act2zelinp_new2(std::span<ACTLIST* const> table, int centre, int ninput, int half_window, int length,
                              const Ranged<float>* composition, float low, float high, float relsize, int ncompo,
                              int lenpos, int encode_ends) {
  return encode_window(table, centre, ninput, length,
                       {.half_window = half_window,
                        .low = low,
                        .high = high,
                        .encode_ends = encode_ends,
                        .lenpos = lenpos,
                        .relsize = relsize,
                        .composition = composition,
                        .ncompo = ncompo});
}

Ranged<float> act2zelinp_new(std::span<ACTLIST* const> table, int centre, int ninput, int half_window, int length,
                             const Ranged<float>* composition, float low, float high, float relsize, int ncompo,
                             int lenpos) {
  return encode_window(table, centre, ninput, length,
                       {.half_window = half_window,
                        .low = low,
                        .high = high,
                        .lenpos = lenpos,
                        .relsize = relsize,
                        .composition = composition,
                        .ncompo = ncompo});
}

Ranged<float> act2zelinp(std::span<ACTLIST* const> table, int centre, int ninput, int half_window, int length,
                         float low, float high) {
  return encode_window(table, centre, ninput, length, {.half_window = half_window, .low = low, .high = high});
}

// ---------------------------------------------------------------------------
// Window encoder of a whole sequence

void WindowEncoder::prepare(std::span<ACTLIST* const> table, int length, const WindowLayout& layout) {
  table_ = table;
  length_ = length;
  layout_ = layout;
  copies_ = false;
  units_.clear();
  const int e = layout.encode_ends;
  const int h = layout.half_window;
  if (layout.showinp != 0 || (0 < layout.iholel && layout.iholel < layout.iholer) || (e != 0 && e != 1) || h < 0 ||
      length < 1 || static_cast<std::size_t>(length) > table.size()) {
    return;
  }
  if (layout.composition != nullptr && layout.ncompo > 0 &&
      static_cast<std::size_t>(layout.ncompo) > layout.composition->size()) {
    return;
  }
  // Every position, inside or outside the sequence, is n + e units wide only
  // when every record holds the same n >= 1 values.
  const ACTLIST* first = table[0];
  if (first == nullptr || first->na < 1) return;
  const int n = first->na;
  for (int j = 0; j < length; ++j) {
    const ACTLIST* r = table[static_cast<std::size_t>(j)];
    if (r == nullptr || r->na != n || static_cast<std::size_t>(n) > r->act.size()) return;
  }
  width_ = static_cast<std::size_t>(n + e);
  window_ = (2 * static_cast<std::size_t>(h) + 1) * width_;
  // Positions length - 1 + h down to -h: h past the end, the residues from
  // the last to the first, h before the start.
  const std::size_t positions = static_cast<std::size_t>(length) + 2 * static_cast<std::size_t>(h);
  units_.assign(positions * width_, layout.low);
  for (std::size_t k = 0; k < positions; ++k) {
    const std::int64_t p = static_cast<std::int64_t>(length) - 1 + h - static_cast<std::int64_t>(k);
    float* slot = units_.data() + k * width_;
    if (p >= length || p < 0) {
      slot[width_ - 1] = layout.high;  // n + e - 1 lows, then the end unit
    } else {
      std::copy_n(table[static_cast<std::size_t>(p)]->act.data(), n, slot);  // then the low end unit, if any
    }
  }
  copies_ = true;
}

void WindowEncoder::fill(std::span<float> out, int centre, MessageSink& msg) const {
  if (!copies_ || centre < 0 || centre >= length_) {
    act2zelinp_fill(out, table_, centre, length_, layout_, msg);
    return;
  }
  const std::size_t n = std::min(window_, out.size());
  std::copy_n(units_.data() + static_cast<std::size_t>(length_ - 1 - centre) * width_, n, out.begin());
  put_tail(out.subspan(n), centre);
}

void WindowEncoder::fill_tail(std::span<float> out, int centre) const { put_tail(out, centre); }

// The units after the window into `rest`, the row's values after it (empty
// when the window fills the row).
void WindowEncoder::put_tail(std::span<float> rest, int centre) const {
  UnitWriter w(rest);
  if (!rest.empty()) {
    if (layout_.lenpos > 0) {
      const float x = static_cast<float>(centre + 1) / static_cast<float>(length_);
      w.put(x);
      w.put(1.0f - x);
    }
    if (layout_.relsize > 0) {
      w.put(layout_.relsize);
      w.put(1.0f - layout_.relsize);
    }
    if (layout_.composition != nullptr) w.put_copy(layout_.composition->data(), layout_.ncompo);
  }
  w.zero_rest();
}

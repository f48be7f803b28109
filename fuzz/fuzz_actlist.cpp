// Fuzz target: the residue block reader, the working-list operations and the
// window encoder, driven the way the predictor drives them.
//
// Input layout: the first kParamBytes bytes choose the parameters (missing
// bytes count as 0), the rest is the text of the input files. When the
// two-input flag is set the text is split at its first 0x1E byte into a
// profile and an activity file; otherwise it is one activity file.
//
// Per sequence: actlist_read on every input, then the working list as the
// driver builds it (actlist_cpy; actmult and actlist_pastelist with a profile,
// actlist_addsparse without), actlist_table, and act2zelinp_fill (or
// act2zelinp_new3) on every residue. The lists are checked against their
// sources, and every input vector against a plain re-computation of the
// window encoding.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "actutils.h"
#include "fuzz_common.h"
#include "strutils.h"

namespace {

constexpr std::size_t kParamBytes = 12;
constexpr char kSplit = '\x1e';

struct Params {
  bool two_inputs = false;  // profile and activity file
  bool blank_only = true;   // separators " " (the driver's) or " ,\t"
  bool showinp = false;
  bool use_new3 = false;  // act2zelinp_new3 instead of act2zelinp_fill
  bool sparse = false;    // letters coded in front (iprof 1), one input
  bool composition = false;
  bool raw_ninput = false;  // input count from the bytes, not the formula
  int half = 0;
  int encode_ends = 0;
  int lenpos = 0;
  int relsize_kind = 0;
  int iholel = -1;
  int iholer = -1;
  float low = 0.0f;
  float high = 1.0f;
  float pfac = 1.0f;
  std::string alphabet;
  int ncompo = 0;
  int ninput_raw = 0;
};

constexpr float kFloats[] = {0.0f,
                             1.0f,
                             -1.0f,
                             0.5f,
                             1e-40f,
                             3.0e38f,
                             std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};

Params parse_params(std::string_view p) {
  auto b = [&](std::size_t i) { return i < p.size() ? static_cast<unsigned char>(p[i]) : 0u; };
  Params r;
  const unsigned f = b(0);
  r.two_inputs = f & 1;
  r.blank_only = !(f & 2);
  r.showinp = f & 4;
  r.use_new3 = f & 8;
  r.sparse = f & 16;
  r.composition = f & 32;
  r.raw_ninput = f & 64;
  r.half = static_cast<int>(b(1) % 16);
  r.encode_ends = b(2) & 1;
  r.lenpos = (b(2) >> 1) & 1;
  r.relsize_kind = (b(2) >> 2) & 3;
  r.iholel = static_cast<signed char>(b(3));
  r.iholer = static_cast<signed char>(b(4));
  r.low = (b(5) & 8) ? kFloats[b(5) & 7] : 0.0f;
  r.high = (b(6) & 8) ? kFloats[b(6) & 7] : 1.0f;
  r.pfac = (b(7) & 8) ? kFloats[b(7) & 7] : 1.0f;
  static const std::string letters = "ACDEFGHIKLMNPQRSTVWYXACa";
  r.alphabet = letters.substr(0, b(8) % (letters.size() + 1));
  r.ncompo = static_cast<int>(r.alphabet.size()) + static_cast<int>(b(9) % 5) - 2;
  r.ninput_raw = static_cast<int>(b(10) | (b(11) << 8));
  return r;
}

// Same value, bit for bit (a copy keeps NaN payloads).
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::size_t length_of(const ACTLIST* l) {
  std::size_t n = 0;
  for (; l; l = l->next.get()) ++n;
  return n;
}

// What the reader promises about a block.
void check_block(const ACTLIST* l) {
  if (!l) return;
  const ACTLIST* first = l;
  int lastpos = std::numeric_limits<int>::min();
  for (const ACTLIST* r = l; r; r = r->next.get()) {
    FUZZ_CHECK(r->na == first->na);
    FUZZ_CHECK(r->name == first->name);
    FUZZ_CHECK(r->pos >= lastpos);
    lastpos = r->pos;
    if (r->na == -99) {
      FUZZ_CHECK(r->act.empty());
    } else {
      FUZZ_CHECK(r->na >= 0 && r->act.size() == static_cast<std::size_t>(r->na) && r->act.lo() == 0);
    }
  }
}

void check_copy(const ACTLIST* src, const ACTLIST* cpy) {
  for (; src && cpy; src = src->next.get(), cpy = cpy->next.get()) {
    FUZZ_CHECK(src->label == cpy->label && src->letter == cpy->letter && src->name == cpy->name &&
               src->pos == cpy->pos && src->na == cpy->na && src->act.size() == cpy->act.size());
    for (int i = 0; i < src->na; ++i) FUZZ_CHECK(same_bits(src->act[i], cpy->act[i]));
  }
  FUZZ_CHECK(!src && !cpy);
}

// The window encoding computed the plain way, every unit in order, without
// a limit on the count.
std::vector<float> reference_units(std::span<ACTLIST* const> table, int c, int h, int len, const Ranged<float>* compo,
                                   const Params& p, float relsize) {
  std::vector<float> u;
  const std::int64_t n = table[static_cast<std::size_t>(c)]->na;
  const std::int64_t s = std::int64_t{c} - h;
  const std::int64_t t = std::int64_t{c} + h;
  const bool hole = 0 < p.iholel && p.iholel < p.iholer;
  const std::int64_t lo = t - p.iholer + 1;
  const std::int64_t hi = t - p.iholel + 1;
  auto outside = [&](std::int64_t pos) {
    const bool blank = hole && lo >= 0 && lo <= pos && pos <= hi;
    for (std::int64_t i = 0; i < n + p.encode_ends - 1; ++i) u.push_back(p.low);
    u.push_back(blank ? p.low : p.high);
  };
  auto inside = [&](std::int64_t j) {
    const ACTLIST* r = table[static_cast<std::size_t>(j)];
    const bool blank = hole && lo <= j && j <= hi;
    for (int i = 0; i < std::max(r->na, 0); ++i) u.push_back(blank ? p.low : r->act[i]);
    if (p.encode_ends == 1) u.push_back(p.low);
  };
  for (std::int64_t pos = t; pos >= len; --pos) outside(pos);
  for (std::int64_t j = std::min<std::int64_t>(t, len - 1); j >= std::max<std::int64_t>(s, 0); --j) inside(j);
  for (std::int64_t pos = s; pos <= -1; ++pos) outside(pos);
  if (p.lenpos > 0) {
    const float x = static_cast<float>(c + 1) / static_cast<float>(len);
    u.push_back(x);
    u.push_back(1.0f - x);
  }
  if (relsize > 0) {
    u.push_back(relsize);
    u.push_back(1.0f - relsize);
  }
  if (compo) {
    for (int i = 0; i < p.ncompo; ++i) u.push_back((*compo)[i]);
  }
  return u;
}

// One sequence through the working-list operations and the encoder.
void process(const Params& p, const ACTLIST* prof, const ACTLIST* act) {
  const ACTLIST* base = prof ? prof : act;
  const int N = static_cast<int>(length_of(base));

  std::unique_ptr<ACTLIST> working = actlist_cpy(base);
  check_copy(base, working.get());
  if (prof) {
    if (!(p.pfac == 1.0f)) {
      actmult(working.get(), p.pfac);
      for (const ACTLIST *w = working.get(), *s = prof; w; w = w->next.get(), s = s->next.get()) {
        for (int i = 0; i < w->na; ++i) FUZZ_CHECK(same_bits(w->act[i], s->act[i] * p.pfac));
      }
    }
    if (act) {
      actlist_pastelist(working.get(), act);
      const ACTLIST* a = act;
      for (const ACTLIST* w = working.get(); w; w = w->next.get(), a = a->next.get()) {
        FUZZ_CHECK(a && w->na >= a->na && w->act.size() == static_cast<std::size_t>(w->na));
        for (int i = 0; i < a->na; ++i) FUZZ_CHECK(same_bits(w->act[w->na - a->na + i], a->act[i]));
      }
    }
  } else if (p.sparse) {
    actlist_addsparse(working.get(), p.alphabet, p.low, p.high);
    const int L = static_cast<int>(p.alphabet.size());
    const ACTLIST* s = act;
    for (const ACTLIST* w = working.get(); w; w = w->next.get(), s = s->next.get()) {
      FUZZ_CHECK(w->na == L + std::max(s->na, 0) && w->act.size() == static_cast<std::size_t>(w->na));
      const std::size_t at = p.alphabet.find(s->letter);
      for (int i = 0; i < L; ++i) {
        FUZZ_CHECK(same_bits(w->act[i], static_cast<std::size_t>(i) == at ? p.high : p.low));
      }
      for (int i = 0; i < s->na; ++i) FUZZ_CHECK(same_bits(w->act[L + i], s->act[i]));
    }
  }

  std::vector<ACTLIST*> table = actlist_table(N);
  FUZZ_CHECK(table.size() == static_cast<std::size_t>(N));
  {
    int i = 0;
    for (ACTLIST* r = working.get(); r; r = r->next.get()) table[static_cast<std::size_t>(i++)] = r;
  }

  const int L = static_cast<int>(p.alphabet.size());
  Ranged<float> compo = fvector(0, L - 1);
  for (int i = 0; i < L; ++i) compo[i] = static_cast<float>(i + 1) / static_cast<float>(L + 1);
  const Ranged<float>* cp = p.composition ? &compo : nullptr;

  float relsize = -99.0f;
  switch (p.relsize_kind) {
    case 1: relsize = 0.0f; break;
    case 2: relsize = static_cast<float>(N) / 1000.0f; break;
    case 3: relsize = std::numeric_limits<float>::quiet_NaN(); break;
    default: break;
  }

  const int V = working->na;
  std::int64_t ninput = p.raw_ninput
                            ? p.ninput_raw
                            : (2 * std::int64_t{p.half} + 1) * std::max<std::int64_t>(V + p.encode_ends, 0) +
                                  (p.lenpos > 0 ? 2 : 0) + (relsize > 0 ? 2 : 0) + (cp ? std::max(p.ncompo, 0) : 0);
  // Keep one input's work bounded: encode only as many residues as fit.
  const std::int64_t per_residue = std::max<std::int64_t>(ninput, 1) +
                                   (2 * std::int64_t{p.half} + 1) * (std::max(V, 0) + 2);
  const std::int64_t budget = 2'000'000;
  const int nres = static_cast<int>(std::min<std::int64_t>(N, std::max<std::int64_t>(1, budget / per_residue)));

  std::vector<float> out;
  for (int k = 0; k < nres; ++k) {
    // Spread the encoded residues over the sequence, both ends included.
    const int r = nres == N ? k : static_cast<int>((static_cast<std::int64_t>(k) * (N - 1)) / std::max(nres - 1, 1));
    if (p.use_new3) {
      Ranged<float> v = act2zelinp_new3(table, r, static_cast<int>(ninput), p.half, N, cp, p.low, p.high, relsize,
                                        p.ncompo, p.lenpos, p.encode_ends, p.iholel, p.iholer, p.showinp);
      out.assign(v.begin(), v.end());
    } else {
      out.assign(static_cast<std::size_t>(ninput), -7.0f);
      act2zelinp_fill(out, table, r, N,
                      {.half_window = p.half,
                       .low = p.low,
                       .high = p.high,
                       .encode_ends = p.encode_ends,
                       .iholel = p.iholel,
                       .iholer = p.iholer,
                       .lenpos = p.lenpos,
                       .relsize = relsize,
                       .composition = cp,
                       .ncompo = p.ncompo,
                       .showinp = p.showinp});
    }
    FUZZ_CHECK(out.size() == static_cast<std::size_t>(ninput));
    const std::vector<float> ref = reference_units(table, r, p.half, N, cp, p, relsize);
    for (std::size_t i = 0; i < out.size(); ++i) {
      FUZZ_CHECK(same_bits(out[i], i < ref.size() ? ref[i] : 0.0f));
    }
  }
}

// One input file with its pending line, read ahead as the driver does.
struct Reader {
  explicit Reader(std::string_view text) : stream(text) {}
  fuzz::MemStream stream;
  std::string pending;
  bool more = true;
  void read_ahead() {
    if (pending.empty()) more = read_line(stream.get(), pending);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::input(data, size);
  const Params p = parse_params(bytes.substr(0, std::min(size, kParamBytes)));
  const std::string_view text = size > kParamBytes ? bytes.substr(kParamBytes) : std::string_view();
  const Separators& sep = p.blank_only ? blank_separators() : default_separators();

  std::string_view first_text = text;
  std::string_view second_text;
  if (p.two_inputs) {
    const std::size_t cut = text.find(kSplit);
    first_text = text.substr(0, cut);
    second_text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
  }

  fuzz::run([&] {
    Reader first(first_text);
    std::unique_ptr<Reader> second;
    if (p.two_inputs) second = std::make_unique<Reader>(second_text);
    first.read_ahead();
    if (second) second->read_ahead();
    while (first.more && (!second || second->more)) {
      std::unique_ptr<ACTLIST> a = actlist_read(first.stream.get(), first.pending, stdout_sink(), sep);
      check_block(a.get());
      std::unique_ptr<ACTLIST> b;
      if (second) {
        b = actlist_read(second->stream.get(), second->pending, stdout_sink(), sep);
        check_block(b.get());
      }
      if (!a && !b) return;  // the driver stops here with its error
      if (second) {
        process(p, a.get(), b.get());  // profile, activity
      } else {
        process(p, nullptr, a.get());  // activity only
      }
      first.read_ahead();
      if (second) second->read_ahead();
    }
  });
  return 0;
}

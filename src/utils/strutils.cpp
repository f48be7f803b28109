// Text utilities: word splitting and number lists, letter codes.
#include "strutils.h"

#include <array>
#include <bit>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "fatal.h"
#include "ranged.h"
#include "scan.h"

// ---------------------------------------------------------------------------
// Word splitting and number lists

Separators::Separators(std::string_view chars) : chars_(chars) {
  for (char c : chars_) is_sep_[static_cast<unsigned char>(c)] = true;
  plain_ = chars_.find_first_of("0123456789.-+") == std::string::npos;
}

const Separators& default_separators() {
  static const Separators sep(" ,\t");
  return sep;
}

const Separators& blank_separators() {
  static const Separators sep(" ");
  return sep;
}

namespace {

// The text less its trailing blanks (only the blank, whatever the separators).
std::string_view trim_blanks(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

// Calls f(word) for every word of the text, in order.
template <class F>
void for_each_word(std::string_view text, const Separators& sep, F&& f) {
  text = trim_blanks(text);
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    while (p < end && sep(*p)) ++p;
    if (p == end) break;
    const char* w = p;
    while (p < end && !sep(*p)) ++p;
    f(std::string_view(w, static_cast<std::size_t>(p - w)));
  }
}

// IEEE round-to-nearest narrowing of a double, spelt out so that a value
// beyond the float range gives infinity (or the largest float) without
// relying on an out-of-range conversion.
float narrow_to_float(double d) {
  if (std::fabs(d) <= static_cast<double>(FLT_MAX) || std::isnan(d)) return static_cast<float>(d);
  // Halfway between FLT_MAX and 2^128: from there on the result rounds up.
  constexpr double kOverflow = 0x1.ffffffp+127;
  float big = std::fabs(d) >= kOverflow ? HUGE_VALF : FLT_MAX;
  return std::signbit(d) ? -big : big;
}

}  // namespace

std::vector<std::string> split(std::string_view text, const Separators& sep) {
  std::vector<std::string> words;
  for_each_word(text, sep, [&](std::string_view w) { words.emplace_back(w); });
  return words;
}

int strpos(std::string_view text, int c) {
  // A C text ends at its terminator, which is never compared.
  text = text.substr(0, text.find('\0'));
  std::size_t i = text.find(static_cast<char>(c));
  return i == std::string_view::npos ? -1 : static_cast<int>(i);
}

namespace {

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The commonest residue value: one digit, the point and one to seven
// decimals, read eight characters at a time. `q` is the first digit; ten
// characters from q on must be there to read (q[2..9] are read whatever
// they hold). Returns the number of decimals f (1 to 7) and the digits as
// one integer m (the value is m / 10^f), or 0 when the text at q has
// another form: no digit and point there, no decimal, or eight decimals or
// more. The number of decimals is where the first character that is no
// digit stands; the decimals are combined by three multiplications in place
// of a chain of seven.
inline int fixed_decimal(const char* q, std::uint64_t& m) {
  static constexpr std::uint64_t kIntPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
  if constexpr (std::endian::native == std::endian::little) {
    if (static_cast<unsigned>(q[0] - '0') >= 10u || q[1] != '.') return 0;
    std::uint64_t chunk = 0;
    std::memcpy(&chunk, q + 2, 8);  // the first character in the lowest byte
    // A byte is a digit when its high nibble is 3 and its low one below 10.
    const std::uint64_t x = chunk ^ 0x3030303030303030ull;
    const std::uint64_t other = (x & 0xF0F0F0F0F0F0F0F0ull) |
                                (((x & 0x0F0F0F0F0F0F0F0Full) + 0x0606060606060606ull) & 0x1010101010101010ull);
    const int f = other != 0 ? std::countr_zero(other) / 8 : 8;
    if (f < 1 || f > 7) return 0;
    // The f decimals as the last of eight digits, zeros before them.
    std::uint64_t d = (x & ((std::uint64_t{1} << (8 * f)) - 1)) << (8 * (8 - f));
    d = (d * 10) + (d >> 8);  // pairs of digits
    d = (((d & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((d >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
        32;
    m = static_cast<std::uint64_t>(q[0] - '0') * kIntPow10[f] + d;
    return f;
  } else {
    (void)q;
    (void)m;
    return 0;
  }
}

// The usual residue value: an optional "-", digits, a point, digits, at most
// 15 digits in all, read from b up to the first other character (or e).
// Returns that position, or null when the text there has no digit or too
// many. The digits as an integer m and 10^f are exact doubles, so one
// division rounds the exact quotient correctly, which is what strtod returns.
//
// short_decimal_parts leaves the division to its caller: `num` is m with
// the sign (exact), `den` 10^f, and the value is num / den (rounding to
// nearest is symmetric, so that is -(m / 10^f) for a "-").
const char* short_decimal_parts(const char* b, const char* e, double& num, double& den) {
  const char* p = b != e && *b == '-' ? b + 1 : b;
  if (e - p >= 10) {
    std::uint64_t m = 0;
    if (const int f = fixed_decimal(p, m)) {
      const double mm = static_cast<double>(m);
      num = *b == '-' ? -mm : mm;
      den = kPow10[f];
      return p + 2 + f;
    }
  }
  std::uint64_t m = 0;
  int digits = 0;
  int frac = 0;
  for (; p != e && static_cast<unsigned>(*p - '0') < 10u; ++p, ++digits) m = m * 10 + static_cast<unsigned>(*p - '0');
  if (p != e && *p == '.') {
    for (++p; p != e && static_cast<unsigned>(*p - '0') < 10u; ++p, ++digits, ++frac) {
      m = m * 10 + static_cast<unsigned>(*p - '0');
    }
  }
  if (digits == 0 || digits > 15) return nullptr;
  const double x = static_cast<double>(m);
  num = *b == '-' ? -x : x;
  den = kPow10[frac];
  return p;
}

const char* short_decimal(const char* b, const char* e, double& v) {
  double num = 0.0;
  double den = 1.0;
  const char* stop = short_decimal_parts(b, e, num, den);
  if (stop != nullptr) v = num / den;
  return stop;
}

}  // namespace

double word_strtod(std::string_view word) {
  const char* b = word.data();
  const char* e = b + word.size();
  if (b != e) {
    const char* q = (*b == '-') ? b + 1 : b;
    double v = 0.0;
    if (short_decimal(b, e, v) == e) return v;
    // Fast path: a plain decimal number. from_chars rounds correctly, as
    // strtod does, so both give the same double; anything it does not cover
    // the same way (signs other than "-", blanks, hexadecimal, inf/nan, out
    // of range) goes to strtod itself.
    if (q != e && (std::isdigit(static_cast<unsigned char>(*q)) || *q == '.')) {
      auto [ptr, ec] = std::from_chars(b, e, v, std::chars_format::general);
      if (ec == std::errc() && (ptr == e || (*ptr != 'x' && *ptr != 'X'))) return v;
    }
  }
  // strtod needs a terminated text.
  if (word.size() < 64) {
    char small[64];
    std::memcpy(small, word.data(), word.size());
    small[word.size()] = '\0';
    return std::strtod(small, nullptr);
  }
  const std::string copy(word);
  return std::strtod(copy.c_str(), nullptr);
}

Ranged<float> fvector_split(std::string_view text, int* n, const Separators& sep) {
  std::vector<std::string> words = split(text, sep);
  int count = static_cast<int>(words.size());
  Ranged<float> v = fvector(0, count - 1);
  for (int i = 0; i < count; ++i) v[i] = narrow_to_float(word_strtod(words[static_cast<std::size_t>(i)]));
  *n = count;
  return v;
}

namespace {

#if defined(__SSE2__)
// Two values of the commonest form side by side, each one digit, the point
// and f decimals (f from 1 to 4) followed by one separator: "0.1234 0.5678 "
// for f = 4, a period of f + 3 characters. Their sixteen characters are
// checked against the form and converted at once: each character less '0',
// widened to 16 bits and multiplied by its weight (10^f for the first
// digit, 0 for the point and the separators, 10^(f-1) down to 1 for the
// decimals) with the products summed, a value's weights apart from the
// other's. The sums are the same integers m the digits make one by one
// (below 10^5, exact in 32 bits and as doubles); the values are m / 10^f
// (see append_split_values for their narrowing).
struct PairForm {
  std::int16_t w0[16];  // weights of the first value's characters
  std::int16_t w1[16];  // weights of the second's
  unsigned digits;      // the characters that must be digits, a bit each
  unsigned point;       // the characters that must be points
  int period;           // f + 3
};

constexpr PairForm pair_form(int f) {
  PairForm form{};
  const int period = f + 3;
  form.period = period;
  for (int v = 0; v < 2; ++v) {
    const int at = v * period;
    std::int16_t* w = v == 0 ? form.w0 : form.w1;
    int weight = 1;
    for (int i = 0; i < f; ++i) weight *= 10;
    w[at] = static_cast<std::int16_t>(weight);
    form.digits |= 1u << at;
    form.point |= 1u << (at + 1);
    for (int i = 0; i < f; ++i) {
      weight /= 10;
      w[at + 2 + i] = static_cast<std::int16_t>(weight);
      form.digits |= 1u << (at + 2 + i);
    }
  }
  return form;
}

constexpr PairForm kPairForms[5] = {PairForm{}, pair_form(1), pair_form(2), pair_form(3), pair_form(4)};

// The sum of a value's weighted characters: lo and hi are the sixteen
// characters less '0' as 16-bit lanes.
inline __m128i weighted_sum(__m128i lo, __m128i hi, const std::int16_t* w) {
  const __m128i s = _mm_add_epi32(_mm_madd_epi16(lo, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w))),
                                  _mm_madd_epi16(hi, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 8))));
  const __m128i t = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(2, 3, 0, 1)));
}

// Reads the two values at p (sixteen characters there to read) when they
// have the form for f decimals and a separator after each; num gets their
// integers m.
inline bool fixed_pair(const char* p, int f, const Separators& sep, double* num) {
  const PairForm& form = kPairForms[f];
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i d = _mm_sub_epi8(x, _mm_set1_epi8('0'));
  const __m128i is_digit = _mm_and_si128(_mm_cmpgt_epi8(d, _mm_set1_epi8(-1)), _mm_cmplt_epi8(d, _mm_set1_epi8(10)));
  const unsigned window = (1u << (2 * form.period - 1)) - 1;
  const auto digit_bits = static_cast<unsigned>(_mm_movemask_epi8(is_digit)) & window;
  const auto point_bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('.')))) & window;
  if (digit_bits != form.digits || point_bits != form.point || !sep(p[form.period - 1]) ||
      !sep(p[2 * form.period - 1])) {
    return false;
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(d, zero);  // the point's -2 has weight 0
  const __m128i hi = _mm_unpackhi_epi8(d, zero);
  const __m128i m = _mm_unpacklo_epi32(weighted_sum(lo, hi, form.w0), weighted_sum(lo, hi, form.w1));
  _mm_storeu_pd(num, _mm_cvtepi32_pd(m));
  return true;
}
#endif

}  // namespace

int append_split_values(std::string_view text, std::vector<float>& out, const Separators& sep) {
  // for_each_word and word_strtod in one pass: a word that is a short
  // decimal ends where its number ends.
  text = trim_blanks(text);
  const char* p = text.data();
  const char* end = p + text.size();
  // Room for every word (each is a character and a separator but the last),
  // written in place and cut to the words found at the end.
  const std::size_t base = out.size();
  out.resize(base + (text.size() + 1) / 2);
  float* to = out.data() + base;
  //
  // The commonest values, one digit, the point and f decimals, m / 10^f:
  // m * 10^-f (the double nearest 10^-f) narrows to the same float as the
  // correctly rounded quotient does. m < 10^(f+1) and f <= 7, so m / 10^f is
  // m' / 2^f with m' = m / 5^f below 10 * 2^f, at most 11 significant bits
  // when exact: never a midpoint of two floats (25 bits). Otherwise it is
  // no closer to a midpoint K / 2^j (K odd, below 2^25) than
  // 1 / (2^(f+j) 5^f), that is 2^-25 * 10^-f > 2^-49 relatively; the
  // quotient rounded to a double (2^-53) and the product (two roundings,
  // under 2^-52) both lie on the same side of every midpoint as the exact
  // value, so each narrows to the float nearest it.
  static constexpr double kInvPow10[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7};
  //
  // Other short decimals are divided a batch at a time, in a loop of
  // divisions alone, two at a time (each rounded as the scalar one is). A
  // short decimal is far inside the float range, so narrowing it is the
  // plain conversion.
  constexpr int kBatch = 32;
  double num[kBatch];
  double den[kBatch];
  std::size_t at[kBatch];
  int k = 0;
  auto flush = [&] {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= k; i += 2) {
      const __m128 q = _mm_cvtpd_ps(_mm_div_pd(_mm_loadu_pd(num + i), _mm_loadu_pd(den + i)));
      to[at[i]] = _mm_cvtss_f32(q);
      to[at[i + 1]] = _mm_cvtss_f32(_mm_shuffle_ps(q, q, _MM_SHUFFLE(1, 1, 1, 1)));
    }
#endif
    for (; i < k; ++i) to[at[i]] = static_cast<float>(num[i] / den[i]);
    k = 0;
  };
  // The commonest values are read with characters after them (sixteen from
  // a word's start): the words that start fewer than kReach characters
  // before the end are read from a copy of the text's last characters with
  // separators after it, which end a word as the end of the text does.
  constexpr std::ptrdiff_t kReach = 16;
  char tail[2 * kReach];
  bool in_tail = false;
  // The decimals of the last value read in the commonest form: the next
  // two values are tried in that form at once.
  int form = 0;
  std::size_t count = 0;
  for (;;) {
    while (p < end && sep(*p)) ++p;
    if (p == end) break;
    if (!in_tail && end - p < kReach) {
      const std::size_t n = static_cast<std::size_t>(end - p);
      std::memcpy(tail, p, n);
      std::memset(tail + n, sep.plain() && !sep.chars().empty() ? sep.chars()[0] : '\0', sizeof tail - n);
      p = tail;
      end = tail + n;
      in_tail = true;
    }
    // A separator set with a digit, point or sign cuts words inside what
    // reads as one number: every word is then found first and converted whole.
    if (!sep.plain()) {
      const char* w = p;
      while (p < end && !sep(*p)) ++p;
      to[count++] = narrow_to_float(word_strtod(std::string_view(w, static_cast<std::size_t>(p - w))));
      continue;
    }
#if defined(__SSE2__)
    double pair[2];
    if (form != 0 && fixed_pair(p, form, sep, pair)) {
      const __m128 q = _mm_cvtpd_ps(_mm_mul_pd(_mm_loadu_pd(pair), _mm_set1_pd(kInvPow10[form])));
      _mm_storel_pi(reinterpret_cast<__m64*>(to + count), q);
      count += 2;
      p += 2 * kPairForms[form].period - 1;
      continue;
    }
#endif
    const bool negative = *p == '-';
    std::uint64_t m = 0;
    if (const int f = fixed_decimal(p + (negative ? 1 : 0), m)) {
      const char* stop = p + (negative ? 3 : 2) + f;
      if (stop == end || sep(*stop)) {
        const double mm = static_cast<double>(m);
        to[count++] = static_cast<float>((negative ? -mm : mm) * kInvPow10[f]);
        form = !negative && f <= 4 ? f : 0;
        p = stop;
        continue;
      }
    }
    form = 0;
    const char* stop = short_decimal_parts(p, end, num[k], den[k]);
    if (stop != nullptr && (stop == end || sep(*stop))) {
      p = stop;
      at[k] = count++;
      if (++k == kBatch) flush();
    } else {
      const char* w = p;
      while (p < end && !sep(*p)) ++p;
      to[count++] = narrow_to_float(word_strtod(std::string_view(w, static_cast<std::size_t>(p - w))));
    }
  }
  flush();
  out.resize(base + count);
  return static_cast<int>(count);
}

// ---------------------------------------------------------------------------
// Fixed-width splitting, sequence text and amino-acid codes

namespace {

// Calls f(word) for every blank- or tab-separated word of the line up to its
// first line end (or its terminator).
template <class F>
void for_each_gword(std::string_view line, F&& f) {
  line = line.substr(0, line.find_first_of(std::string_view("\n\0", 2)));
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) break;
    std::size_t w = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    f(line.substr(w, i - w));
  }
}

constexpr ProteinCodeRow protein_row(char one, const char* three) {
  ProteinCodeRow r{};
  r[0] = one;
  for (std::size_t i = 0; three[i] != '\0'; ++i) r[i + 1] = three[i];
  return r;
}

}  // namespace

int gsplit(std::string_view line, std::vector<std::string>& words) {
  words.clear();
  for_each_gword(line, [&](std::string_view w) { words.emplace_back(w); });
  return static_cast<int>(words.size());
}

Ranged<float> gfvectorsplit(std::string_view line, int* n) {
  int count = 0;
  for_each_gword(line, [&](std::string_view) { ++count; });
  if (count >= MAXWORDS) {
    end_process(1, cformat("fvectorsplit *n %d >= MAXWORDS %d\n", count, MAXWORDS), Channel::both);
  }
  Ranged<float> v = fvector(0, count - 1);
  int i = 0;
  for_each_gword(line, [&](std::string_view w) {
    const std::string word(w);
    const char* p = word.c_str();
    float x = 0.0f;  // a word without a number gives 0
    scan_f(p, x);
    v[i++] = x;
  });
  *n = count;
  return v;
}

std::string& string_filter(std::string& text) {
  static constexpr std::string_view kAlphabet = "ARNDCQEGHILKMFPSTWYV";
  uppercase(text);
  std::size_t kept = 0;
  for (char c : text) {
    if (c == ' ') continue;
    text[kept++] = kAlphabet.find(c) != std::string_view::npos ? c : 'X';
  }
  text.resize(kept);
  return text;
}

const std::array<ProteinCodeRow, 21> proteinlc = {
    protein_row('A', "ALA"), protein_row('C', "CYS"), protein_row('D', "ASP"), protein_row('E', "GLU"),
    protein_row('F', "PHE"), protein_row('G', "GLY"), protein_row('H', "HIS"), protein_row('I', "ILE"),
    protein_row('K', "LYS"), protein_row('L', "LEU"), protein_row('M', "MET"), protein_row('N', "ASN"),
    protein_row('P', "PRO"), protein_row('Q', "GLN"), protein_row('R', "ARG"), protein_row('S', "SER"),
    protein_row('T', "THR"), protein_row('V', "VAL"), protein_row('W', "TRP"), protein_row('Y', "TYR"),
    protein_row('\0', ""),
};

char single_letter_code(std::string_view text) {
  if (text.size() >= 3) {
    for (const ProteinCodeRow& r : proteinlc) {
      if (r[0] == '\0') break;
      if (text.compare(0, 3, std::string_view(r.data() + 1, 3)) == 0) return r[0];
    }
  }
  return 'X';
}

std::string triple_letter_code(char c) {
  for (const ProteinCodeRow& r : proteinlc) {
    if (r[0] == '\0') break;
    if (r[0] == c) return std::string(r.data() + 1);
  }
  return "XXX";
}

std::string& lowercase(std::string& text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string& uppercase(std::string& text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

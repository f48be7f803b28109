// Text and stream utilities: input streams, word splitting and number lists,
// formatted-scanning primitives.
#include "strutils.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "alloc.h"
#include "fatal.h"
#include "readerr.h"
#include "sysutils.h"

extern char** environ;

// ---------------------------------------------------------------------------
// Input streams

namespace {

// Waits for a child, retrying on interruption. Returns its wait status, or -1
// when it cannot be waited for.
int wait_child(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, 0);
    if (r == pid) return status;
    if (r == -1 && errno == EINTR) continue;
    return -1;
  }
}

bool is_standard_stream(std::FILE* fp) { return fp == stdin || fp == stdout || fp == stderr; }

// Starts `args[0]` (found through the search path) with `in_fd` as its
// standard input (when not -1), `out_fd` as its standard output and its
// standard error on /dev/null. Returns false when it could not be started.
bool spawn_child(const std::vector<std::string>& args, int in_fd, int out_fd, pid_t* pid) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  // dup2 clears close-on-exec on the child's copies.
  bool ok = (in_fd < 0 || posix_spawn_file_actions_adddup2(&actions, in_fd, STDIN_FILENO) == 0) &&
            posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO) == 0 &&
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0;
  // The child gets the default broken-pipe handling whatever ours is, so a
  // decompressor whose reader stops early ends quietly.
  sigset_t defaults;
  sigset_t mask;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&mask);
  ok = ok && posix_spawnattr_setsigdefault(&attr, &defaults) == 0 &&
       posix_spawnattr_setsigmask(&attr, &mask) == 0 &&
       posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
  int rc = ok ? posix_spawnp(pid, argv[0], &actions, &attr, argv.data(), environ) : -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0;
}

// Starts `args` with its standard output on a new pipe. Returns the reading
// end as a stream, or null when the child could not be started.
std::FILE* spawn_reader(const std::vector<std::string>& args, pid_t* pid) {
  int fds[2];
  // Close-on-exec, so that no other child (of a stream opened later) holds this
  // pipe and keeps the decompressor from seeing its reader go away.
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  bool started = spawn_child(args, -1, fds[1], pid);
  close(fds[1]);
  if (!started) {
    close(fds[0]);
    return nullptr;
  }
  std::FILE* fp = fdopen(fds[0], "r");
  if (fp == nullptr) {
    close(fds[0]);
    wait_child(*pid);
  }
  return fp;
}

// Starts `args` with its standard input on a new pipe and its standard output
// on `out_fd`. Returns the writing end as a stream, or null when the child
// could not be started.
std::FILE* spawn_writer(const std::vector<std::string>& args, int out_fd, pid_t* pid) {
  int fds[2];
  // Close-on-exec, so that no later child holds the writing end open and keeps
  // this compressor from seeing the end of its input.
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  bool started = spawn_child(args, fds[0], out_fd, pid);
  close(fds[0]);
  if (!started) {
    close(fds[1]);
    return nullptr;
  }
  std::FILE* fp = fdopen(fds[1], "w");
  if (fp == nullptr) {
    close(fds[1]);
    wait_child(*pid);
  }
  return fp;
}

// Closes a pipe stream and waits for its child. With `check`, ends the
// process unless the child ended well: exit status 0, the broken-pipe signal,
// or status 141 (a shell's report of that signal).
void close_child(ChildStream& stream, bool check, const std::string& filename) {
  int status = stream.close_and_wait();
  if (!check) return;
  bool accepted = status == 0 || (WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) ||
                  (WIFEXITED(status) && WEXITSTATUS(status) == 141);
  if (status == -1 || !accepted) fatal_err("Unable to close I/O process, file %s!\n\n", filename.c_str());
}

}  // namespace

ChildStream& ChildStream::operator=(ChildStream&& o) noexcept {
  if (this != &o) {
    close_and_wait();
    fp_ = o.fp_;
    child_ = o.child_;
    owned_ = o.owned_;
    o.fp_ = nullptr;
    o.child_ = -1;
    o.owned_ = false;
  }
  return *this;
}

ChildStream::~ChildStream() { close_and_wait(); }

int ChildStream::close_and_wait() {
  if (fp_ != nullptr && owned_) {
    stream_name_forget(fp_);
    std::fclose(fp_);
  }
  fp_ = nullptr;
  owned_ = false;
  int status = 0;
  if (child_ > 0) status = wait_child(child_);
  child_ = -1;
  return status;
}

InputStream stream_input(std::string& filename, int* is_pipe, int* compression) {
  expand_filename(filename);
  *is_pipe = 0;
  *compression = 0;
  if (filename.starts_with("--")) return InputStream(stdin, -1, false);

  std::FILE* fp = std::fopen(filename.c_str(), "re");
  if (fp == nullptr) fatal_err("Unable to open(r) file %s\n", filename.c_str());
  // A directory opens like a file but reads as nothing: no input file either.
  struct stat st;
  if (fstat(fileno(fp), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(fp);
    fatal_err("Unable to open(r) file %s\n", filename.c_str());
  }
  int c = std::getc(fp);
  // Nor is a file whose first read fails (it would read as empty).
  if (c == EOF && std::ferror(fp)) {
    std::fclose(fp);
    fatal_err("Unable to open(r) file %s\n", filename.c_str());
  }
  if (c != 0x1F) {
    if (c != EOF) std::ungetc(c, fp);
    stream_name_set(fp, filename);
    return InputStream(fp, -1, true);
  }
  int c2 = std::getc(fp);
  std::fclose(fp);

  std::vector<std::string> args;
  // "--" ends the options, so a name that begins with "-" is still a name.
  if (c2 == 0x9D) {
    *compression = 1;
    args = {"uncompress", "-c", "--", filename};
  } else if (c2 == 0x8B) {
    *compression = 2;
    args = {"gzip", "-c", "-d", "-q", "--", filename};
  } else {
    fatal_err("Unrecognised compression format %s!\n\n", filename.c_str());
  }
  *is_pipe = 1;
  pid_t pid = -1;
  std::FILE* pipe = spawn_reader(args, &pid);
  if (pipe == nullptr) fatal_err("Unable to decompress file >%s<!\n\n", filename.c_str());
  stream_name_set(pipe, filename);
  return InputStream(pipe, pid, true);
}

void stream_close(InputStream& stream, int is_pipe, const std::string& filename) {
  std::FILE* fp = stream.get();
  if (fp == nullptr) return;
  if (is_pipe == 0) {
    if (is_standard_stream(fp)) return;  // standard input stays open
    stream.close_and_wait();
    return;
  }
  // A reader that stopped before the end may have made the decompressor fail
  // on its broken pipe in any way (a signal, or an exit status of its own):
  // that is no error. A stream read to its end must have ended cleanly.
  bool at_end = std::feof(fp) || std::ferror(fp) || std::getc(fp) == EOF;
  close_child(stream, at_end, filename);
}

OutputStream stream_output(const std::string& filename, int* is_pipe, int mode) {
  *is_pipe = 0;
  if (mode != 0 && mode != 1 && mode != 2) {
    fatal_err("Unrecognised compression format %d %s!\n\n", mode, filename.c_str());
  }
  if (filename.starts_with("--")) {
    if (mode == 1) outf("# No compression for stdout\n");
    if (mode == 2) outf("# No gzip for stdout\n");
    return OutputStream(out_stream(), -1, false);
  }
  if (mode == 0) {
    std::FILE* fp = std::fopen(filename.c_str(), "we");
    if (fp == nullptr) fatal_err("Cannot write to %s\n", filename.c_str());
    return OutputStream(fp, -1, true);
  }
  // The compressor's output file is opened here, under exactly this name.
  int fd = open(filename.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fatal_err("Cannot write to %s\n", filename.c_str());
  // -f: compress exits with status 2 when it cannot shrink its input (a short
  // text); the data is written either way and must not count as a failure.
  const std::vector<std::string> args =
      mode == 1 ? std::vector<std::string>{"compress", "-c", "-f"} : std::vector<std::string>{"gzip", "-c"};
  pid_t pid = -1;
  std::FILE* pipe = spawn_writer(args, fd, &pid);
  close(fd);
  if (pipe == nullptr) fatal_err("Unable to compress file!\n\n");
  *is_pipe = 1;
  return OutputStream(pipe, pid, true);
}

void stream_close(OutputStream& stream, int is_pipe, const std::string& filename) {
  std::FILE* fp = stream.get();
  if (fp == nullptr) return;
  if (!stream.owned() || is_standard_stream(fp)) {  // standard output stays open
    std::fflush(fp);
    return;
  }
  if (is_pipe == 0) {
    stream.close_and_wait();
    return;
  }
  close_child(stream, true, filename);
}

namespace {

// getline's buffer, kept between calls so reading a file allocates once.
struct LineBuffer {
  char* data = nullptr;
  std::size_t capacity = 0;
  ~LineBuffer() { std::free(data); }
};

}  // namespace

bool read_line(std::FILE* fp, std::string& line) {
  thread_local LineBuffer buf;
  errno = 0;
  ssize_t n = getline(&buf.data, &buf.capacity, fp);
  const int err = errno;
  if (n < 0 && err == ENOMEM && !std::feof(fp)) alloc_failed("a line buffer");
  // A read that failed, also after part of a line, is no end of the input.
  if (std::ferror(fp)) read_failed(fp, err);
  if (n < 0) {
    line.clear();
    return false;
  }
  std::size_t len = static_cast<std::size_t>(n);
  if (const void* nul = std::memchr(buf.data, '\0', len)) len = static_cast<std::size_t>(static_cast<const char*>(nul) - buf.data);
  allocate([&] { line.assign(buf.data, len); }, "Error. Cannot allocate a line buffer\n");
  return true;
}

// ---------------------------------------------------------------------------
// Word splitting and number lists

std::string sepchars = " ,\t";

void def_sepchars(std::string_view chars) { sepchars.assign(chars); }

namespace {

// Membership table of a separator set.
struct SepTable {
  std::array<bool, 256> is_sep{};
  std::string chars;  // the set it was built from
  explicit SepTable(const std::string& set) : chars(set) {
    for (char c : chars) is_sep[static_cast<unsigned char>(c)] = true;
  }
  bool operator()(char c) const { return is_sep[static_cast<unsigned char>(c)]; }
};

// The table of the current separators, built again only when they change
// (splitting runs once per input line).
const SepTable& current_separators() {
  static SepTable table(sepchars);
  if (table.chars != sepchars) table = SepTable(sepchars);
  return table;
}

// The text less its trailing blanks (only the blank, whatever the separators).
std::string_view trim_blanks(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

// Calls f(word) for every word of the text, in order.
template <class F>
void for_each_word(std::string_view text, F&& f) {
  const SepTable& sep = current_separators();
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

std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> words;
  for_each_word(text, [&](std::string_view w) { words.emplace_back(w); });
  return words;
}

int strpos(std::string_view text, int c) {
  // A C text ends at its terminator, which is never compared.
  text = text.substr(0, text.find('\0'));
  std::size_t i = text.find(static_cast<char>(c));
  return i == std::string_view::npos ? -1 : static_cast<int>(i);
}

namespace {

// The usual residue value: an optional "-", digits, a point, digits, at most
// 15 digits in all, read from b up to the first other character (or e).
// Returns that position, or null when the text there has no digit or too
// many. The digits as an integer m and 10^f are exact doubles, so one
// division rounds the exact quotient correctly, which is what strtod returns.
const char* short_decimal(const char* b, const char* e, double& v) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* p = b != e && *b == '-' ? b + 1 : b;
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
  const double x = static_cast<double>(m) / kPow10[frac];
  v = *b == '-' ? -x : x;
  return p;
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

Ranged<float> fvector_split(std::string_view text, int* n) {
  std::vector<std::string> words = split(text);
  int count = static_cast<int>(words.size());
  Ranged<float> v = fvector(0, count - 1);
  for (int i = 0; i < count; ++i) v[i] = narrow_to_float(word_strtod(words[static_cast<std::size_t>(i)]));
  *n = count;
  return v;
}

int append_split_values(std::string_view text, std::vector<float>& out) {
  // for_each_word and word_strtod in one pass: a word that is a short
  // decimal ends where its number ends.
  const SepTable& sep = current_separators();
  text = trim_blanks(text);
  const char* p = text.data();
  const char* end = p + text.size();
  int count = 0;
  while (p < end) {
    while (p < end && sep(*p)) ++p;
    if (p == end) break;
    double v = 0.0;
    const char* stop = short_decimal(p, end, v);
    if (stop != nullptr && (stop == end || sep(*stop))) {
      p = stop;
    } else {
      const char* w = p;
      while (p < end && !sep(*p)) ++p;
      v = word_strtod(std::string_view(w, static_cast<std::size_t>(p - w)));
    }
    out.push_back(narrow_to_float(v));
    ++count;
  }
  return count;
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

void skip_comments(std::FILE* fp) {
  for (;;) {
    int c = read_char(fp);
    if (c == EOF || c == '\0') return;
    if (c != '#') {
      std::ungetc(c, fp);
      return;
    }
    // The rest of the comment line, whatever its length.
    do {
      c = read_char(fp);
    } while (c != EOF && c != '\n');
    if (c == EOF) return;
  }
}

// ---------------------------------------------------------------------------
// Formatted-scanning primitives

namespace {

// White space of the "C" locale, the only one the program runs in.
bool is_space(char c) { return c == ' ' || static_cast<unsigned>(c - '\t') < 5u; }

// An integer conversion: strtoll on the text (it skips white space itself).
bool scan_integer(const char*& p, int base, long long& v) {
  // The usual case, a short decimal number (a leading 1 to 9 is decimal in
  // every base asked for here), needs no call.
  if (static_cast<unsigned>(*p - '1') < 9u && (base == 0 || base == 10)) {
    const char* q = p;
    long long x = 0;
    for (int n = 0; n < 18 && static_cast<unsigned>(*q - '0') < 10u; ++n, ++q) x = x * 10 + (*q - '0');
    if (static_cast<unsigned>(*q - '0') >= 10u) {
      v = x;
      p = q;
      errno = 0;
      return true;
    }
  }
  char* end = nullptr;
  errno = 0;
  v = std::strtoll(p, &end, base);
  if (end == p) return false;
  p = end;
  return true;
}

}  // namespace

void scan_ws(const char*& p) {
  while (is_space(*p)) ++p;
}

bool scan_i(const char*& p, int& v) {
  long long x = 0;
  if (!scan_integer(p, 0, x)) return false;
  v = static_cast<int>(x);  // modular narrowing, as scanf stores a long into an int
  return true;
}

bool scan_d(const char*& p, int& v) {
  long long x = 0;
  if (!scan_integer(p, 10, x)) return false;
  v = static_cast<int>(x);
  return true;
}

bool scan_ld(const char*& p, long& v) {
  char* end = nullptr;
  long x = std::strtol(p, &end, 10);
  if (end == p) return false;
  p = end;
  v = x;
  return true;
}

bool scan_f(const char*& p, float& v) {
  char* end = nullptr;
  float x = std::strtof(p, &end);
  if (end == p) return false;
  p = end;
  v = x;
  return true;
}

bool scan_lf(const char*& p, double& v) {
  char* end = nullptr;
  double x = std::strtod(p, &end);
  if (end == p) return false;
  p = end;
  v = x;
  return true;
}

bool scan_s(const char*& p, std::string& w) {
  scan_ws(p);
  if (*p == '\0') return false;
  const char* b = p;
  while (*p != '\0' && !is_space(*p)) ++p;
  w.assign(b, static_cast<std::size_t>(p - b));
  return true;
}

bool scan_lit(const char*& p, std::string_view text) {
  for (char c : text) {
    if (is_space(c)) {
      scan_ws(p);
    } else {
      if (c == '\0' || *p != c) return false;
      ++p;
    }
  }
  return true;
}

// respred-prep merge: the predictor's outputs of the shards of one input,
// in shard order, into the output of one run over the whole input.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "fatal.h"
#include "prep_io.h"

namespace {

const char* const kUsage =
    "Usage: respred-prep merge -o OUT SHARD_OUTPUT...\n"
    "Joins the outputs of respred runs over the shards of one input (see\n"
    "respred-prep split), given in shard order, into the output one run over\n"
    "the whole input prints. The run header and option lines come from the\n"
    "first shard; every shard's network-loading lines must be the same (one\n"
    "network list) and are kept once; the closing \"# Nlines\" line carries\n"
    "the total. An output that is not a complete respred output is an error,\n"
    "and then no OUT is written. Outputs whose file names begin with\n"
    "shard-NNN (as split names the shards) must come in the order of their\n"
    "numbers.\n"
    "\n"
    "  -o, --output OUT  the merged file ('-': standard output)\n"
    "  -h, --help        this text\n";

constexpr const char* kListing = "# Command line parameters set to:";
constexpr const char* kListingRow = "#\t[";
constexpr const char* kTotals = "# Nlines ";
constexpr const char* kTotalsTail = " processed thorugh ";  // as the predictor spells it

// A shard output that is not what one run prints, at `line`.
[[noreturn]] void incomplete_at(const TextInput& in, long line, const char* what) {
  fatal_err("Error. %s is not a complete respred output: %s (line %ld)\n", in.name().c_str(), what, line);
}

// The same at the line last read.
[[noreturn]] void incomplete(const TextInput& in, const char* what) { incomplete_at(in, in.line_no(), what); }

// The next line of a shard output, with its line end, in `line`.
bool read(TextInput& in, std::string& line) {
  if (!in.next()) return false;
  line.assign(in.raw());
  return true;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The closing line: "# Nlines N processed thorugh K Neural Networks".
bool parse_totals(const std::string& line, long long& lines, std::string& tail) {
  if (!starts_with(line, kTotals)) return false;
  const char* p = line.c_str() + std::strlen(kTotals);
  char* end = nullptr;
  lines = std::strtoll(p, &end, 10);
  if (end == p || !starts_with(end, kTotalsTail)) return false;
  tail = end;
  return true;
}

// Reads the run header and the option listing into `preamble` and returns
// the line after them, the first network-loading line.
std::string read_preamble(TextInput& in, std::string& preamble) {
  std::string line;
  bool listing = false;
  while (read(in, line)) {
    if (!starts_with(line, "#")) incomplete(in, "no option listing before the first prediction");
    if (listing && !starts_with(line, kListingRow)) return line;
    if (starts_with(line, kListing)) listing = true;
    preamble += line;
  }
  incomplete(in, "it ends before its networks are read");
}

// Reads the network-loading lines from `first` up to and including
// "# SYNNLAY ...".
std::string read_loading(TextInput& in, std::string first) {
  std::string loading = std::move(first);
  std::string line = loading;
  while (!starts_with(line, "# SYNNLAY ")) {
    if (!read(in, line)) incomplete(in, "it ends before its networks are read");
    if (!starts_with(line, "#")) incomplete(in, "a prediction before its networks are read");
    loading += line;
  }
  return loading;
}

// Copies the sequences' lines to `out` and returns the residue count of the
// closing line; `tail` receives the rest of that line. The input is read and
// written in blocks; after the closing line nothing may follow.
long long copy_sequences(TextInput& in, OutputFile& out, std::string& tail) {
  constexpr std::size_t kBlock = std::size_t{1} << 17;  // stays in the cache between the read and the write
  std::vector<char> buf(kBlock);
  std::size_t filled = 0;  // bytes in buf; those past the last line end are carried over
  long long lines = -1;
  bool ended = false;
  bool eof = false;
  while (!eof) {
    const std::size_t n = in.read_bytes(buf.data() + filled, buf.size() - filled);
    eof = n == 0;
    filled += n;
    const char* const begin = buf.data();
    const char* complete = begin + filled;  // whole lines: up to the last line end
    if (!eof) {
      const void* last = memrchr(begin, '\n', filled);
      if (last == nullptr) {
        if (filled == buf.size()) buf.resize(2 * buf.size());  // a line longer than the buffer
        continue;
      }
      complete = static_cast<const char*>(last) + 1;
    }
    // Only lines that begin like the closing line or an error line are
    // looked at; the runs of lines between them are written as they are.
    const char* run = begin;
    for (const char* p = begin; p != complete;) {
      if (ended) incomplete_at(in, in.line_no() + 1, "lines after its closing line");
      const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(complete - p));
      const char* next = nl != nullptr ? static_cast<const char*>(nl) + 1 : complete;
      in.count_lines(1);
      if (*p == '#' || *p == 'E') {
        const std::string_view line(p, static_cast<std::size_t>(next - p));
        if (line.starts_with("Error")) incomplete(in, "it reports an error");
        if (line.starts_with(kTotals) && parse_totals(std::string(line), lines, tail)) {
          std::fwrite(run, 1, static_cast<std::size_t>(p - run), out.get());
          run = next;
          ended = true;
        }
      }
      p = next;
    }
    std::fwrite(run, 1, static_cast<std::size_t>(complete - run), out.get());
    filled = static_cast<std::size_t>(begin + filled - complete);
    std::memmove(buf.data(), complete, filled);
  }
  if (!ended) incomplete(in, "it has no closing \"# Nlines\" line (cut short?)");
  return lines;
}

// The number NNN of a file named shard-NNN..., or -1.
long shard_number(const std::string& path) {
  const std::string base = std::filesystem::path(path).filename().string();
  if (!base.starts_with("shard-")) return -1;
  std::size_t end = 6;
  while (end < base.size() && end < 15 && std::isdigit(static_cast<unsigned char>(base[end])) != 0) ++end;
  if (end == 6 || (end < base.size() && std::isdigit(static_cast<unsigned char>(base[end])) != 0)) return -1;
  return std::stol(base.substr(6, end - 6));
}

// Shard outputs named by their shard numbers come in the order of them.
void refuse_shards_out_of_order(std::span<char* const> files) {
  const char* before = nullptr;
  long number_before = -1;
  for (const char* file : files) {
    const long n = shard_number(file);
    if (n < 0) continue;
    if (before != nullptr && n <= number_before) {
      fatal_err(
          "Error. respred-prep merge: %s (shard %ld) comes after %s (shard %ld); give the shard outputs in "
          "shard order\n",
          file, n, before, number_before);
    }
    before = file;
    number_before = n;
  }
}

}  // namespace

int cmd_merge(int argc, char** argv) {
  static const option longopts[] = {
      {"output", required_argument, nullptr, 'o'}, {"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
  std::string out_path;
  const int first = parse_options(argc, argv, "o:h", longopts, kUsage, [&](int, const char* arg) { out_path = arg; });
  if (first < 0) return 0;
  if (out_path.empty() || first >= argc) {
    fatal_err("Error. respred-prep merge needs -o OUT and at least one shard output (respred-prep merge -h)\n");
  }

  refuse_shards_out_of_order(std::span<char* const>(argv + first, argv + argc));
  refuse_output_among_inputs(out_path, {argv + first, argv + argc});
  OutputFile out(out_path);
  std::string loading_first;  // the first shard's network-loading lines
  std::string tail_first;     // and the rest of its closing line
  long long total = 0;
  for (int i = first; i < argc; ++i) {
    TextInput in(argv[i]);
    std::string preamble;
    const std::string loading = read_loading(in, read_preamble(in, preamble));
    if (i == first) {
      std::fputs(preamble.c_str(), out.get());
      std::fputs(loading.c_str(), out.get());
      loading_first = loading;
    } else if (loading != loading_first) {
      incomplete(in, "its networks are not those of the first shard");
    }
    std::string tail;
    total += copy_sequences(in, out, tail);
    if (i == first) {
      tail_first = tail;
    } else if (tail != tail_first) {
      incomplete(in, "its network count differs from the first shard's");
    }
    in.close();
  }
  std::fprintf(out.get(), "%s%lld%s", kTotals, total, tail_first.c_str());
  out.commit();
  return 0;
}

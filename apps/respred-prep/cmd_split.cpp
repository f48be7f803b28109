// respred-prep split: a residue or FASTA file cut at sequence boundaries
// into shards balanced by residues.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "fatal.h"
#include "prep_io.h"
#include "sequence_reader.h"
#include "strutils.h"

namespace {

const char* const kUsage =
    "Usage: respred-prep split (-n N | -r R) -o DIR FILE\n"
    "Cuts a residue file or a FASTA file (plain, gzip, compress, or '-') at\n"
    "sequence boundaries into at most N shards holding about as many residues\n"
    "each, never an empty one: DIR/shard-001.EXT, DIR/shard-002.EXT, ... in\n"
    "input order (EXT is fasta for FASTA input, else the input's own\n"
    "extension when it is letters, digits, '_' and '-', else txt). The lines\n"
    "are copied as they are. A profile file and an activity file of the same\n"
    "sequences split into the same pieces.\n"
    "\n"
    "  -n, --shards N   the most shards to write (at least 1)\n"
    "  -r, --residues R shards of about R residues each: as many shards as\n"
    "                   the residues fill, rounded up (R at least 1)\n"
    "  -o, --output DIR the folder for the shards (made when missing)\n"
    "  -h, --help       this text\n";

struct SplitOptions {
  long shards = 0;
  long long residues = 0;  // per shard, when given instead of the count
  std::string dir;
  std::string input;
};

// Fills `o`; false for -h (the help was printed).
bool parse(int argc, char** argv, SplitOptions& o) {
  static const option longopts[] = {{"shards", required_argument, nullptr, 'n'},
                                    {"residues", required_argument, nullptr, 'r'},
                                    {"output", required_argument, nullptr, 'o'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {nullptr, 0, nullptr, 0}};
  const int first = parse_options(argc, argv, "n:r:o:h", longopts, kUsage, [&](int c, const char* arg) {
    char* end = nullptr;
    switch (c) {
      case 'o': o.dir = arg; break;
      case 'n':
        o.shards = std::strtol(arg, &end, 10);
        if (end == arg || *end != '\0' || o.shards < 1) {
          fatal_err("Error. The number of shards must be a whole number of at least 1, not %s\n", arg);
        }
        break;
      case 'r':
        o.residues = std::strtoll(arg, &end, 10);
        if (end == arg || *end != '\0' || o.residues < 1) {
          fatal_err("Error. The residues per shard must be a whole number of at least 1, not %s\n", arg);
        }
        break;
    }
  });
  if (first < 0) return false;
  if ((o.shards == 0) == (o.residues == 0) || o.dir.empty() || first != argc - 1) {
    fatal_err("Error. respred-prep split needs -n N or -r R, -o DIR and one input file (respred-prep split -h)\n");
  }
  o.input = argv[first];
  return true;
}

// The extension of the shards: "fasta", or the input's last extension
// without a compression suffix ("txt" when it has none, or one of other
// characters).
std::string shard_extension(const std::string& input, bool fasta) {
  if (fasta) return "fasta";
  std::filesystem::path p = std::filesystem::path(input).filename();
  if (p.extension() == ".gz" || p.extension() == ".Z") p = p.stem();
  const std::string ext = p.extension().string();
  // Letters, digits, '_' and '-' only: no blank or control character of an
  // odd input name reaches the shards'.
  const bool plain = ext.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-", 1) ==
                     std::string::npos;
  return ext.size() > 1 && plain ? ext.substr(1) : "txt";
}

std::string shard_name(const std::string& dir, long k, long count, const std::string& ext) {
  const std::size_t width = std::max<std::size_t>(3, std::to_string(count).size());
  std::string num = std::to_string(k + 1);
  num.insert(0, width - std::min(width, num.size()), '0');
  return (std::filesystem::path(dir) / ("shard-" + num + "." + ext)).string();
}

struct Totals {
  long long residues = 0;
  long long sequences = 0;
  long long start = 0;  // where the first sequence begins (blank lines before it belong to none)
  bool fasta = false;
};

// The size of one sequence, as the counting pass records it.
struct Entry {
  long long bytes = 0;
  long long residues = 0;
};

// The counting pass: the totals, and every sequence's size in `index` (a
// temporary file, so that memory stays flat however many sequences there
// are).
Totals count(const std::string& input, std::FILE* index) {
  SequenceReader reader(input);
  Totals t;
  t.fasta = reader.is_fasta();
  std::string_view text;
  Entry e;
  while (reader.next(text, e.residues)) {
    if (t.sequences == 0) t.start = reader.offset();
    e.bytes = static_cast<long long>(text.size());
    std::fwrite(&e, sizeof e, 1, index);
    t.residues += e.residues;
    ++t.sequences;
  }
  reader.close();
  if (std::fflush(index) != 0 || std::ferror(index))
    fatal_err("Error. Cannot write a temporary file: %s\n", std::strerror(errno));
  return t;
}

// The input read a second time, as bytes: the cutting pass copies what the
// counting pass measured, without looking at the lines again.
class ByteCopy {
 public:
  explicit ByteCopy(const std::string& input) : in_(input), buf_(kBlock) {}
  // Copies the next `n` bytes to `out` (nullptr: passes over them).
  void copy(long long n, std::FILE* out) {
    while (n > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<long long>(n, static_cast<long long>(buf_.size())));
      const std::size_t got = in_.read_bytes(buf_.data(), want);
      if (got == 0) fatal_err("Error. %s changed while it was split\n", in_.name().c_str());
      if (out != nullptr) std::fwrite(buf_.data(), 1, got, out);
      n -= static_cast<long long>(got);
    }
  }
  void close() { in_.close(); }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 17;
  TextInput in_;
  std::vector<char> buf_;
};

// Standard input cannot be read twice: it is copied to a file first, of a
// name no other file has (nor another run's copy).
std::string spool_stdin(const std::string& dir) {
  std::string path = (std::filesystem::path(dir) / ".stdin.spool.XXXXXX").string();
  const int fd = mkstemp(path.data());
  std::FILE* out = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (out == nullptr) fatal_err("Error. Cannot write to %s\n", path.c_str());
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) std::fwrite(buf, 1, n, out);
  const bool failed = std::ferror(stdin) || std::ferror(out);
  if (std::fclose(out) != 0 || failed) {
    std::remove(path.c_str());
    fatal_err("Error. Cannot copy standard input to %s\n", path.c_str());
  }
  return path;
}

struct CloseFile {
  void operator()(std::FILE* fp) const { std::fclose(fp); }
};

// The counting pass's index: a file in the shards' folder without a name
// (removed at once, gone with the process).
std::unique_ptr<std::FILE, CloseFile> index_file(const std::string& dir) {
  std::string path = (std::filesystem::path(dir) / ".split-index.XXXXXX").string();
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) fatal_err("Error. Cannot write to %s: %s\n", path.c_str(), std::strerror(errno));
  unlink(path.c_str());
  std::unique_ptr<std::FILE, CloseFile> fp(fdopen(fd, "w+b"));
  if (fp == nullptr) {
    close(fd);
    fatal_err("Error. Cannot write to %s: %s\n", path.c_str(), std::strerror(errno));
  }
  return fp;
}

struct RemoveOnExit {
  std::string path;
  ~RemoveOnExit() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

}  // namespace

int cmd_split(int argc, char** argv) {
  SplitOptions opt;
  if (!parse(argc, argv, opt)) return 0;
  std::error_code ec;
  std::filesystem::create_directories(opt.dir, ec);
  if (!std::filesystem::is_directory(opt.dir)) fatal_err("Error. Cannot make the folder %s\n", opt.dir.c_str());

  refuse_folder_outputs_among_inputs(opt.dir, "shard-", {opt.input});
  RemoveOnExit spool;
  std::string input = opt.input;
  if (input == "-") input = spool.path = spool_stdin(opt.dir);
  const std::unique_ptr<std::FILE, CloseFile> index = index_file(opt.dir);
  const Totals total = count(input, index.get());
  if (total.sequences == 0) fatal_err("Error. No sequence in %s\n", opt.input.c_str());
  const long long wanted = opt.residues > 0 ? total.residues / opt.residues + (total.residues % opt.residues != 0)
                                            : opt.shards;
  const long shards = static_cast<long>(std::clamp<long long>(wanted, 1, total.sequences));

  std::rewind(index.get());
  ByteCopy input_bytes(input);
  input_bytes.copy(total.start, nullptr);
  const std::string ext = shard_extension(opt.input, total.fasta);
  // Every shard is written whole before it is renamed into place; an error
  // removes the unfinished one.
  auto out = std::make_unique<OutputFile>(shard_name(opt.dir, 0, shards, ext));
  long k = 0;
  long long in_shard = 0;  // sequences in the current shard
  long long bytes = 0;     // and their bytes
  long long before = 0;    // residues of the shards before this sequence
  Entry e;
  for (long long seen = 0; seen < total.sequences; ++seen) {
    if (std::fread(&e, sizeof e, 1, index.get()) != 1) fatal_err("Error. Cannot read a temporary file\n");
    const long long n = e.residues;
    // A new shard begins where this sequence's middle passes the current
    // shard's share of the residues, or where every sequence left must have
    // a shard of its own.
    const long long left = total.sequences - seen;
    const long long target = total.residues * (k + 1) / shards;
    if (in_shard > 0 && k + 1 < shards && (2 * before + n > 2 * target || left == shards - k - 1)) {
      input_bytes.copy(bytes, out->get());
      out->commit();
      out = std::make_unique<OutputFile>(shard_name(opt.dir, ++k, shards, ext));
      in_shard = 0;
      bytes = 0;
    }
    bytes += e.bytes;
    before += n;
    ++in_shard;
  }
  input_bytes.copy(bytes, out->get());
  input_bytes.close();
  out->commit();
  return 0;
}

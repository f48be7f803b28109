// respred-prep pssm: profile lines from PSI-BLAST ASCII PSSM files.
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "commands.h"
#include "fasta_reader.h"
#include "fatal.h"
#include "prep_io.h"
#include "strutils.h"
#include "web_text.h"

namespace {

// Turns PSI-BLAST ASCII PSSM files into profile lines, one per matrix row, each with the label,
// the residue letter, the chain name, the position and 20 values between 0 and 1. cmd_pssm checks
// the options and the chain name of each file, then calls convert for each file in turn, all
// writing to one output that is committed only after the last file. convert finds the column
// header, reads the numbered rows until the first blank line or the end, and then requires the
// psiblast statistics footer. With --fasta, each row's letter and the final row count are also
// checked against one FASTA record.
constexpr const char* kHelp =
    "Usage: respred-prep pssm [OPTION]... FILE...\n"
    "Writes a profile file (label, letter, chain, position, 20 values a line)\n"
    "from PSI-BLAST ASCII PSSM files (psiblast -out_ascii_pssm; plain, gzip or\n"
    "compress, or '-' for standard input with --name). The values are the 20\n"
    "log-odds scores s of each position, in the column order of the file's\n"
    "header, as numbers in 0..1 with 4 decimals.\n"
    "\n"
    "  -s, --scale=HOW       logistic (default): 1/(1+e^-s), usual for real\n"
    "                        profiles; half: 1/(1+e^(-s/2)), the scale of the\n"
    "                        example networks' BLOSUM62 rows; percent: the\n"
    "                        weighted observed percentages / 100\n"
    "  -n, --name=NAME       the chain name (one FILE only); default: the file\n"
    "                        name without its folder and extensions\n"
    "  -f, --fasta=FILE      check letters and positions against the record of\n"
    "                        that name in FILE (or its only record)\n"
    "  -l, --label=C         label of every line (default '?')\n"
    "  -o, --output=FILE     write to FILE (only once it is complete)\n"
    "  -h, --help            this text\n"
    "\n"
    "The example profile networks were trained on BLOSUM62 rows, not on real\n"
    "profiles: PSSM input needs networks trained on it (respred-train).\n";

// How the 20 integers of a row become values: logistic and half read the log-odds scores, and
// percent reads the weighted percentages that follow them.
enum class Scale { logistic, half, percent };

// The first 20 header columns must hold exactly these letters, each once, in any order.
constexpr std::string_view kAminoAcids = "ARNDCQEGHILKMFPSTWYV";

// The chain name of a file: its last path part up to the first '.'.
std::string stem(const std::string& path) {
  // Example: "/data/1abc.pssm.gz" gives the base "1abc.pssm.gz" and then the stem "1abc".
  const std::size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The search starts at index 1, so a leading dot is kept: ".x.pssm" gives ".x".
  const std::size_t dot = base.find('.', 1);
  if (dot != std::string::npos) base.erase(dot);
  return base;
}

// True only when the whole word is a base-10 integer within the range of long, so "12a", "" and
// overflowing values are all rejected.
bool to_int(const std::string& word, long& v) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtol(word.c_str(), &end, 10);
  return errno == 0 && end == word.c_str() + word.size();
}

// The sequence the PSSM is checked against: the record named `name` in
// `fasta`, or its only record.
FastaRecord expected_chain(const std::string& fasta, const std::string& name) {
  // The first record whose name matches is returned at once. Failing that, a file holding exactly
  // one record gives that record whatever its name, and any other file is a fatal error.
  FastaReader reader(fasta);
  FastaRecord rec, only;
  int records = 0;
  while (reader.next(rec)) {
    if (rec.name == name) return rec;
    if (++records == 1) only = rec;
  }
  if (records == 1) return only;
  fatal_err("Error. %s holds no record named %s\n", fasta.c_str(), name.c_str());
}

struct Options {
  Scale scale = Scale::logistic;
  std::string name;
  std::string fasta;
  char label = '?';
};

// One PSSM file to profile lines.
void convert(const std::string& file, const Options& opt, std::FILE* fp) {
  // The chain name goes into every line and is also the record name looked up in the FASTA file.
  const std::string name = opt.name.empty() ? stem(file) : opt.name;
  FastaRecord want;
  if (!opt.fasta.empty()) want = expected_chain(opt.fasta, name);

  TextInput in(file);
  std::string line;
  std::vector<std::string> words;
  // The header: the first line of single letters only, at least 20 of them.
  for (;;) {
    if (!in.next(line)) fatal_err("Error. %s: no PSSM header line (the column letters A R N D ...)\n", file.c_str());
    // Lines with fewer than 20 words are skipped, so psiblast's title line and blank lines never
    // count as the header.
    if (gsplit(line, words) < 20) continue;
    bool letters = true;
    // Every word must be one capital letter. Only the first 20 are then checked against the amino
    // acids, so a header that also names the percentage columns still passes.
    for (const std::string& w : words) letters = letters && w.size() == 1 && w[0] >= 'A' && w[0] <= 'Z';
    if (!letters) continue;
    std::string seen;
    for (int j = 0; j < 20; ++j) {
      const char c = words[static_cast<std::size_t>(j)][0];
      if (kAminoAcids.find(c) == std::string_view::npos || seen.find(c) != std::string::npos) {
        in.fail("the header's first 20 columns are not the 20 amino acids, each once");
      }
      seen += c;
    }
    break;
  }

  // A score-based row needs the position, the letter and 20 scores (22 words). Percent needs 20
  // more, because it reads words 22 to 41.
  const std::size_t needed = opt.scale == Scale::percent ? 42 : 22;
  long pos = 0;
  char text[32];
  std::string out;
  for (;;) {
    // The matrix ends at the end of the input or at the first blank line. The footer check below
    // reads whatever follows.
    if (!in.next(line) || gsplit(line, words) == 0) break;
    long number = 0;
    if (!to_int(words[0], number) || words.size() < 2 || words[1].size() != 1) {
      in.fail("not a PSSM row (position, letter, 20 scores, 20 percentages)");
    }
    if (words.size() < needed) {
      in.fail("%zu words, but a PSSM row has %zu or more (position, letter, 20 scores, 20 percentages)", words.size(),
              needed);
    }
    // Positions must run 1, 2, 3, and so on without a gap, so pos always equals the number of rows
    // read.
    if (number != pos + 1) in.fail("position %ld where %ld was expected", number, pos + 1);
    pos = number;
    // The letter is upper-cased before it is compared with the FASTA record, but the record's
    // letters are compared exactly as they are.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(words[1][0])));
    if (!opt.fasta.empty()) {
      // The bounds check comes before the lookup, because pos - 1 would otherwise index past the
      // record's sequence.
      if (static_cast<std::size_t>(pos) > want.sequence.size()) {
        in.fail("position %ld, but the record %s of %s has %zu residues", pos, want.name.c_str(), opt.fasta.c_str(),
                want.sequence.size());
      }
      const char w = want.sequence[static_cast<std::size_t>(pos - 1)];
      if (w != letter) {
        in.fail("residue %ld is %c, but %c in the record %s of %s", pos, letter, w, want.name.c_str(),
                opt.fasta.c_str());
      }
    }
    out.clear();
    out += opt.label;
    out += ' ';
    out += letter;
    out += ' ';
    out += name;
    out += ' ';
    out += std::to_string(pos);
    const std::size_t first = opt.scale == Scale::percent ? 22 : 2;
    for (int j = 0; j < 20; ++j) {
      long v = 0;
      const std::string& w = words[first + static_cast<std::size_t>(j)];
      if (!to_int(w, v)) in.fail("'%s' is not a whole number", w.c_str());
      double x = 0.0;
      switch (opt.scale) {
        // Example: s = 2 gives 1/(1+e^-2) = 0.8808, and s = 0 gives 0.5000.
        case Scale::logistic: x = 1.0 / (1.0 + std::exp(-static_cast<double>(v))); break;
        // Example: s = 2 gives 1/(1+e^-1) = 0.7311.
        case Scale::half: x = 1.0 / (1.0 + std::exp(-static_cast<double>(v) / 2.0)); break;
        case Scale::percent:
          if (v < 0 || v > 100) in.fail("the percentage %ld is outside 0..100", v);
          // Example: 37 gives 0.3700.
          x = static_cast<double>(v) / 100.0;
          break;
      }
      // The value is between 0 and 1, so " %.4f" takes 7 characters and fits easily in text.
      std::snprintf(text, sizeof text, " %.4f", x);
      out += text;
    }
    out += '\n';
    std::fputs(out.c_str(), fp);
  }
  // A header followed by no rows at all is an error, not an empty profile.
  if (pos == 0) in.fail("no PSSM rows after the header");
  // Each row was already checked against the record, so this only catches a PSSM shorter than the
  // record.
  if (!opt.fasta.empty() && static_cast<std::size_t>(pos) != want.sequence.size()) {
    in.fail("%ld positions, but the record %s of %s has %zu residues", pos, want.name.c_str(), opt.fasta.c_str(),
            want.sequence.size());
  }
  // psiblast ends the matrix with its statistics ("K Lambda" and four rows);
  // a file without them was cut short.
  bool footer = false;
  while (in.next(line)) footer = footer || line.find("Lambda") != std::string::npos;
  if (!footer) in.fail("the file ends without the K and Lambda lines that follow the matrix (cut short?)");
  in.close();
}

}  // namespace

int cmd_pssm(int argc, char** argv) {
  static const option longopts[] = {{"scale", required_argument, nullptr, 's'},
                                    {"name", required_argument, nullptr, 'n'},
                                    {"fasta", required_argument, nullptr, 'f'},
                                    {"label", required_argument, nullptr, 'l'},
                                    {"output", required_argument, nullptr, 'o'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {nullptr, 0, nullptr, 0}};
  Options opt;
  std::string output;
  // parse_options returns the index of the first file argument, or a negative value once -h has
  // printed the help.
  const int first = parse_options(argc, argv, "s:n:f:l:o:h", longopts, kHelp, [&](int c, const char* arg) {
    const std::string_view v = arg == nullptr ? "" : arg;
    switch (c) {
      case 's':
        if (v == "logistic") {
          opt.scale = Scale::logistic;
        } else if (v == "half") {
          opt.scale = Scale::half;
        } else if (v == "percent") {
          opt.scale = Scale::percent;
        } else {
          fatal_err("Error. respred-prep pssm: --scale is logistic, half or percent, not '%s'\n", arg);
        }
        break;
      case 'n':
        // A name containing blanks, tabs or commas is rejected before chain_name_fault judges the
        // rest.
        if (v.empty() || v.find_first_of(" \t,") != std::string_view::npos) {
          fatal_err("Error. respred-prep pssm: --name takes one word, not '%s'\n", arg);
        }
        if (const std::string fault = chain_name_fault(v); !fault.empty()) {
          fatal_err("Error. respred-prep pssm: --name: %s\n", fault.c_str());
        }
        opt.name = arg;
        break;
      case 'f': opt.fasta = arg; break;
      case 'l': opt.label = label_option("pssm", arg); break;
      case 'o': output = arg; break;
    }
  });
  if (first < 0) return 0;
  const std::vector<std::string> files(argv + first, argv + argc);
  if (files.empty()) fatal_err("Error. respred-prep pssm: no PSSM file given (respred-prep pssm -h)\n");
  if (!opt.name.empty() && files.size() > 1) fatal_err("Error. respred-prep pssm: --name needs a single PSSM file\n");
  // The FASTA file also counts as an input, so -o cannot overwrite it either.
  std::vector<std::string> inputs = files;
  if (!opt.fasta.empty()) inputs.push_back(opt.fasta);
  refuse_output_among_inputs(output, inputs);

  OutputFile out(output);
  std::unordered_map<std::string, std::string> seen;  // chain name -> its file
  for (const std::string& file : files) {
    // With --name there is only one file (checked above), so "-" is allowed only in that case.
    if (file == "-" && opt.name.empty()) fatal_err("Error. respred-prep pssm: standard input needs --name\n");
    const std::string name = opt.name.empty() ? stem(file) : opt.name;
    if (name.empty())
      fatal_err("Error. respred-prep pssm: no chain name in the file name %s (use --name)\n", file.c_str());
    if (const std::string fault = chain_name_fault(name); !fault.empty()) {
      fatal_err("Error. respred-prep pssm: %s: %s (--name sets another)\n", file.c_str(), fault.c_str());
    }
    // A repeated chain name is only warned about. The file is still converted, and the first file
    // that used the name is the one reported.
    auto [it, added] = seen.try_emplace(name, file);
    if (!added) warn("%s: the chain name %s was used before, for %s", file.c_str(), name.c_str(), it->second.c_str());
    convert(file, opt, out.get());
  }
  // Nothing reaches the output file until every input has converted without a fatal error.
  out.commit();
  return 0;
}

// respred-prep dssp: residue labels from DSSP output (classic or mmCIF).
#include <getopt.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "commands.h"
#include "blosum.h"
#include "dssp_reader.h"
#include "fatal.h"
#include "prep_io.h"
#include "strutils.h"
#include "web_text.h"

namespace {

// Prints the usage text; -h sends it to standard output.
void print_help(std::FILE* fp) {
  std::fprintf(fp,
               "Usage: respred-prep dssp [OPTION]... [FILE]...\n"
               "Writes the secondary structure of DSSP output as a labelled residue file: one line\n"
               "'CLASS LETTER CHAIN POSITION' per residue, the chain named FILESTEM_CHAINID and\n"
               "counted from 1 within each chain. FILE holds the classic DSSP format or the mmCIF\n"
               "mkdssp writes, plain, gzip or compress data; '-' (or no FILE) reads standard input.\n"
               "\n"
               "  -o, --output FILE    write to FILE (created complete or not at all); default\n"
               "                       standard output\n"
               "  -m, --map MAP        state-to-class reduction, entries STATES:CLASS separated by\n"
               "                       commas; states H B E G I T S P and - (none); '*' stands for\n"
               "                       the states not named, which otherwise go to C\n"
               "                       (default HGI:H,EB:E)\n"
               "  -n, --name NAME      chain names NAME_CHAINID instead of the file's stem (one\n"
               "                       FILE only; standard input's stem is 'stdin')\n"
               "      --profile blosum62\n"
               "                       labelled profile: each line also carries the 20 values of\n"
               "                       the letter's BLOSUM62 row, s as 1/(1+e^(-s/2))\n"
               "  -h, --help           print this help and exit\n"
               "\n"
               "Break lines ('!') write nothing; lowercase bridge letters are cysteines. The mmCIF\n"
               "form writes strands and isolated bridges alike (STRN), so it takes no map that\n"
               "gives E and B different classes.\n");
}

// The command line, parsed once; convert reads the name, profile and map from it for every file.
struct Options {
  std::string output;
  std::string name;
  bool profile = false;
  DsspMap map;
  std::vector<std::string> files;
};

Options parse_options(int argc, char** argv) {
  // A code above every character value, so the long-only option cannot collide with a short option
  // letter.
  enum { kProfile = 1000 };
  static const option long_options[] = {
      {"output", required_argument, nullptr, 'o'}, {"map", required_argument, nullptr, 'm'},
      {"name", required_argument, nullptr, 'n'},   {"profile", required_argument, nullptr, kProfile},
      {"help", no_argument, nullptr, 'h'},         {nullptr, 0, nullptr, 0}};
  Options opt;
  optind = 0;  // a fresh scan, also when called more than once in a process
  // Silences getopt's own messages; the cases below report errors instead.
  opterr = 0;
  int c;
  // The leading ':' in the option string makes getopt return ':' for an option missing its value,
  // apart from '?' for an unknown one.
  while ((c = getopt_long(argc, argv, ":o:m:n:h", long_options, nullptr)) != -1) {
    switch (c) {
      case 'o': opt.output = optarg; break;
      case 'm': {
        std::string error;
        // Every -m entry is parsed into the same map as it comes; a parse error ends the process
        // with the parser's message.
        if (!opt.map.parse(optarg, error)) fatal_err("Error. --map '%s': %s\n", optarg, error.c_str());
        break;
      }
      case 'n':
        if (*optarg == '\0') fatal_err("Error. --name needs a non-empty NAME\n");
        // The same check convert applies to each chain name, made here so that a bad NAME fails
        // before any input is read.
        if (const std::string fault = chain_name_fault(optarg); !fault.empty()) {
          fatal_err("Error. --name: %s\n", fault.c_str());
        }
        opt.name = optarg;
        break;
      case kProfile:
        if (std::strcmp(optarg, "blosum62") != 0)
          fatal_err("Error. --profile '%s': the only profile is blosum62\n", optarg);
        opt.profile = true;
        break;
      case 'h': print_help(stdout); end_process(0);
      case ':': fatal_err("Error. Option '%s' needs a value (respred-prep dssp -h)\n", argv[optind - 1]);
      default: fatal_err("Error. Unknown option '%s' (respred-prep dssp -h)\n", argv[optind - 1]);
    }
  }
  for (int i = optind; i < argc; ++i) opt.files.emplace_back(argv[i]);
  // With no FILE, standard input is read.
  if (opt.files.empty()) opt.files.emplace_back("-");
  // One NAME for several files would give their chains the same names.
  if (!opt.name.empty() && opt.files.size() > 1)
    fatal_err("Error. --name names the chains of one file; %zu files given\n", opt.files.size());
  return opt;
}

// Writes the residues of one file; positions count from 1 in each chain.
void convert(const std::string& file, const Options& opt, std::FILE* out) {
  // The name used in messages.
  const std::string shown = file == "-" ? std::string("standard input") : file;
  // Precedence: --name, then "stdin" for standard input, then the stem dssp_stem derives from the
  // path.
  const std::string stem = !opt.name.empty() ? opt.name : file == "-" ? std::string("stdin") : dssp_stem(file);
  TextInput in(file);

  std::string current;  // the chain identifier of the last residue
  std::string chain_name;
  // Chain identifiers already written from this file, to notice one that returns.
  std::set<std::string> seen;
  long position = 0;
  bool first = true;
  // Called once per residue. A new chain starts whenever the identifier differs from the last
  // residue's; the first flag makes the first residue start one even when its identifier is empty,
  // like the initial value.
  const auto emit = [&](const DsspResidue& r) {
    if (first || r.chain != current) {
      current = r.chain;
      // An empty identifier gives the bare stem, with no '_'.
      chain_name = current.empty() ? stem : stem + "_" + current;
      // A blank in the file's name or the chain identifier would split the
      // residue line.
      if (const std::string fault = chain_name_fault(chain_name); !fault.empty()) {
        fatal_err("Error. %s line %ld: %s; it is the file's stem (or --name), '_' and the chain identifier\n",
                  shown.c_str(), r.line, fault.c_str());
      }
      // insert returns false for an identifier seen before; its residues are still written, as a
      // new chain counted from 1.
      if (!seen.insert(current).second)
        errf(
            "Warning. %s line %ld: chain '%s' returns after another chain; written as a chain of its own, counted from "
            "1\n",
            shown.c_str(), r.line, current.c_str());
      position = 0;
      first = false;
    }
    ++position;
    // E.g. with stem 1abc, chain A and the default map, the seventh residue, a helical alanine,
    // writes "H A 1abc_A 7".
    std::fprintf(out, "%c %c %s %ld", opt.map(r.state), r.letter, chain_name.c_str(), position);
    if (opt.profile)
      std::fputs(blosum62_values(static_cast<char>(std::toupper(static_cast<unsigned char>(r.letter)))).c_str(), out);
    std::fputc('\n', out);
  };
  const auto mmcif_check = [&](long line) {
    // The mmCIF form has one state for strands and bridges, so a map is accepted only if it gives
    // E and B the same class.
    if (opt.map('E') != opt.map('B'))
      fatal_err(
          "Error. %s line %ld: mmCIF writes strands (E) and isolated bridges (B) alike (STRN), but the map gives "
          "them different classes\n",
          shown.c_str(), line);
  };
  // emit writes every residue; the mmCIF check is handed over with it.
  read_dssp(in, shown, emit, mmcif_check);
  in.close();
}

}  // namespace

int cmd_dssp(int argc, char** argv) {
  const Options opt = parse_options(argc, argv);
  refuse_output_among_inputs(opt.output, opt.files);
  // Everything goes to one OutputFile, committed only after every input has been converted, so an
  // error part-way leaves no partial file.
  OutputFile out(opt.output);
  for (const std::string& file : opt.files) convert(file, opt, out.get());
  out.commit();
  return 0;
}

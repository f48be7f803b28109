// respred-prep: turns the files users hold (FASTA, PSSM, DSSP) into residue
// files for the predictor, and the predictor's output into figures.
#include <csignal>
#include <cstdio>
#include <string_view>

#include "commands.h"
#include "outfile.h"
#include "program.h"
#include "respred_version.h"

namespace {

struct Subcommand {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
};

constexpr Subcommand kSubcommands[] = {
    {"fasta", cmd_fasta, "residue file (and BLOSUM62 profile) from FASTA sequences"},
    {"pssm", cmd_pssm, "profile file from PSI-BLAST ASCII PSSM files"},
    {"dssp", cmd_dssp, "labelled residue file from DSSP output (classic or mmCIF)"},
    {"eval", cmd_eval, "accuracy of a prediction against its labels"},
    {"horiz", cmd_horiz, "one compact record per chain of a prediction"},
    {"split", cmd_split, "residue or FASTA file cut into shards balanced by residues"},
    {"merge", cmd_merge, "respred outputs of the shards joined into one whole run's"},
    {"plot", cmd_plot, "one SVG picture per chain of a prediction"},
    {"report", cmd_report, "one self-contained HTML report on a prediction"},
};

void print_usage(std::FILE* fp) {
  std::fprintf(fp,
               "Usage: respred-prep SUBCOMMAND [OPTION]... [FILE]...\n"
               "Prepares input for respred and summarises its output.\n\n"
               "Subcommands:\n");
  for (const Subcommand& s : kSubcommands) std::fprintf(fp, "  %-8s %s\n", s.name, s.summary);
  std::fprintf(fp,
               "\n'respred-prep SUBCOMMAND -h' describes a subcommand's options;\n"
               "'respred-prep --version' prints the version.\n"
               "Input files may be plain, gzip or compress data, or '-' for standard input.\n");
}

int run(int argc, char** argv) {
  if (argc < 2) {
    print_usage(stderr);
    return 1;
  }
  const std::string_view word = argv[1];
  if (word == "-h" || word == "--help") {
    print_usage(stdout);
    return 0;
  }
  if (word == "--version") {
    std::fputs("respred-prep " RESPRED_VERSION "\n", stdout);
    return 0;
  }
  for (const Subcommand& s : kSubcommands) {
    if (word == s.name) return s.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "Error. Unknown subcommand '%s' (respred-prep -h lists them)\n", argv[1]);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  install_stop_handler();  // a signal removes the temporary of an unfinished output
  // Standard output carries the data: every message goes to standard error,
  // also those the library prints on the output channel.
  return run_program([&] { return run(argc, argv); }, kPrepExit);
}

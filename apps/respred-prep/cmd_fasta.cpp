// respred-prep fasta: one residue line per letter of FASTA sequences.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "blosum.h"
#include "commands.h"
#include "fasta_reader.h"
#include "fatal.h"
#include "prep_io.h"

namespace {

// The usage text handed to parse_options; it also fixes the line format the loop below builds:
// label, letter, chain name and position, separated by single spaces.
constexpr const char* kHelp =
    "Usage: respred-prep fasta [OPTION]... [FILE]...\n"
    "Writes one residue line per letter of the FASTA sequences in the FILEs\n"
    "(plain, gzip or compress; '-' or none: standard input): label, letter\n"
    "(upper-cased), chain name (the first word of the header), position from 1.\n"
    "\n"
    "  -l, --label=C         label of every line (default '?', which respred's\n"
    "                        default skip character '-' never drops)\n"
    "  -p, --profile=NAME    add 20 values per line; NAME is blosum62: the\n"
    "                        letter's BLOSUM62 row in the columns\n"
    "                        A R N D C Q E G H I L K M F P S T W Y V, each score s\n"
    "                        as 1/(1+e^(-s/2)) with 4 decimals (letters without a\n"
    "                        row take X's), the values the example profile\n"
    "                        networks were trained on\n"
    "  -o, --output=FILE     write to FILE (only once it is complete)\n"
    "  -h, --help            this text\n"
    "\n"
    "Letters outside the twenty amino acids (X, B, Z, U, O, ...) and '*' are\n"
    "kept, except one '*' at the end of a sequence (a stop), which is dropped.\n"
    "An empty sequence, a header without a name, a name that is not\n"
    "printable UTF-8 text (a control character, Latin-1 bytes) and a character\n"
    "that is not a letter are errors; a repeated chain name is a warning. A NUL\n"
    "byte ends its line, as everywhere in respred.\n";

// Where a chain name was first seen, so that the warning for a repeat can point back to that file
// and header line.
struct Seen {
  std::string file;
  long line;
};

}  // namespace

int cmd_fasta(int argc, char** argv) {
  static const option longopts[] = {{"label", required_argument, nullptr, 'l'},
                                    {"profile", required_argument, nullptr, 'p'},
                                    {"output", required_argument, nullptr, 'o'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {nullptr, 0, nullptr, 0}};
  char label = '?';
  bool profile = false;
  std::string output;
  const int first = parse_options(argc, argv, "l:p:o:h", longopts, kHelp, [&](int c, const char* arg) {
    switch (c) {
      case 'l': label = label_option("fasta", arg); break;
      case 'p':
        // Only one profile name is accepted, so a bool is enough to record it.
        if (std::string_view(arg) != "blosum62") {
          fatal_err("Error. respred-prep fasta: unknown profile '%s' (the one known is blosum62)\n", arg);
        }
        profile = true;
        break;
      case 'o': output = arg; break;
    }
  });
  // A negative result from parse_options ends the command with status 0 before any input is read.
  if (first < 0) return 0;

  std::vector<std::string> files(argv + first, argv + argc);
  // With no FILE operands the one input is "-", which the help text gives as standard input.
  if (files.empty()) files.emplace_back("-");
  refuse_output_among_inputs(output, files);

  OutputFile out(output);
  std::FILE* fp = out.get();
  // Every name seen, for the warning on a repeated one.
  std::unordered_map<std::string, Seen> seen;
  FastaRecord rec;
  std::string text;
  for (const std::string& file : files) {
    FastaReader reader(file);
    while (reader.next(rec)) {
      // try_emplace never overwrites an entry, so every later repeat of a name is reported against
      // its first occurrence, not against the repeat before it.
      auto [it, added] = seen.try_emplace(rec.name, Seen{file, rec.header_line});
      if (!added) {
        warn("%s line %ld: the chain name %s was used before, at %s line %ld", file.c_str(), rec.header_line,
             rec.name.c_str(), it->second.file.c_str(), it->second.line);
      }
      // Only one trailing '*' is removed. "MK*" becomes "MK", while "MK**" keeps one '*' as a
      // residue. A sequence "*" becomes empty and is an error.
      if (rec.sequence.ends_with('*')) rec.sequence.pop_back();  // a stop, not a residue
      if (rec.sequence.empty()) {
        fatal_err("Error. %s line %ld: the sequence of %s is only a stop ('*')\n", file.c_str(), rec.header_line,
                  rec.name.c_str());
      }
      // The sequence's lines built in one buffer and written at once; the
      // name ends at a NUL, as "%s" would print it.
      const std::string_view name(rec.name.c_str());
      // The buffer is cleared but not freed, so its capacity carries over to the next record.
      text.clear();
      long pos = 0;
      for (char c : rec.sequence) {
        text += label;
        text += ' ';
        text += c;
        text += ' ';
        text += name;
        text += ' ';
        // A long needs at most 20 characters in decimal, so to_chars cannot run out of room here.
        char digits[24];
        // Because of the pre-increment, positions start at 1. For "MK" named A with label '?',
        // this gives "? M A 1" and "? K A 2".
        char* end = std::to_chars(digits, digits + sizeof digits, ++pos).ptr;
        text.append(digits, static_cast<std::size_t>(end - digits));
        if (profile) text += blosum62_values(c);
        text += '\n';
      }
      // One fwrite per record: all of a sequence's lines go out together.
      std::fwrite(text.data(), 1, text.size(), fp);
    }
  }
  // Everything is written through fp before the commit, so per the help text FILE appears only
  // once all inputs have been read.
  out.commit();
  return 0;
}

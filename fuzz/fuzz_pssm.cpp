// Fuzz target: the PSI-BLAST ASCII PSSM reader of `respred-prep pssm`, run as
// the command runs (cmd_pssm on an in-memory file by its /proc/self/fd name,
// the profile written to a buffer).
//
// Input layout: the first byte chooses the scale (bits 0-1: logistic, half,
// percent, logistic again); the rest is the PSSM file.
//
// Beyond "no crash":
// - every profile line is "? LETTER x POSITION" and 20 values of 0..1 with
//   4 decimals, the positions 1, 2, 3, ... and the letter upper-case;
// - the same file with Windows line ends gives the same profile, or the same
//   refusal;
// - where the letters are residue letters, the file checked against a FASTA
//   record of them (--fasta) gives the same profile.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "fuzz_common.h"
#include "strutils.h"

namespace {

// The profile cmd_pssm writes for these arguments, or its refusal.
std::string run_pssm(std::vector<std::string> args) {
  return fuzz::outcome([&] {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    fuzz::CaptureOutput out;
    const int status = cmd_pssm(static_cast<int>(args.size()), argv.data());
    FUZZ_CHECK(status == 0);
    return out.text();
  });
}

// Checks the form of a profile and returns its letters.
std::string check_profile(const std::string& profile) {
  std::string letters;
  std::vector<std::string> words;
  long pos = 0;
  for (const std::string& line : fuzz::lines_of(profile)) {
    FUZZ_CHECK(line.back() == '\n');
    FUZZ_CHECK(gsplit(line, words) == 24);
    FUZZ_CHECK(words[0] == "?" && words[1].size() == 1 && words[2] == "x");
    FUZZ_CHECK(words[3] == std::to_string(++pos));
    const char c = words[1][0];
    FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
    letters += c;
    for (std::size_t j = 4; j < 24; ++j) {
      const std::string& w = words[j];
      FUZZ_CHECK(w.size() == 6 && (w[0] == '0' || w[0] == '1') && w[1] == '.');
      FUZZ_CHECK(std::strtod(w.c_str(), nullptr) <= 1.0);
    }
  }
  return letters;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemFile file;
  static fuzz::MemFile fasta;
  if (size == 0) return 0;
  static const char* const kScales[] = {"logistic", "half", "percent", "logistic"};
  const std::string scale = kScales[data[0] & 3];
  const std::string_view bytes = fuzz::input(data + 1, size - 1);
  if (fuzz::starts_compressed(bytes)) return 0;

  const std::string result = run_pssm({"pssm", "-s", scale, "-n", "x", file.hold(bytes)});
  const bool accepted = !result.starts_with("refused ");
  std::string letters;
  if (accepted) letters = check_profile(result);

  if (bytes.find('\r') == std::string_view::npos) {
    FUZZ_CHECK(run_pssm({"pssm", "-s", scale, "-n", "x", file.hold(fuzz::with_crlf(bytes))}) == result);
  }
  if (accepted) {
    bool residues = true;
    for (char c : letters) residues = residues && ((c >= 'A' && c <= 'Z') || c == '*');
    if (residues) {
      fasta.hold(">x\n" + letters + "\n");
      FUZZ_CHECK(run_pssm({"pssm", "-s", scale, "-n", "x", "-f", fasta.path(), file.hold(bytes)}) == result);
    }
  }
  return 0;
}

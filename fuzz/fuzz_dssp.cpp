// Fuzz target: the secondary-structure readers of `respred-prep dssp`:
// read_dssp on an in-memory stream, which takes the classic DSSP format or
// mkdssp's mmCIF, and DsspMap::parse on the --map text.
//
// Input layout: the bytes before the first 0x1E byte are a --map text when
// there is such a byte; the rest (or everything) is the DSSP file.
//
// Beyond "no crash":
// - every residue has an upper-case letter and a state of "HBEGITSP-", and
//   comes from a line of the file, the lines in file order for the classic
//   format (the mmCIF residues come from their _pdbx_poly_seq_scheme rows, in
//   order too, several to a line at times);
// - the same file with Windows line ends gives the same residues and format,
//   or the same refusal;
// - a map parsed gives every state a printable, non-blank class, and a map
//   refused leaves the old one as it was, with a reason.
#include <string>

#include "dssp_reader.h"
#include "fuzz_common.h"

namespace {

// Every residue and the format, or the refusal.
std::string read_all(std::string_view bytes) {
  return fuzz::outcome([&] {
    fuzz::MemStream in(bytes);
    std::string s;
    long last_line = 0;
    long lines = 1;
    for (char c : bytes) lines += c == '\n';
    TextInput input(InputStream(in.get(), -1, false), "in.dssp");
    const DsspFormat format = read_dssp(input, "in.dssp", [&](const DsspResidue& r) {
      FUZZ_CHECK(r.letter >= 'A' && r.letter <= 'Z');
      FUZZ_CHECK(r.state != 0 && kDsspStates.find(r.state) != std::string_view::npos);
      FUZZ_CHECK(r.line >= last_line && r.line >= 1 && r.line <= lines);
      last_line = r.line;
      s += std::string(r.chain) + " " + r.letter + r.state + " " + std::to_string(r.line) + "\n";
    });
    return std::string(format == DsspFormat::classic ? "classic\n" : "mmcif\n") + s;
  });
}

void check_map(std::string_view text) {
  DsspMap map;
  std::string error;
  std::string before;
  for (char s : kDsspStates) before += map(s);
  if (map.parse(text, error)) {
    for (char s : kDsspStates) FUZZ_CHECK(map(s) > ' ' && map(s) <= '~');
  } else {
    FUZZ_CHECK(!error.empty());
    std::string after;
    for (char s : kDsspStates) after += map(s);
    FUZZ_CHECK(after == before);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes = fuzz::input(data, size);
  const std::size_t cut = bytes.find('\x1e');
  if (cut != std::string_view::npos) {
    check_map(bytes.substr(0, cut));
    bytes.remove_prefix(cut + 1);
  }
  const std::string result = read_all(bytes);
  if (bytes.find('\r') == std::string_view::npos) FUZZ_CHECK(read_all(fuzz::with_crlf(bytes)) == result);
  return 0;
}

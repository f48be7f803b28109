// Fuzz target: the trainer's text input other than the residue files (those
// are fuzz_actlist's): its command line through train::parse and
// train::check, and the side files --chain-weights (read_chain_weights) and
// --validation-names (read_names), each an in-memory file by its
// /proc/self/fd name.
//
// Input layout: up to two 0x1E bytes cut the input into the command line
// (one word a line, after the program's name), the chain-weight file and the
// names file; a missing part is empty.
//
// Beyond "no crash":
// - the options read keep the ranges the parser promises, and the command
//   line it records is the words as given; the same words parsed a second
//   time (from a fresh argv) give the same options or refusal; options that pass check() agree
//   with each other (odd window, distinct classes, one validation source,
//   imin below imax, the encoding's IPROF 1 or 3 with its input);
// - a chain weight is a number of 0 or more, a name one word;
// - each side file with Windows line ends reads the same, or is refused with
//   the same message.
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "data.h"
#include "fuzz_common.h"
#include "options.h"
#include "strutils.h"

namespace {

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  for (std::string line : fuzz::lines_of(text)) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    words.push_back(line);
  }
  return words;
}

// The options `words` give, checked, as text; or the refusal.
std::string parse_and_check(const std::vector<std::string>& words) {
  std::vector<std::string> args{"respred-train"};
  args.insert(args.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return fuzz::outcome([&] {
    bool help = false;
    train::Options o = train::parse(static_cast<int>(args.size()), argv.data(), help);
    if (help) return std::string("help");
    std::string joined;
    for (std::size_t i = 0; i < words.size(); ++i)
      joined += (i > 0 ? " " : "") + words[i].substr(0, words[i].find('\0'));
    FUZZ_CHECK(o.command_line == joined);
    FUZZ_CHECK(o.networks >= 1 && o.networks <= 1000 && o.threads >= 1 && o.threads <= 256 && o.maxsize >= 1);
    FUZZ_CHECK(o.window <= 10001 && !o.hidden.empty());
    for (const std::vector<int>& layers : o.hidden) {
      FUZZ_CHECK(!layers.empty());
      for (int h : layers) FUZZ_CHECK(h >= 1 && h <= 100000);
    }
    FUZZ_CHECK(o.lenpos >= 0 && o.lenpos <= 1 && o.lsize >= 0 && o.lsize <= 1 && o.lcompo >= 0 && o.lcompo <= 1);
    FUZZ_CHECK(o.iprof == -1 || (o.iprof >= 1 && o.iprof <= 3));
    FUZZ_CHECK(std::isfinite(o.rate) && std::isfinite(o.momentum) && std::isfinite(o.decay));
    FUZZ_CHECK(o.epochs >= 1 && o.batch >= 1 && o.patience >= 1);
    std::string s = cformat("%s|%s|%s|%d %d %d %d %d %d|%s|%s|", o.act.c_str(), o.prof.c_str(), o.output.c_str(),
                            o.networks, o.threads, o.maxsize, o.window, o.iprof, o.quiet, o.classes.c_str(),
                            o.alphabet.c_str());

    train::Encoding enc;
    train::check(o, enc);
    FUZZ_CHECK(!o.output.empty() && !(o.act.empty() && o.prof.empty()));
    FUZZ_CHECK(o.window >= 1 && o.window % 2 == 1);
    FUZZ_CHECK(o.classes.size() >= 2 && o.classes.size() <= 55);
    for (std::size_t i = 0; i < o.classes.size(); ++i) FUZZ_CHECK(o.classes.find(o.classes[i]) == i);
    FUZZ_CHECK(!o.alphabet.empty() && o.alphabet.size() <= 55);
    const int sources = (o.validation.empty() ? 0 : 1) + (o.validation_names.empty() ? 0 : 1) +
                        (o.validation_fraction >= 0 ? 1 : 0);
    FUZZ_CHECK(sources == 1);
    FUZZ_CHECK(o.validation_fraction < 0 || (o.validation_fraction > 0 && o.validation_fraction < 1));
    FUZZ_CHECK(o.imin < o.imax);
    FUZZ_CHECK((enc.iprof == 1 && !o.act.empty() && o.prof.empty()) || (enc.iprof == 3 && !o.prof.empty()));
    FUZZ_CHECK(enc.iact == (o.act.empty() ? 0 : 1));
    return s + "checked";
  });
}

// The same words read twice, each time from a fresh argv, give the same
// options: a call takes nothing over from the one before.
void check_options(const std::vector<std::string>& words) {
  const std::string first = parse_and_check(words);
  FUZZ_CHECK(parse_and_check(words) == first);
}

std::string read_weights(const std::string& path) {
  return fuzz::outcome([&] {
    std::map<std::string, double> weights;
    train::read_chain_weights(path, weights);
    std::string s;
    for (const auto& [name, w] : weights) {
      FUZZ_CHECK(!name.empty() && name.find_first_of(" \t\n\r\v\f") == std::string::npos);
      FUZZ_CHECK(w >= 0.0 && std::isfinite(w));
      s += name + " " + cformat("%a", w) + "\n";
    }
    return s;
  });
}

std::string read_names(const std::string& path) {
  return fuzz::outcome([&] {
    std::map<std::string, std::pair<std::string, bool>> names;
    train::read_names(path, names);
    std::string s;
    for (const auto& [name, v] : names) {
      FUZZ_CHECK(!name.empty() && name.find_first_of(" \t\n\r\v\f") == std::string::npos);
      FUZZ_CHECK(!v.first.empty() && v.first.find_first_of(" \t\n\r\v\f") == std::string::npos);
      s += name + " " + v.first + (v.second ? " valid\n" : " train\n");
    }
    return s;
  });
}

void check_file(fuzz::MemFile& file, std::string_view bytes, std::string (*read)(const std::string&)) {
  if (fuzz::starts_compressed(bytes)) return;
  const std::string result = read(file.hold(bytes));
  if (bytes.find('\r') == std::string_view::npos) FUZZ_CHECK(read(file.hold(fuzz::with_crlf(bytes))) == result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::MemFile file;
  std::string_view rest = fuzz::input(data, size);
  std::string_view parts[3];
  for (int i = 0; i < 3; ++i) {
    const std::size_t cut = i < 2 ? rest.find('\x1e') : std::string_view::npos;
    parts[i] = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  }
  check_options(words_of(parts[0]));
  check_file(file, parts[1], read_weights);
  check_file(file, parts[2], read_names);
  return 0;
}

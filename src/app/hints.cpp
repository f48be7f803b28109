/*
 * Builds the one-line hints that follow the predictor's error messages. parser_hint works from the
 * notices the option parser printed and from the exit message; run_hint matches the run's exit
 * message against known texts and uses the files in the Invocation. Both can suggest a corrected
 * command, which command_line rebuilds from the words as given, quoted by shell_word. parser_hint
 * also looks for option names near an unknown word by edit distance. Each returns "" when no case
 * matches.
 */
#include "hints.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// True only for a non-empty string of visible ASCII characters, so any blank or control character
// rules the name out.
bool is_printable_ascii(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// A word as a shell reads it back.
std::string shell_word(const std::string& w) {
  // A word made only of letters, digits and these marks is printed as it is; any other word, the
  // empty one included, is put in single quotes, and each quote inside becomes '\'' (close,
  // escaped quote, reopen). Example: it's becomes 'it'\''s'.
  const bool plain = !w.empty() && std::all_of(w.begin(), w.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr("_./:=+-,@%", c) != nullptr;
  });
  if (plain) return w;
  std::string q = "'";
  for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The command line given, as "respred WORD ...", with `drop` left out and
// the value of option `option` replaced by `value` ("" when unchanged).
std::string command_line(const Invocation& inv, const std::string& drop, const std::string& option = "",
                         const std::string& value = "") {
  // Index 0 is the program name as typed, so the command always starts with "respred" instead.
  // Every word equal to `drop` is left out, not only the first one.
  std::string c = "respred";
  for (std::size_t i = 1; i < inv.words.size(); ++i) {
    const std::string& w = inv.words[i];
    if (w == drop) continue;
    c += ' ';
    c += shell_word(w);
    if (!option.empty() && w == option && i + 1 < inv.words.size()) {
      c += ' ';
      c += shell_word(value);
      ++i;
    }
  }
  return c;
}

// Levenshtein distance kept in one row. Before row[j] is overwritten it holds the value for the
// previous prefix of `a`; `diagonal` carries the previous row's row[j-1]. Example: "-sdv" against
// "-sdev" gives 1.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The option words nearest to `word` ("-slist", or "-h or -p" for a tie),
// or "" when none is near: those one edit away, else those it begins with
// or that begin with it, else those within half its length in edit
// distance; three at most.
std::string nearest_options(const std::string& word, const std::vector<PARAM>& table) {
  std::vector<std::string> known = {"-h", "--version"};
  for (const PARAM& p : table) {
    if (p.name != nullptr) known.emplace_back(p.name);
  }
  std::vector<std::string> prefixed;
  for (const std::string& k : known) {
    if (word.starts_with(k) || k.starts_with(word)) prefixed.push_back(k);
  }
  for (const std::string& k : known) {
    // Any name one edit away clears the prefix matches, so the search below runs over all names.
    if (edit_distance(word, k) <= 1) prefixed.clear();
  }
  if (!prefixed.empty()) known = prefixed;
  // With prefix matches the limit is npos, so the closest of them are kept however far they are.
  // Otherwise a name qualifies at distance at most (len+1)/2+1: for a four-character word, up to 3
  // edits.
  std::size_t best = prefixed.empty() ? (word.size() + 1) / 2 + 1 : std::string::npos;
  std::vector<std::string> nearest;
  for (const std::string& k : known) {
    const std::size_t d = edit_distance(word, k);
    if (d < best) {
      best = d;
      nearest.clear();
    }
    if (d == best) nearest.push_back(k);
  }
  // A tie among more than three names gives no suggestion; fewer are joined as "a, b or c".
  if (nearest.size() > 3) return {};
  std::string text;
  for (std::size_t i = 0; i < nearest.size(); ++i) {
    if (i > 0) text += i + 1 == nearest.size() ? " or " : ", ";
    text += nearest[i];
  }
  return text;
}

const char* value_kind(int type) {
  switch (type) {
    case PTYPE_INT: return "a whole number";
    case PTYPE_FLOAT:
    case PTYPE_DOUBLE: return "a number";
    case PTYPE_CHAR: return "a character";
    default: return "a value";
  }
}

}  // namespace

// The hint for a command line the parser refused.
std::string parser_hint(const ProcessExit& e, const std::string& notices, const Invocation& inv,
                        const std::vector<PARAM>& table) {
  // The word is the text after the last such notice, with one line end dropped.
  static constexpr std::string_view kUnknown = "Unrecognized parameter: ";
  const std::size_t at = notices.rfind(kUnknown);
  if (at != std::string::npos) {
    std::string word = notices.substr(at + kUnknown.size());
    if (!word.empty() && word.back() == '\n') word.pop_back();
    // A value the option before it could not take.
    for (std::size_t i = 2; i < inv.words.size(); ++i) {
      if (inv.words[i] != word) continue;
      for (const PARAM& p : table) {
        if (p.name != nullptr && p.type != PTYPE_SWITCH && inv.words[i - 1] == p.name) {
          return cformat("hint: %s takes %s, not '%s' (respred -h lists the options)\n", p.name, value_kind(p.type),
                         word.c_str());
        }
      }
    }
    const std::string near = nearest_options(word, table);
    if (near.empty()) return cformat("hint: %s is not an option of respred; respred -h lists them\n", word.c_str());
    return cformat("hint: %s is not an option of respred; did you mean %s? (respred -h lists them)\n", word.c_str(),
                   near.c_str());
  }
  // The usage message is what the parser ends with when the network argument is missing.
  if (e.message.starts_with("Usage: ")) {
    return "hint: name the network after the options: respred -a RESIDUES NETWORK.syn, or respred -slist -a "
           "RESIDUES LIST for an ensemble; respred -h lists the options\n";
  }
  static constexpr std::string_view kNoValue = " insufficient arguments for option ";
  const std::size_t v = e.message.find(kNoValue);
  if (v != std::string::npos) {
    std::string option = e.message.substr(v + kNoValue.size());
    if (!option.empty() && option.back() == '\n') option.pop_back();
    return cformat("hint: %s needs a file name after it ('-' for standard input)\n", option.c_str());
  }
  return {};
}

namespace {

// The text of `message` after `lead`, without its line end, or "" when the
// message does not begin with `lead`.
std::string after(const std::string& message, std::string_view lead) {
  if (!message.starts_with(lead)) return {};
  std::string rest = message.substr(lead.size());
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.pop_back();
  return rest;
}

// The same rule as input_name in the driver: "-" and any name starting with "--" are standard
// input.
bool is_standard_input(const std::string& name) { return name == "-" || name.starts_with("--"); }

// A list line: a file name, and a weight after it or not.
bool looks_like_list_line(const std::string& line) {
  // The name runs up to the first blank, tab or comma. After the separators, the rest must be
  // empty or a number followed only by blanks. "a.syn 0.5" passes; "a.syn x" does not.
  const std::size_t blank = line.find_first_of(" \t,");
  if (!is_printable_ascii(line.substr(0, blank))) return false;
  if (blank == std::string::npos) return true;
  const std::string rest = line.substr(
      line.find_first_not_of(" \t,", blank) == std::string::npos ? line.size() : line.find_first_not_of(" \t,", blank));
  char* end = nullptr;
  std::strtod(rest.c_str(), &end);
  return rest.empty() || (end != rest.c_str() && std::string_view(end).find_first_not_of(" \t\r") == std::string::npos);
}

}  // namespace

// The hint for an error of the run (the networks or the residue files).
std::string run_hint(const ProcessExit& e, const Invocation& inv) {
  // These are exact matches, line end included.
  if (e.message == "Error. Must specify either PROF or ACT input\n") {
    return "hint: give the residues to predict: -a ACTFILE (letters) or -p PROFFILE (values), '-' for standard "
           "input\n";
  }
  if (e.message == "Error. No ACTLIST or PROFLIST elements read\n") {
    return "hint: no residue line was read; a residue line holds a label, a letter, a chain name and a position "
           "(and, in a profile file, the values), blank-separated\n";
  }
  if (e.message.starts_with("Error. Wrong line format of actfile >")) {
    // When -a was given the hint is about the activity file, otherwise about the profile file.
    const bool act = !inv.act.empty();
    const std::string& file = act ? inv.act : inv.prof;
    const char* option = act ? "-a" : "-p";
    const char* convert = act ? "respred-prep fasta" : "respred-prep fasta -p blosum62";
    const char* kind = act ? "an activity file" : "a profile file";
    // For standard input the file name can't be given to the converter, so the pipe reads "-" and
    // the rebuilt command reads its own standard input.
    if (is_standard_input(file)) {
      return cformat("hint: standard input looks like FASTA, not %s; convert it first: ... | %s - | %s\n", kind,
                     convert, command_line(inv, "", option, "-").c_str());
    }
    return cformat("hint: %s looks like FASTA, not %s; convert it first: %s %s | %s\n", file.c_str(), kind, convert,
                   shell_word(file).c_str(), command_line(inv, "", option, "-").c_str());
  }
  if (inv.list) {
    const std::string name = after(e.message, "Unable to open(r) file ");
    // A list entry whose name ends in ':' is taken as a line of a weight file that was read as a
    // list.
    if (name.ends_with(':')) {
      return cformat("hint: %s looks like a weight file, not a list of them; drop -slist: %s\n", inv.net.c_str(),
                     command_line(inv, "-slist").c_str());
    }
    // A relative name that is neither residue file is a list entry; if getcwd fails, the hint
    // names the folder as ".".
    if (is_printable_ascii(name) && name[0] != '/' && name != inv.act && name != inv.prof) {
      char cwd[4096];
      const char* here = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
      return cformat(
          "hint: %s was looked for from the working folder %s: the names in a list are relative to the "
          "working folder, not to the list's; run from the folder they are relative to, or give absolute "
          "names (installed and generated lists use absolute paths)\n",
          name.c_str(), here);
    }
  } else {
    const std::string rest = after(e.message, "Error II reading SYNAPS_ZEL file ");
    const std::string lead = inv.net + " Line ";
    // Without -slist, a line of the weight file that fails to read but has the shape of a list
    // line suggests a list.
    if (rest.starts_with(lead) && looks_like_list_line(rest.substr(lead.size()))) {
      // Position 7 is just after "respred", so -slist comes before all the other words.
      return cformat("hint: %s looks like a list of weight files; add -slist: %s\n", inv.net.c_str(),
                     command_line(inv, "", "", "").insert(7, " -slist").c_str());
    }
  }
  return {};
}

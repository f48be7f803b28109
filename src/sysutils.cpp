/*
 * Fills option variables from a table of PARAM rows, which ends at the first row with a null name,
 * then prints and expands them; it also builds the run header and expands "$" references in names.
 * pparse sets the order: param_init checks the table and loads the defaults, a lone "-h" prints
 * the usage table and ends the run, sysinfo writes the header, clparse_mn converts the options and
 * rewrites argc and argv to the remaining words, and pprint expands string and filename values and
 * lists every row. The host_info global is filled by sysinfo.
 */
#include "sysutils.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "fatal.h"
#include "strutils.h"

// Filled by uname in sysinfo; it stays unset until sysinfo has run.
struct utsname host_info;

namespace {

// Converts `text` into the row's variable with the conversion of its type.
// Returns false when there was nothing to convert (the variable is untouched).
bool convert_value(const PARAM& p, const char* text) {
  // A copy, because the scan_* primitives advance the pointer they are given.
  const char* s = text;
  switch (p.type) {
    case PTYPE_SWITCH:
    case PTYPE_INT:
      return scan_d(s, *static_cast<int*>(p.value));
    case PTYPE_FLOAT:
      return scan_f(s, *static_cast<float*>(p.value));
    case PTYPE_LONG:
      return scan_ld(s, *static_cast<long*>(p.value));
    case PTYPE_DOUBLE:
      return scan_lf(s, *static_cast<double*>(p.value));
    case PTYPE_CHAR:
      // A char option takes the first character of its text, so "xyz" gives 'x'; an empty text
      // reports failure and leaves the variable as it was.
      if (*s == '\0') return false;
      *static_cast<char*>(p.value) = *s;
      return true;
    case PTYPE_STRING:
    case PTYPE_FILENAME:
    case PTYPE_LINE:
      // scan_s keeps one run of non-white characters, so a value of "a b" stores only "a"; this
      // holds for line options too.
      return scan_s(s, *static_cast<std::string*>(p.value));
    default:
      return false;
  }
}

// The three types whose variable is a std::string and whose option takes the next word.
bool is_text_type(int type) { return type == PTYPE_STRING || type == PTYPE_FILENAME || type == PTYPE_LINE; }

bool is_defined_type(int type) {
  switch (type) {
    case PTYPE_SWITCH:
    case PTYPE_INT:
    case PTYPE_FLOAT:
    case PTYPE_LONG:
    case PTYPE_DOUBLE:
    case PTYPE_CHAR:
    case PTYPE_STRING:
    case PTYPE_FILENAME:
    case PTYPE_LINE:
      return true;
    default:
      return false;
  }
}

// The label of a row: "[-x int]" and so on. The usage table calls a line
// option a filename; the listing calls it a line.
std::string label_of(const PARAM& p, bool listing) {
  const char* kind = "";
  switch (p.type) {
    case PTYPE_SWITCH: kind = ""; break;
    case PTYPE_INT: kind = " int"; break;
    case PTYPE_FLOAT: kind = " float"; break;
    case PTYPE_LONG: kind = " long"; break;
    case PTYPE_DOUBLE: kind = " double"; break;
    case PTYPE_CHAR: kind = " char"; break;
    case PTYPE_STRING: kind = " string"; break;
    case PTYPE_FILENAME: kind = " filename"; break;
    case PTYPE_LINE: kind = listing ? " line" : " filename"; break;
    default: break;
  }
  return std::string("[") + p.name + kind + "]";
}

// One row of the usage table or of the listing; `lead` is "" or "#".
void print_row(const PARAM& p, const char* lead, bool listing) {
  std::string label = label_of(p, listing);
  const char* l = label.c_str();
  switch (p.type) {
    case PTYPE_SWITCH:
    case PTYPE_INT:
      // A switch is stored as an int and is printed as one.
      outf("%s\t%-20s %-20d %s\n", lead, l, *static_cast<int*>(p.value), p.description);
      break;
    case PTYPE_FLOAT:
      outf("%s\t%-20s %-20f %s\n", lead, l, static_cast<double>(*static_cast<float*>(p.value)), p.description);
      break;
    case PTYPE_LONG:
      outf("%s\t%-20s %-20ld %s\n", lead, l, *static_cast<long*>(p.value), p.description);
      break;
    case PTYPE_DOUBLE:
      outf("%s\t%-20s %-20lf %s\n", lead, l, *static_cast<double*>(p.value), p.description);
      break;
    case PTYPE_CHAR:
      // The twenty blanks stand in for the %-20 field of the other types, so the description
      // column stays aligned.
      outf("%s\t%-20s %c                    %s\n", lead, l, *static_cast<char*>(p.value), p.description);
      break;
    case PTYPE_STRING:
    case PTYPE_FILENAME:
    case PTYPE_LINE:
      outf("%s\t%-20s %-20s %s\n", lead, l, static_cast<std::string*>(p.value)->c_str(), p.description);
      break;
    default:
      break;
  }
}

// The line printed for each option during a verbose parse. When param_init has checked the table,
// only the three text types reach the default branch.
void echo(const PARAM& p) {
  switch (p.type) {
    case PTYPE_SWITCH:
    case PTYPE_INT:
      outf("# %-8s %-20d %s\n", p.name, *static_cast<int*>(p.value), p.description);
      break;
    case PTYPE_FLOAT:
      outf("# %-8s %-20f %s\n", p.name, static_cast<double>(*static_cast<float*>(p.value)), p.description);
      break;
    case PTYPE_DOUBLE:
      outf("# %-8s %-20f %s\n", p.name, *static_cast<double*>(p.value), p.description);
      break;
    case PTYPE_LONG:
      outf("# %-8s %-20ld %s\n", p.name, *static_cast<long*>(p.value), p.description);
      break;
    case PTYPE_CHAR:
      outf("# %-8s %c                    %s\n", p.name, *static_cast<char*>(p.value), p.description);
      break;
    default:
      outf("# %-8s %-20s %s\n", p.name, static_cast<std::string*>(p.value)->c_str(), p.description);
      break;
  }
}

// Longest command-line word kept (the program name included).
constexpr std::size_t MAX_WORD = 1024;

// The message quotes at most the first 60 characters of the word.
void check_word_length(const std::string& w) {
  if (w.size() > MAX_WORD) {
    fatal("Error. Command-line word of %zu characters is too long (at most %zu): %.60s...\n", w.size(), MAX_WORD,
          w.c_str());
  }
}

}  // namespace

void param_init(PARAM* param) {
  if (param == nullptr) return;
  // Compares each pair of names, so a table with two "-n" rows ends the run before any default is
  // set.
  for (PARAM* a = param; a->name != nullptr; ++a) {
    for (PARAM* b = a + 1; b->name != nullptr; ++b) {
      if (std::strcmp(a->name, b->name) == 0) fatal("parameter collision: %s %s\n", a->name, b->name);
    }
  }
  for (PARAM* p = param; p->name != nullptr; ++p) {
    // Every row is checked first, so convert_value is never given an undefined type; a row without
    // default text is converted from "".
    if (!is_defined_type(p->type)) fatal("Parameter type undefined! %s %d %s\n", p->name, p->type, p->description);
    convert_value(*p, p->default_text != nullptr ? p->default_text : "");
  }
}

// Returns 0 on an unknown option or a value that does not convert, and 1 otherwise. Words that do
// not start with "-", and words that start with "--", are kept in order behind the program name. A
// "-" followed by a non-letter, as in "-5", stops the scan, and that word and all later ones are
// left out of the new argv.
int clparse_mn(int* argc, std::vector<std::string>* argv, PARAM* param, int verbose) {
  if (param == nullptr) return 1;
  std::vector<std::string>& in = *argv;
  // Bounded by both argc and the vector's size, so neither can index past the other.
  int count = std::min<int>(*argc, static_cast<int>(in.size()));
  std::vector<std::string> result;
  // Keeps slot 0 as the program name, even when it is empty.
  result.push_back(count > 0 ? in[0] : std::string());

  for (int i = 1; i < count; ++i) {
    const std::string& w = in[static_cast<std::size_t>(i)];
    if (w.empty() || w[0] != '-' || (w.size() >= 2 && w[1] == '-')) {
      result.push_back(w);
      continue;
    }
    if (w.size() >= 2) {
      unsigned char c = static_cast<unsigned char>(w[1]);
      bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      if (!letter) {
        if (verbose) outf("# clparse break at %c %d\n", w[1], static_cast<int>(w[1]));
        break;
      }
    }
    PARAM* p = param;
    while (p->name != nullptr && w != p->name) ++p;
    if (p->name == nullptr) {
      outf("Unrecognized parameter: %s\n", w.c_str());
      return 0;
    }
    // Only a warning; the later occurrence overwrites the earlier value.
    if (p->seen == 1) outf("Caution, multiple occurrences of parameter %s on command line.\n", p->name);

    if (p->type == PTYPE_SWITCH) {
      int& v = *static_cast<int*>(p->value);
      // Each occurrence toggles the switch: from a default of 0, "-q" gives 1 and "-q -q" gives 0
      // again.
      v = (v + 1) % 2;
      if (verbose) echo(*p);
    } else if (is_text_type(p->type)) {
      const char* kind = p->type == PTYPE_LINE ? "PTYPE_LINE" : "PTYPE_STRING";
      if (i + 1 >= count) fatal("Error. %s insufficient arguments for option %s\n", kind, p->name);
      const std::string& value = in[static_cast<std::size_t>(++i)];
      // A value as long as the cap or longer ends the run, so at most STRING_CAP - 1 characters
      // are accepted.
      if (p->type == PTYPE_STRING && value.size() >= STRING_CAP) {
        fatal("Error. PTYPE_STRING parameter option %s too long. Max size %i\n", p->name, int(STRING_CAP));
      }
      if (p->type == PTYPE_FILENAME && value.size() >= FILENAME_CAP) {
        fatal("Error. PTYPE_FILENAME parameter option %s too long. Maz size %i\n", p->name,  // sic
              int(FILENAME_CAP));
      }
      if (p->type == PTYPE_LINE && value.size() >= LINE_CAP) {
        fatal("Error. PTYPE_LINE parameter option %s too long. Max size %i\n", p->name, int(LINE_CAP));
      }
      bool ok = convert_value(*p, value.c_str());
      // The echo comes before the check, so a value that fails to convert shows the variable
      // unchanged.
      if (verbose) echo(*p);
      if (!ok) {
        outf("Unrecognized parameter: %s\n", value.c_str());
        return 0;
      }
    } else {
      // A numeric option given as the last word is reported as unrecognized and does not end the
      // run; pparse then prints the usage and ends it.
      if (i + 1 >= count) {
        outf("Unrecognized parameter: %s\n", w.c_str());
        return 0;
      }
      const std::string& value = in[static_cast<std::size_t>(++i)];
      bool ok = convert_value(*p, value.c_str());
      if (verbose) echo(*p);
      if (!ok) {
        outf("Unrecognized parameter: %s\n", value.c_str());
        return 0;
      }
    }
    // Set only after a successful conversion, so only a second occurrence that got this far brings
    // the caution.
    p->seen = 1;
  }

  // Only the kept words are checked; the option values were consumed.
  for (const std::string& w : result) check_word_length(w);
  *argc = static_cast<int>(result.size());
  *argv = std::move(result);
  return 1;
}

void usage(PARAM* param) {
  outf("\n");
  outf("\t%-20s %-20s %s\n", "PARAMETER", "DEFAULT VALUE", "DESCRIPTION");
  if (param == nullptr) return;
  for (PARAM* p = param; p->name != nullptr; ++p) print_row(*p, "", false);
}

void pprint(PARAM* param) {
  if (param == nullptr) return;
  for (PARAM* p = param; p->name != nullptr; ++p) {
    // Only string and filename values are expanded; line values are left as typed.
    if (p->type != PTYPE_STRING && p->type != PTYPE_FILENAME) continue;
    std::string& v = *static_cast<std::string*>(p->value);
    std::string e = xenvfile(v);
    std::size_t cap = p->type == PTYPE_STRING ? STRING_CAP : FILENAME_CAP;
    // The check follows the expansion because a reference such as $HOME can lengthen the value
    // past its cap.
    if (e.size() >= cap) {
      fatal("Error. Value of option %s is too long after expansion (%zu characters, at most %zu): %s\n", p->name,
            e.size(), cap - 1, e.c_str());
    }
    v = std::move(e);
  }
  outf("# Command line parameters set to:\n");
  for (PARAM* p = param; p->name != nullptr; ++p) print_row(*p, "#", true);
}

void pparse(int* argc, std::vector<std::string>* argv, PARAM* param, int n, const char* synopsis) {
  std::string prog = argv->empty() ? std::string() : (*argv)[0];
  check_word_length(prog);
  param_init(param);
  // "-h" is honoured only as the first argument, and it ends the run with status 0 before the
  // header is written.
  if (*argc > 1 && argv->size() > 1 && (*argv)[1] == "-h") {
    outf("Usage: %s [-h] [args] %s\n", prog.c_str(), synopsis);
    usage(param);
    end_process(0);
  }
  // The header is written before parsing, so even a failed parse leaves it on the output.
  sysinfo(*argc, *argv);
  int ok = clparse_mn(argc, argv, param, 1);
  // argc counts the program name, so n required words need n + 1: with n = 2, "prog a b" passes
  // and "prog a" fails.
  if (ok == 0 || *argc < n + 1) fatal("Usage: %s [-h] [args] %s\n", prog.c_str(), synopsis);
  pprint(param);
}

// ---------------------------------------------------------------------------
// Run header and file-name expansion

std::string run_header(const std::vector<std::string>& argv, std::time_t now, const char* user, const char* pwd,
                       const struct utsname& host) {
  // Each word is preceded by a blank, so {"prog","-v"} gives "# prog -v".
  std::string s = "#";
  for (const std::string& w : argv) {
    s += ' ';
    s += w;
  }
  s += '\n';
  char date[64] = "";
  struct tm tmv;
  // asctime_r ends its text with a newline, which is cut off here; if either call fails, the date
  // stays empty.
  if (localtime_r(&now, &tmv) != nullptr && asctime_r(&tmv, date) != nullptr) {
    date[std::strcspn(date, "\n")] = '\0';
  }
  s += cformat("# %s\n", date);
  s += cformat("# User: %s\n", user != nullptr ? user : "unknown");
  s += cformat("# PWD : %s\n", pwd != nullptr ? pwd : "unknown");
  s += cformat("# Host: %s %s %s %s\n", host.sysname, host.nodename, host.release, host.machine);
  return s;
}

void sysinfo(int argc, const std::vector<std::string>& argv) {
  // A failed uname ends the run with status 2.
  if (uname(&host_info) != 0) end_process(2, "uname error.  Exiting...\n", Channel::err);
  // At most argc words are used, and a negative argc counts as 0.
  std::vector<std::string> words(argv.begin(), argv.begin() + std::min<std::size_t>(argv.size(), std::size_t(std::max(argc, 0))));
  std::string h = run_header(words, std::time(nullptr), std::getenv("USER"), std::getenv("PWD"), host_info);
  out_write(h.data(), h.size());
}

// A text that does not start with "$" is returned as it is. Any reference starting with "$PID"
// becomes the process id, and whatever follows it is dropped. Otherwise the name runs to the first
// "/", and the tail from that "/" up to the first white space is appended: with HOME=/u, "$HOME/d
// x" gives "/u/d". When the name is empty or unset, the reference is returned unchanged.
std::string envfile(std::string_view ref) {
  if (ref.empty() || ref[0] != '$') return std::string(ref);
  if (ref.substr(0, 4) == "$PID") return std::to_string(static_cast<long>(getpid()));
  std::string_view rest = ref.substr(1);
  std::size_t slash = rest.find('/');
  std::string name(rest.substr(0, slash));
  std::string remainder;
  if (slash != std::string_view::npos) {
    std::string_view r = rest.substr(slash);
    std::size_t ws = r.find_first_of(" \t\n\v\f\r");
    remainder = std::string(r.substr(0, ws));
  }
  if (name.empty()) return std::string(ref);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::string(ref);
  return std::string(value) + remainder;
}

// Copies the text up to a newline. Each "$" reference ends at the next ".", "/", "$" or newline
// and is expanded by envfile. With HOME=/u and pid 123, "$HOME/a.$PID.log" gives "/u/a.123.log".
std::string xenvfile(std::string_view name) {
  std::string result;
  std::size_t i = 0;
  const std::size_t n = name.size();
  // An empty text, or one that starts with a newline, expands to "".
  if (n == 0 || name[0] == '\n') return result;
  while (i < n) {
    while (i < n && name[i] != '$' && name[i] != '\n') result += name[i++];
    if (i >= n || name[i] == '\n') break;
    std::size_t end = name.find_first_of("./$\n", i + 1);
    if (end == std::string_view::npos) end = n;
    result += envfile(name.substr(i, end - i));
    i = end;
    if (i >= n || name[i] == '\n') break;
  }
  return result;
}

void expand_filename(std::string& name) {
  std::string e = xenvfile(name);
  // At most FILENAME_CAP - 1 characters are accepted after expansion.
  if (e.size() >= FILENAME_CAP) {
    fatal("Error. File name too long after expansion (%zu characters, at most %zu): %s\n", e.size(),
          FILENAME_CAP - 1, e.c_str());
  }
  name = std::move(e);
}

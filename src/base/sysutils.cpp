#include "sysutils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fatal.h"
#include "scan.h"

struct utsname host_info;

namespace {

// Converts `text` into the row's variable with the conversion of its type.
// Returns false when there was nothing to convert (the variable is untouched).
bool convert_value(const PARAM& p, const char* text) {
  const char* s = text;
  switch (p.type) {
    case PTYPE_SWITCH:
    case PTYPE_INT: return scan_d(s, *static_cast<int*>(p.value));
    case PTYPE_FLOAT: return scan_f(s, *static_cast<float*>(p.value));
    case PTYPE_LONG: return scan_ld(s, *static_cast<long*>(p.value));
    case PTYPE_DOUBLE: return scan_lf(s, *static_cast<double*>(p.value));
    case PTYPE_CHAR:
      if (*s == '\0') return false;
      *static_cast<char*>(p.value) = *s;
      return true;
    case PTYPE_STRING:
    case PTYPE_FILENAME:
    case PTYPE_LINE: return scan_s(s, *static_cast<std::string*>(p.value));
    default: return false;
  }
}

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
    case PTYPE_LINE: return true;
    default: return false;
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
void print_row(MessageSink& msg, const PARAM& p, const char* lead, bool listing) {
  std::string label = label_of(p, listing);
  const char* l = label.c_str();
  switch (p.type) {
    case PTYPE_SWITCH:
    case PTYPE_INT: msg.print("%s\t%-20s %-20d %s\n", lead, l, *static_cast<int*>(p.value), p.description); break;
    case PTYPE_FLOAT:
      msg.print("%s\t%-20s %-20f %s\n", lead, l, static_cast<double>(*static_cast<float*>(p.value)), p.description);
      break;
    case PTYPE_LONG: msg.print("%s\t%-20s %-20ld %s\n", lead, l, *static_cast<long*>(p.value), p.description); break;
    case PTYPE_DOUBLE:
      msg.print("%s\t%-20s %-20lf %s\n", lead, l, *static_cast<double*>(p.value), p.description);
      break;
    case PTYPE_CHAR:
      msg.print("%s\t%-20s %c                    %s\n", lead, l, *static_cast<char*>(p.value), p.description);
      break;
    case PTYPE_STRING:
    case PTYPE_FILENAME:
    case PTYPE_LINE:
      msg.print("%s\t%-20s %-20s %s\n", lead, l, static_cast<std::string*>(p.value)->c_str(), p.description);
      break;
    default: break;
  }
}

void echo(MessageSink& msg, const PARAM& p) {
  switch (p.type) {
    case PTYPE_SWITCH:
    case PTYPE_INT: msg.print("# %-8s %-20d %s\n", p.name, *static_cast<int*>(p.value), p.description); break;
    case PTYPE_FLOAT:
      msg.print("# %-8s %-20f %s\n", p.name, static_cast<double>(*static_cast<float*>(p.value)), p.description);
      break;
    case PTYPE_DOUBLE: msg.print("# %-8s %-20f %s\n", p.name, *static_cast<double*>(p.value), p.description); break;
    case PTYPE_LONG: msg.print("# %-8s %-20ld %s\n", p.name, *static_cast<long*>(p.value), p.description); break;
    case PTYPE_CHAR:
      msg.print("# %-8s %c                    %s\n", p.name, *static_cast<char*>(p.value), p.description);
      break;
    default: msg.print("# %-8s %-20s %s\n", p.name, static_cast<std::string*>(p.value)->c_str(), p.description); break;
  }
}

// The option row whose name is `w`, or null.
PARAM* find_option(PARAM* table, const std::string& w) {
  PARAM* p = table;
  while (p->name != nullptr && w != p->name) ++p;
  return p->name != nullptr ? p : nullptr;
}

// A word that never is an option: it does not begin with "-", or it begins
// with "--" (standard input's name).
bool is_plain_word(const std::string& w) { return w.empty() || w[0] != '-' || (w.size() >= 2 && w[1] == '-'); }

// "-" followed by a character that is not an ASCII letter ("-1", "-.5").
bool is_break_word(const std::string& w) {
  if (w.size() < 2) return false;
  unsigned char c = static_cast<unsigned char>(w[1]);
  return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

void print_break(MessageSink& msg, const std::string& w) {
  msg.print("# clparse break at %c %d\n", w[1], static_cast<int>(w[1]));
}

// The refusal of a text value longer than its field, or "" when it fits.
std::string text_too_long(const PARAM& p, const std::string& value) {
  if (p.type == PTYPE_STRING && value.size() >= STRING_CAP) {
    return cformat("Error. PTYPE_STRING parameter option %s too long. Max size %i\n", p.name, int(STRING_CAP));
  }
  if (p.type == PTYPE_FILENAME && value.size() >= FILENAME_CAP) {
    return cformat("Error. PTYPE_FILENAME parameter option %s too long. Maz size %i\n", p.name,  // sic
                   int(FILENAME_CAP));
  }
  if (p.type == PTYPE_LINE && value.size() >= LINE_CAP) {
    return cformat("Error. PTYPE_LINE parameter option %s too long. Max size %i\n", p.name, int(LINE_CAP));
  }
  return {};
}

// The two parsers apply options alike except in three points: the older,
// options-first parser (clparse) knows no PTYPE_LINE, reports a missing text
// value as an unrecognized parameter instead of ending the process, and
// refuses an over-long text value by returning instead of ending.
enum class Parser { current, older };

// Applies option row `p`, found for the word in[i]; a value word is taken
// from in[i + 1] and `i` moved past it. Returns false when the command line
// cannot be used (the message is printed).
bool apply_option(PARAM& p, const std::vector<std::string>& in, int count, int& i, int verbose, Parser parser,
                  MessageSink& msg) {
  const std::string& w = in[static_cast<std::size_t>(i)];
  if (p.seen == 1) msg.print("Caution, multiple occurrences of parameter %s on command line.\n", p.name);

  if (p.type == PTYPE_SWITCH) {
    int& v = *static_cast<int*>(p.value);
    v = (v + 1) % 2;
    if (verbose) echo(msg, p);
  } else if (is_text_type(p.type)) {
    if (parser == Parser::older && p.type == PTYPE_LINE) {
      msg.print("Unrecognized parameter: %s\n", w.c_str());
      return false;
    }
    if (i + 1 >= count) {
      if (parser == Parser::older) {
        msg.print("Unrecognized parameter: %s\n", w.c_str());
        return false;
      }
      const char* kind = p.type == PTYPE_LINE ? "PTYPE_LINE" : "PTYPE_STRING";
      fatal("Error. %s insufficient arguments for option %s\n", kind, p.name);
    }
    const std::string& value = in[static_cast<std::size_t>(++i)];
    std::string refusal = text_too_long(p, value);
    if (!refusal.empty()) {
      if (parser == Parser::current) end_process(1, std::move(refusal));
      msg.write(refusal);
      return false;
    }
    bool ok = convert_value(p, value.c_str());
    if (verbose) echo(msg, p);
    if (!ok) {
      msg.print("Unrecognized parameter: %s\n", value.c_str());
      return false;
    }
  } else {
    if (i + 1 >= count) {
      msg.print("Unrecognized parameter: %s\n", w.c_str());
      return false;
    }
    const std::string& value = in[static_cast<std::size_t>(++i)];
    bool ok = convert_value(p, value.c_str());
    if (verbose) echo(msg, p);
    if (!ok) {
      msg.print("Unrecognized parameter: %s\n", value.c_str());
      return false;
    }
  }
  p.seen = 1;
  return true;
}

// Expands the "$" references in the values of the string and file-name rows.
// An expansion that does not fit its field ends the process.
void expand_text_values(PARAM* param) {
  for (PARAM* p = param; p->name != nullptr; ++p) {
    if (p->type != PTYPE_STRING && p->type != PTYPE_FILENAME) continue;
    std::string& v = *static_cast<std::string*>(p->value);
    std::string e = xenvfile(v);
    std::size_t cap = p->type == PTYPE_STRING ? STRING_CAP : FILENAME_CAP;
    if (e.size() >= cap) {
      fatal("Error. Value of option %s is too long after expansion (%zu characters, at most %zu): %s\n", p->name,
            e.size(), cap - 1, e.c_str());
    }
    v = std::move(e);
  }
}

// The 24-character ctime form of a time, without its line end.
std::string ctime_text(std::time_t t) {
  char date[64] = "";
  struct tm tmv;
  if (localtime_r(&t, &tmv) != nullptr && asctime_r(&tmv, date) != nullptr) {
    date[std::strcspn(date, "\n")] = '\0';
  }
  return date;
}

// Longest command-line word kept (the program name included).
constexpr std::size_t MAX_WORD = 1024;

void check_word_length(const std::string& w) {
  if (w.size() > MAX_WORD) {
    fatal("Error. Command-line word of %zu characters is too long (at most %zu): %.60s...\n", w.size(), MAX_WORD,
          w.c_str());
  }
}

}  // namespace

void param_init(PARAM* param) {
  if (param == nullptr) return;
  for (PARAM* a = param; a->name != nullptr; ++a) {
    for (PARAM* b = a + 1; b->name != nullptr; ++b) {
      if (std::strcmp(a->name, b->name) == 0) fatal("parameter collision: %s %s\n", a->name, b->name);
    }
  }
  for (PARAM* p = param; p->name != nullptr; ++p) {
    if (!is_defined_type(p->type)) fatal("Parameter type undefined! %s %d %s\n", p->name, p->type, p->description);
    convert_value(*p, p->default_text != nullptr ? p->default_text : "");
  }
}

int clparse_mn(int* argc, std::vector<std::string>* argv, PARAM* param, int verbose, MessageSink& msg) {
  if (param == nullptr) return 1;
  std::vector<std::string>& in = *argv;
  int count = std::min<int>(*argc, static_cast<int>(in.size()));
  std::vector<std::string> result;
  result.push_back(count > 0 ? in[0] : std::string());

  for (int i = 1; i < count; ++i) {
    const std::string& w = in[static_cast<std::size_t>(i)];
    if (is_plain_word(w)) {
      result.push_back(w);
      continue;
    }
    if (is_break_word(w)) {
      if (verbose) print_break(msg, w);
      break;
    }
    PARAM* p = find_option(param, w);
    if (p == nullptr) {
      msg.print("Unrecognized parameter: %s\n", w.c_str());
      return 0;
    }
    if (!apply_option(*p, in, count, i, verbose, Parser::current, msg)) return 0;
  }

  for (const std::string& w : result) check_word_length(w);
  *argc = static_cast<int>(result.size());
  *argv = std::move(result);
  return 1;
}

void usage(PARAM* param, MessageSink& msg) {
  msg.print("\n");
  msg.print("\t%-20s %-20s %s\n", "PARAMETER", "DEFAULT VALUE", "DESCRIPTION");
  if (param == nullptr) return;
  for (PARAM* p = param; p->name != nullptr; ++p) print_row(msg, *p, "", false);
}

void pprint(PARAM* param, MessageSink& msg) {
  if (param == nullptr) return;
  expand_text_values(param);
  msg.print("# Command line parameters set to:\n");
  for (PARAM* p = param; p->name != nullptr; ++p) print_row(msg, *p, "#", true);
}

namespace {

// The command-line set-up of pparse; `silent` drops the run header, the echo
// lines and the listing (the "$" references are still expanded).
void parse_command_line(int* argc, std::vector<std::string>* argv, PARAM* param, int n, const char* synopsis,
                        bool silent, MessageSink& msg) {
  std::string prog = argv->empty() ? std::string() : (*argv)[0];
  check_word_length(prog);
  param_init(param);
  if (*argc > 1 && argv->size() > 1 && (*argv)[1] == "-h") {
    msg.print("Usage: %s [-h] [args] %s\n", prog.c_str(), synopsis);
    usage(param, msg);
    end_process(0);
  }
  if (!silent) sysinfo(*argc, *argv, msg);
  int ok = clparse_mn(argc, argv, param, silent ? 0 : 1, msg);
  if (ok == 0 || *argc < n + 1) fatal("Usage: %s [-h] [args] %s\n", prog.c_str(), synopsis);
  if (silent) {
    param_env(param);
  } else {
    pprint(param, msg);
  }
}

}  // namespace

void pparse(int* argc, std::vector<std::string>* argv, PARAM* param, int n, const char* synopsis, MessageSink& msg) {
  parse_command_line(argc, argv, param, n, synopsis, false, msg);
}

void spparse(int* argc, std::vector<std::string>* argv, PARAM* param, int n, const char* synopsis, MessageSink& msg) {
  parse_command_line(argc, argv, param, n, synopsis, true, msg);
}

int clparse(int* argc, std::vector<std::string>* argv, PARAM* param, int verbose, MessageSink& msg) {
  if (param == nullptr) return 1;
  std::vector<std::string>& in = *argv;
  int count = std::min<int>(*argc, static_cast<int>(in.size()));
  int i = 1;
  bool stopped = false;  // at a word, rather than for want of words
  for (; i < count; ++i) {
    const std::string& w = in[static_cast<std::size_t>(i)];
    if (is_plain_word(w)) {
      stopped = true;
      break;
    }
    if (is_break_word(w)) {
      if (verbose) print_break(msg, w);
      stopped = true;
      break;
    }
    PARAM* p = find_option(param, w);
    if (p == nullptr) {
      msg.print("Unrecognized parameter: %s\n", w.c_str());
      return 0;
    }
    if (!apply_option(*p, in, count, i, verbose, Parser::older, msg)) return 0;
  }

  // Moved back by one word: entries 1.. are the words left unprocessed.
  // Entry 0 is the word before the first of them when a word stopped the
  // scan, and the word before the last one processed when the words ran out.
  std::vector<std::string> result;
  if (stopped) {
    result.push_back(in[static_cast<std::size_t>(i - 1)]);
    result.insert(result.end(), in.begin() + i, in.begin() + count);
  } else if (count >= 2) {
    result.push_back(in[static_cast<std::size_t>(count - 2)]);
  } else {
    result.push_back(count == 1 ? in[0] : std::string());
  }
  *argc = static_cast<int>(result.size());
  *argv = std::move(result);
  return 1;
}

int param_env(PARAM* param) {
  if (param != nullptr) expand_text_values(param);
  return 1;
}

std::string envir(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? std::string(value) : std::string("unknown");
}

void setseed(long seed, MessageSink& msg) {
  if (seed == 0) seed = static_cast<long>(std::time(nullptr));
  msg.print("# Random seed is %ld\n", seed);
  srand48(seed);
}

int filereadable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  std::FILE* fp = std::fopen(path.c_str(), "re");
  if (fp == nullptr) return 0;
  std::fclose(fp);
  return 1;
}

std::string tdate() { return ctime_text(std::time(nullptr)); }

// ---------------------------------------------------------------------------
// Run header and file-name expansion

std::string run_header(const std::vector<std::string>& argv, std::time_t now, const char* user, const char* pwd,
                       const struct utsname& host) {
  std::string s = "#";
  for (const std::string& w : argv) {
    s += ' ';
    s += w;
  }
  s += '\n';
  s += "# ";
  s += ctime_text(now);
  s += '\n';
  s += cformat("# User: %s\n", user != nullptr ? user : "unknown");
  s += cformat("# PWD : %s\n", pwd != nullptr ? pwd : "unknown");
  s += cformat("# Host: %s %s %s %s\n", host.sysname, host.nodename, host.release, host.machine);
  return s;
}

void sysinfo(int argc, const std::vector<std::string>& argv, MessageSink& msg) {
  if (uname(&host_info) != 0) end_process(2, "uname error.  Exiting...\n", Channel::err);
  std::vector<std::string> words(argv.begin(),
                                 argv.begin() + std::min<std::size_t>(argv.size(), std::size_t(std::max(argc, 0))));
  std::string h = run_header(words, std::time(nullptr), std::getenv("USER"), std::getenv("PWD"), host_info);
  msg.write(h);
}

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

std::string xenvfile(std::string_view name) {
  std::string result;
  std::size_t i = 0;
  const std::size_t n = name.size();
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
  if (e.size() >= FILENAME_CAP) {
    fatal("Error. File name too long after expansion (%zu characters, at most %zu): %s\n", e.size(), FILENAME_CAP - 1,
          e.c_str());
  }
  name = std::move(e);
}

// The older and the silent parsers, param_env and the small system utilities.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "sysutils.h"
#include "test_util.h"

namespace {

// A small option table of every kind the older parser meets.
struct Options {
  // Each field is the target of one table row and starts zeroed or empty, so a test can see which
  // values the parser wrote.
  int sw = 0;
  int num = 0;
  char ch = 0;
  std::string str;
  std::string file;
  std::string line;
  // The all-null row ends the table. The fifth column is the description that the verbose echo
  // prints after the value.
  PARAM table[7] = {{"-v", 0, PTYPE_SWITCH, &sw, "switch", "0"},  {"-n", 0, PTYPE_INT, &num, "number", "0"},
                    {"-c", 0, PTYPE_CHAR, &ch, "char", "-"},      {"-s", 0, PTYPE_STRING, &str, "string", ""},
                    {"-a", 0, PTYPE_FILENAME, &file, "file", ""}, {"-l", 0, PTYPE_LINE, &line, "line", ""},
                    {nullptr, 0, 0, nullptr, nullptr, nullptr}};
  // param_init runs over the table before any parse, so every Options starts from the same state.
  Options() { param_init(table); }
};

}  // namespace

// ---------------------------------------------------------------------------
// clparse

TEST(Clparse, StopsAtTheFirstPositionalWordAndMovesBackOneWord) {
  struct Case {
    std::vector<std::string> args;
    int verbose;
    std::vector<std::string> want;  // the vector afterwards; argc is its size
    int sw, num;
    std::string out;
    const char* why;
  };
  // On success the vector is moved back one word, and the last word processed takes the program's
  // place at index 0. So {prog, -v, x, -s, y} becomes {-v, x, -s, y} with argc 4, while a
  // positional first word leaves the vector whole.
  const Case cases[] = {
      {{"prog", "-v", "x", "-s", "y"}, 0, {"-v", "x", "-s", "y"}, 1, 0, "", "options stop at the first word"},
      {{"prog", "x", "-v"}, 0, {"prog", "x", "-v"}, 0, 0, "", "the first word stops: entry 0 is the program"},
      {{"prog", "-n", "-5", "x"}, 0, {"-5", "x"}, 0, -5, "", "a value word is never an option"},
      {{"prog", "--", "-v"}, 0, {"prog", "--", "-v"}, 0, 0, "", "'--' is a positional word"},
      {{"prog", "-v", "-1", "x"},
       1,
       {"-v", "-1", "x"},
       1,
       0,
       "# -v       1                    switch\n# clparse break at 1 49\n",
       "a break word stays in the vector"},
      {{"prog", "-.5"}, 0, {"prog", "-.5"}, 0, 0, "", "no break message without verbose"},
      {{"prog", "-v"}, 0, {"prog"}, 1, 0, "", "words ran out after a switch"},
      {{"prog", "-v", "-n", "7"}, 0, {"-n"}, 1, 7, "", "words ran out: the word before the last processed"},
      {{"prog"}, 0, {"prog"}, 0, 0, "", "no words at all"},
      {{"prog", "-v", "-v", "x"},
       0,
       {"-v", "x"},
       0,
       0,
       "Caution, multiple occurrences of parameter -v on command line.\n",
       "a repeated switch flips back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case gets a fresh Options, so values set by one case never carry into the next.
    Options o;
    std::vector<std::string> argv = c.args;
    int argc = static_cast<int>(argv.size());
    CaptureOutput cap;
    EXPECT_EQ(clparse(&argc, &argv, o.table, c.verbose), 1);
    EXPECT_EQ(argv, c.want);
    EXPECT_EQ(argc, static_cast<int>(c.want.size()));
    EXPECT_EQ(o.sw, c.sw);
    EXPECT_EQ(o.num, c.num);
    EXPECT_EQ(cap.out(), c.out);
  }
}

TEST(Clparse, RefusesUnusableWordsWithoutEndingTheProcess) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    const char* why;
  };
  // 56 and 256 are the maxima the messages name, so a value of exactly that length is refused. A
  // 255-character file name still fits in the next test.
  const std::string long_string(56, 's');
  const std::string long_file(256, 'f');
  const Case cases[] = {
      {{"prog", "-a"}, "Unrecognized parameter: -a\n", "file name without its value word"},
      {{"prog", "-s"}, "Unrecognized parameter: -s\n", "string without its value word"},
      {{"prog", "-n"}, "Unrecognized parameter: -n\n", "int without its value word"},
      {{"prog", "-n", "abc", "x"}, "Unrecognized parameter: abc\n", "value that converts to nothing"},
      {{"prog", "-l", "text", "x"}, "Unrecognized parameter: -l\n", "PTYPE_LINE is not supported"},
      {{"prog", "-q", "x"}, "Unrecognized parameter: -q\n", "no such option"},
      {{"prog", "-", "x"}, "Unrecognized parameter: -\n", "a lone '-' is an option word"},
      {{"prog", "-s", long_string, "x"},
       "Error. PTYPE_STRING parameter option -s too long. Max size 56\n",
       "string longer than its field"},
      {{"prog", "-a", long_file, "x"},
       "Error. PTYPE_FILENAME parameter option -a too long. Maz size 256\n",
       "file name longer than its field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Options o;
    std::vector<std::string> argv = c.args;
    int argc = static_cast<int>(argv.size());
    CaptureOutput cap;
    int rc = 1;
    ExitResult r = catch_exit([&] { rc = clparse(&argc, &argv, o.table, 0); });
    // The process goes on: refusals print to standard output and return, whereas spparse ends the
    // process.
    EXPECT_FALSE(r.ended);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(cap.out(), c.out);
    // A refused value is never written, so the text fields stay empty.
    EXPECT_TRUE(o.str.empty());
    EXPECT_TRUE(o.file.empty());
  }
}

TEST(Clparse, AppliesTextAndCharValuesAndEchoes) {
  Options o;
  const std::string file(255, 'f');
  std::vector<std::string> argv = {"prog", "-s", "abc def", "-a", file, "-c", "xyz", "rest"};
  int argc = static_cast<int>(argv.size());
  CaptureOutput cap;
  EXPECT_EQ(clparse(&argc, &argv, o.table, 1), 1);
  EXPECT_EQ(o.str, "abc");  // "%s": the first run of non-white characters
  EXPECT_EQ(o.file, file);  // 255 characters fit
  // A char option takes the first character of its value word.
  EXPECT_EQ(o.ch, 'x');
  // The first positional word, rest, stops the parse, and the value word xyz before it moves to
  // index 0.
  EXPECT_EQ(argv, (std::vector<std::string>{"xyz", "rest"}));
  // Each echo line pads the option name and the value to fixed widths before the description. The
  // 255-character name overruns its width and is followed by a single blank.
  EXPECT_EQ(cap.out(), "# -s       abc                  string\n# -a       " + file +
                           " file\n# -c       x                    char\n");
}

TEST(Clparse, NullTableChangesNothing) {
  std::vector<std::string> argv = {"prog", "-v", "x"};
  int argc = 3;
  // A null table returns 1 and leaves argc and the vector as they were, even with verbose on.
  EXPECT_EQ(clparse(&argc, &argv, nullptr, 1), 1);
  EXPECT_EQ(argc, 3);
  EXPECT_EQ(argv.size(), 3u);
}

// ---------------------------------------------------------------------------
// spparse, param_env

TEST(Spparse, SilentOnAValidCommandLine) {
  Restore env;
  // The variable is set through the Restore helper, and the file-name value below refers to it.
  env.env("RESPRED_MORE_DIR", "/data");
  Options o;
  // Here a positional word comes first and the options follow it, then -1 as a break word with -n
  // 3 after it.
  std::vector<std::string> argv = {"prog", "pos", "-v", "-a", "$RESPRED_MORE_DIR/x.act", "-1", "-n", "3"};
  int argc = static_cast<int>(argv.size());
  CaptureOutput cap;
  // The last two arguments are 1 and "files". The usage line ends with files, and a line with no
  // positional word fails.
  ExitResult r = catch_exit([&] { spparse(&argc, &argv, o.table, 1, "files"); });
  EXPECT_FALSE(r.ended);
  EXPECT_EQ(cap.out(), "");  // no header, no echo, no break message, no listing
  EXPECT_EQ(cap.err(), "");
  // Only the program name and the positional word are left; the option words and every word from
  // the break on are gone.
  EXPECT_EQ(argv, (std::vector<std::string>{"prog", "pos"}));
  EXPECT_EQ(argc, 2);
  EXPECT_EQ(o.sw, 1);
  EXPECT_EQ(o.file, "/data/x.act");  // expanded as param_env does
  EXPECT_EQ(o.num, 0);               // after the break: not applied
}

TEST(Spparse, EndsWhereThePparseSetUpEnds) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
    bool usage_table;
    const char* why;
  };
  // Help ends with status 0 after printing the usage table to standard output. The other failures
  // end with status 1 and the message caught from the exit.
  const Case cases[] = {
      {{"prog", "-h"}, 0, "", true, "help"},
      {{"prog"}, 1, "Usage: prog [-h] [args] files\n", false, "too few positional words"},
      {{"prog", "-q", "x"}, 1, "Usage: prog [-h] [args] files\n", false, "unrecognized option"},
      {{"prog", "x", "-s"},
       1,
       "Error. PTYPE_STRING insufficient arguments for option -s\n",
       false,
       "text option without value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Options o;
    std::vector<std::string> argv = c.args;
    int argc = static_cast<int>(argv.size());
    CaptureOutput cap;
    ExitResult r = catch_exit([&] { spparse(&argc, &argv, o.table, 1, "files"); });
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.message, c.message);
    if (c.usage_table) {
      // rfind at position 0 tests that the output starts with the usage line.
      EXPECT_EQ(cap.out().rfind("Usage: prog [-h] [args] files\n\n\tPARAMETER", 0), 0u) << cap.out();
    } else {
      EXPECT_EQ(cap.out().find("# "), std::string::npos) << cap.out();
    }
  }
}

TEST(ParamEnv, ExpandsStringAndFileNameValuesOnly) {
  Restore env;
  env.env("RESPRED_MORE_NAME", "run");
  Options o;
  // The variable name ends at the point, so this expands to run.s.
  o.str = "$RESPRED_MORE_NAME.s";
  // An unset variable stays in the text as it stands, while the set one before it is expanded.
  o.file = "$RESPRED_MORE_NAME/$NOSUCHVARIABLE_RESPRED/x";
  // PTYPE_LINE values are left unexpanded.
  o.line = "$RESPRED_MORE_NAME";
  CaptureOutput cap;
  EXPECT_EQ(param_env(o.table), 1);
  EXPECT_EQ(o.str, "run.s");
  EXPECT_EQ(o.file, "run/$NOSUCHVARIABLE_RESPRED/x");
  EXPECT_EQ(o.line, "$RESPRED_MORE_NAME");
  EXPECT_EQ(cap.out(), "");
  // A null table returns 1 without touching anything.
  EXPECT_EQ(param_env(nullptr), 1);

  // An expansion of 60 characters exceeds the 56 that the -s field holds, and param_env then ends
  // the process with status 1.
  env.env("RESPRED_MORE_NAME", std::string(60, 'x'));
  o.str = "$RESPRED_MORE_NAME";
  ExitResult r = catch_exit([&] { param_env(o.table); });
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.message.rfind("Error. Value of option -s is too long", 0), 0u) << r.message;
}

// ---------------------------------------------------------------------------
// envir, setseed, filereadable, tdate

TEST(Envir, ValueOrUnknown) {
  Restore env;
  // env returns its object so that settings chain. nullptr makes sure the second variable is
  // unset.
  env.env("RESPRED_MORE_SET", "some value").env("RESPRED_MORE_UNSET", nullptr);
  EXPECT_EQ(envir("RESPRED_MORE_SET"), "some value");
  EXPECT_EQ(envir("RESPRED_MORE_UNSET"), "unknown");
}

TEST(Setseed, PrintsTheSeedUsedAndMakesDrawsRepeatable) {
  CaptureOutput cap;
  // setseed prints the seed it used on standard output and seeds drand48, so the same seed gives
  // the same draws.
  setseed(12345);
  double a1 = drand48();
  double a2 = drand48();
  setseed(12345);
  EXPECT_EQ(drand48(), a1);
  EXPECT_EQ(drand48(), a2);
  setseed(-7);
  EXPECT_EQ(cap.out(), "# Random seed is 12345\n# Random seed is 12345\n# Random seed is -7\n");
}

TEST(Setseed, ZeroTakesTheCurrentTime) {
  CaptureOutput cap;
  long before = static_cast<long>(std::time(nullptr));
  // Seed 0 is replaced by the current time, so the printed seed must fall between the two clock
  // readings around the call.
  setseed(0);
  long after = static_cast<long>(std::time(nullptr));
  long seed = 0;
  ASSERT_EQ(std::sscanf(cap.out().c_str(), "# Random seed is %ld\n", &seed), 1) << cap.out();
  EXPECT_GE(seed, before);
  EXPECT_LE(seed, after);
}

TEST(Filereadable, ExistingReadablePathsOnly) {
  TempDir dir;
  std::string file = dir.write("a.txt", "x\n");
  std::string blocked = dir.write("blocked.txt", "x\n");
  chmod(blocked.c_str(), 0);
  struct Case {
    std::string path;
    int want;
    const char* why;
  };
  // A directory counts as readable, and the name is used without $ expansion. An empty or missing
  // name gives 0.
  const Case cases[] = {
      {file, 1, "plain file"},
      {dir.path().string(), 1, "a directory opens for reading"},
      {(dir.path() / "missing").string(), 0, "missing file"},
      {"$HOME", 0, "no '$' expansion"},
      {"", 0, "empty name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(filereadable(c.path), c.want);
  }
  if (geteuid() != 0) {  // root reads anything
    EXPECT_EQ(filereadable(blocked), 0);
  }
}

TEST(Tdate, CtimeFormWithoutLineEnd) {
  std::time_t before = std::time(nullptr);
  std::string d = tdate();
  std::time_t after = std::time(nullptr);
  // tdate gives the 24 characters of the ctime form, with the day of the month padded by a blank.
  ASSERT_EQ(d.size(), 24u) << d;
  EXPECT_TRUE(std::regex_match(d, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] \\d\\d:\\d\\d:\\d\\d \\d{4}")))
      << d;
  char buf[64];
  std::string b = ctime_r(&before, buf);
  std::string a = ctime_r(&after, buf);
  // ctime_r ends its text with a line end, which substr cuts off. Both clock readings are compared
  // because the second may change between them.
  EXPECT_TRUE(d == b.substr(0, 24) || d == a.substr(0, 24)) << d;
}

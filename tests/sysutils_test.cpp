/*
 * Tests the command-line parser pparse against the driver's option table, and also param_init,
 * pprint, the environment expansion done by xenvfile, envfile and expand_filename, and run_header.
 * Every pparse test goes through parse(). That helper captures the output channel with
 * CaptureOutput and turns a process end into an ExitResult with catch_exit, so a test can check
 * both what was printed and whether the run stopped. Tests that change environment variables or
 * the time zone hold a Restore, which undoes those changes when the test ends.
 */
#include "sysutils.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "driver.h"
#include "test_util.h"

namespace {

// What one pparse call leaves behind: the option values it set, how it ended, what it printed, and
// the argument count and words it left.
struct Parsed {
  // Each parse gets its own CommandLine, so values set by one test never carry into the next.
  std::shared_ptr<CommandLine> options = std::make_shared<CommandLine>();  // fresh, as at program start
  ExitResult exit;
  std::string out;
  int argc = 0;
  std::vector<std::string> argv;
};

// Runs pparse with the driver's table on a command line, dropping the five
// run-header lines when they were printed.
Parsed parse(std::vector<std::string> args) {
  Parsed r;
  CaptureOutput cap;
  r.argc = static_cast<int>(args.size());
  // args is taken by value, so pparse shrinks this copy and argc in place while the caller's
  // vector stays untouched.
  r.exit = catch_exit([&] { pparse(&r.argc, &args, r.options->table.data(), 1, "synapslist/synapsfile"); });
  // Copied even after a process end, in which case it holds whatever pparse had left in args at
  // that point.
  r.argv = args;
  // Read while cap is still alive, because the capture ends when cap goes out of scope.
  r.out = cap.out();
  // rfind with position 0 is a starts-with test. Outputs that do not begin with the header, such
  // as the usage text, are kept whole.
  if (r.out.rfind("# prog", 0) == 0) {
    std::size_t pos = 0;
    // Each pass moves pos just past the next newline, so after five passes pos is the first
    // character after the header.
    for (int i = 0; i < 5; ++i) pos = r.out.find('\n', pos) + 1;
    r.out = r.out.substr(pos);
  }
  return r;
}

// The listing printed after a parse that sets nothing: every table entry with its default, in
// table order, each line prefixed by "#\t". File-name entries with no default leave the value
// column blank.
const char* const kListingDefault =
    "# Command line parameters set to:\n"
    "#\t[-sdev int]          0                    Print sdev\n"
    "#\t[-slist]             0                    Use synlist [Default is single synfile]\n"
    "#\t[-v]                 0                    Verbose mode\n"
    "#\t[-pc]                0                    Print predicted classification\n"
    "#\t[-imax float]        1.000000             Max value in input encoding\n"
    "#\t[-imin float]        0.000000             Min value in input encoding\n"
    "#\t[-z int]             1000                 Max size of protein (used for relative protein size)\n"
    "#\t[-p filename]                             Profile file filename\n"
    "#\t[-a filename]                             Activity file filename\n"
    "#\t[-s char]            -                    Character to skip in prediction\n"
    "#\t[-showinp]           0                    Show input\n";

}  // namespace

// With -h as the first word, the usage table has the same columns as the listing but without the
// "#" prefixes, and the run ends with status 0.
TEST(Pparse, HelpPrintsUsageTableAndEndsWithZero) {
  Parsed r = parse({"prog", "-h"});
  EXPECT_TRUE(r.exit.ended);
  EXPECT_EQ(r.exit.status, 0);
  EXPECT_EQ(r.out,
            "Usage: prog [-h] [args] synapslist/synapsfile\n"
            "\n"
            "\tPARAMETER            DEFAULT VALUE        DESCRIPTION\n"
            "\t[-sdev int]          0                    Print sdev\n"
            "\t[-slist]             0                    Use synlist [Default is single synfile]\n"
            "\t[-v]                 0                    Verbose mode\n"
            "\t[-pc]                0                    Print predicted classification\n"
            "\t[-imax float]        1.000000             Max value in input encoding\n"
            "\t[-imin float]        0.000000             Min value in input encoding\n"
            "\t[-z int]             1000                 Max size of protein (used for relative protein size)\n"
            "\t[-p filename]                             Profile file filename\n"
            "\t[-a filename]                             Activity file filename\n"
            "\t[-s char]            -                    Character to skip in prediction\n"
            "\t[-showinp]           0                    Show input\n");
}

// A lone positional word sets no option, so no echo lines come before the listing and pparse
// returns.
TEST(Pparse, PlainCommandLineListsTheDefaults) {
  Parsed r = parse({"prog", "nets.lst"});
  EXPECT_FALSE(r.exit.ended);
  EXPECT_EQ(r.out, kListingDefault);
}

// Each option applied is echoed as one "# name value description" line, in command-line order,
// before the full listing shows the new values. Floats print with six decimals, so 0.9 becomes
// 0.900000. The five consumed words are removed, leaving argc at 2.
TEST(Pparse, EchoLinesAndListing) {
  Parsed r = parse({"prog", "-slist", "-imax", "0.9", "-a", "x.act", "nets.lst"});
  EXPECT_FALSE(r.exit.ended);
  EXPECT_EQ(r.out,
            "# -slist   1                    Use synlist [Default is single synfile]\n"
            "# -imax    0.900000             Max value in input encoding\n"
            "# -a       x.act                Activity file filename\n"
            "# Command line parameters set to:\n"
            "#\t[-sdev int]          0                    Print sdev\n"
            "#\t[-slist]             1                    Use synlist [Default is single synfile]\n"
            "#\t[-v]                 0                    Verbose mode\n"
            "#\t[-pc]                0                    Print predicted classification\n"
            "#\t[-imax float]        0.900000             Max value in input encoding\n"
            "#\t[-imin float]        0.000000             Min value in input encoding\n"
            "#\t[-z int]             1000                 Max size of protein (used for relative protein size)\n"
            "#\t[-p filename]                             Profile file filename\n"
            "#\t[-a filename]        x.act                Activity file filename\n"
            "#\t[-s char]            -                    Character to skip in prediction\n"
            "#\t[-showinp]           0                    Show input\n");
  EXPECT_EQ(r.argc, 2);
  EXPECT_EQ(r.argv, (std::vector<std::string>{"prog", "nets.lst"}));
}

// Each case checks only a prefix of the output, and checks argv or the exit status depending on
// whether pparse returned.
TEST(Pparse, CommandLineTable) {
  const std::string usage_line = "Usage: prog [-h] [args] synapslist/synapsfile\n";
  struct Case {
    std::vector<std::string> args;
    int status;                     // -1: returns normally
    std::string out_prefix;         // what the output starts with (after the header)
    std::vector<std::string> argv;  // positional words left, when it returns
    const char* why;
  };
  const std::vector<Case> cases = {
      {{"prog", "-v", "-v", "x"},
       -1,
       "# -v       1                    Verbose mode\n"
       "Caution, multiple occurrences of parameter -v on command line.\n"
       "# -v       0                    Verbose mode\n",
       {"prog", "x"},
       "a switch given twice is off again"},
      {{"prog", "x", "-v"}, -1, "# -v       1", {"prog", "x"}, "options after positional words"},
      {{"prog", "-p", "-a", "x.act"}, -1, "# -p       -a ", {"prog", "x.act"}, "a value word is never an option"},
      {{"prog", "-z", "-5", "x"}, -1, "# -z       -5 ", {"prog", "x"}, "a negative value"},
      {{"prog", "-z", "12abc", "x"}, -1, "# -z       12 ", {"prog", "x"}, "conversion keeps its prefix"},
      {{"prog", "-z"}, 1, "Unrecognized parameter: -z\n" + usage_line, {}, "missing value word"},
      {{"prog", "-z", "abc", "x"},
       1,
       "# -z       1000                 Max size of protein (used for relative protein size)\n"
       "Unrecognized parameter: abc\n" +
           usage_line,
       {},
       "value word that does not convert"},
      {{"prog", "-1", "x"}, 1, "# clparse break at 1 49\n" + usage_line, {}, "break drops everything after it"},
      {{"prog", "x", "-1", "-v"},
       -1,
       "# clparse break at 1 49\n# Command line",
       {"prog", "x"},
       "options after a break are not applied"},
      {{"prog", "-", "x"}, 1, "Unrecognized parameter: -\n" + usage_line, {}, "a lone dash is an option word"},
      {{"prog", "--", "x"}, -1, "# Command line", {"prog", "--", "x"}, "-- is positional"},
      {{"prog", "-s"}, 1, "Unrecognized parameter: -s\n" + usage_line, {}, "char option without value"},
      {{"prog", "-s", "abc", "x"},
       -1,
       "# -s       a                    Character",
       {"prog", "x"},
       "char takes the first character"},
      {{"prog", "x", "-h"}, 1, "Unrecognized parameter: -h\n" + usage_line, {}, "-h only counts first"},
      {{"prog"}, 1, usage_line, {}, "no positional word"},
      {{"prog", "-sdev", "nets.lst"},
       1,
       "# -sdev    0                    Print sdev\nUnrecognized parameter: nets.lst\n" + usage_line,
       {},
       "-sdev takes the next word as its value"},
      {{"prog", "-a"},
       1,
       "Error. PTYPE_STRING insufficient arguments for option -a\n",
       {},
       "file-name option without value"},
      {{"prog", "-a", "", "x"},
       1,
       "# -a                            Activity file filename\nUnrecognized parameter: \n",
       {},
       "empty file-name value"},
      {{"prog", "-a", std::string(255, 'f'), "x"},
       -1,
       "# -a       " + std::string(255, 'f'),
       {"prog", "x"},
       "255 characters fit"},
      {{"prog", "-a", std::string(256, 'f'), "x"},
       1,
       "Error. PTYPE_FILENAME parameter option -a too long. Maz size 256\n",
       {},
       "256 do not"},
      {{"prog", "x", std::string(1025, 'w')},
       1,
       "Error. Command-line word of 1025 characters is too long",
       {},
       "positional words longer than 1024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Parsed r = parse(c.args);
    // The process-end message is appended to the printed output, so a prefix can cover errors that
    // travel in the ExitResult rather than on the output channel, as in the PTYPE_STRING and
    // too-long cases.
    std::string all = r.out + r.exit.message;
    // substr clamps when all is shorter than the prefix, so a short output fails by mismatch
    // instead of throwing.
    EXPECT_EQ(all.substr(0, c.out_prefix.size()), c.out_prefix);
    // argv and argc only mean something when pparse returned normally.
    if (c.status < 0) {
      EXPECT_FALSE(r.exit.ended);
      EXPECT_EQ(r.argv, c.argv);
      // argc must equal the count of words left, showing that pparse keeps the two in step.
      EXPECT_EQ(r.argc, static_cast<int>(c.argv.size()));
    } else {
      EXPECT_TRUE(r.exit.ended);
      EXPECT_EQ(r.exit.status, c.status);
    }
  }
}

// Three -v toggle the switch on, off, on, so verbose ends at 1. -s stores one character, and -imin
// accepts a negative value word.
TEST(Pparse, SwitchAndSkipValuesAfterParsing) {
  const Parsed r = parse({"prog", "-v", "-v", "-v", "-s", "X", "-imin", "-0.5", "x"});
  EXPECT_EQ(r.options->verbose, 1);
  EXPECT_EQ(r.options->skipchar, 'X');
  EXPECT_EQ(r.options->imin, -0.5f);
}

TEST(ParamInit, DuplicateNameEndsWithStatusOne) {
  int a = 0, b = 0;
  // The table ends with an all-null entry that marks its end. The two entries share the name -x.
  PARAM table[] = {{"-x", 0, PTYPE_INT, &a, "first", "1"},
                   {"-x", 0, PTYPE_INT, &b, "second", "2"},
                   {nullptr, 0, 0, nullptr, nullptr, nullptr}};
  // The collision message names the clashing entry twice and ends the run with status 1.
  expect_exit([&] { param_init(table); }, 1, "parameter collision: -x -x\n");
}

TEST(ParamInit, UndefinedTypeAndDefaults) {
  int a = 7;
  // A type code that param_init does not know ends the run with status 1, and the message gives
  // the name, the code and the description.
  PARAM bad[] = {{"-x", 0, 6, &a, "six", "1"}, {nullptr, 0, 0, nullptr, nullptr, nullptr}};
  expect_exit([&] { param_init(bad); }, 1, "Parameter type undefined! -x 6 six\n");

  long l = 0;
  double d = 0;
  std::string s = "keep";
  std::string line;
  // Defaults are strings converted according to each entry's type when param_init runs, so the
  // long default exceeds 32 bits and 2.5e3 becomes 2500.
  PARAM table[] = {{"-l", 0, PTYPE_LONG, &l, "long", "123456789012"},
                   {"-d", 0, PTYPE_DOUBLE, &d, "double", "2.5e3"},
                   {"-s", 0, PTYPE_STRING, &s, "string", ""},
                   {"-line", 0, PTYPE_LINE, &line, "line", "two words"},
                   {nullptr, 0, 0, nullptr, nullptr, nullptr}};
  param_init(table);
  EXPECT_EQ(l, 123456789012L);
  EXPECT_EQ(d, 2500.0);
  EXPECT_EQ(s, "keep") << "an empty default leaves the variable as it was";
  EXPECT_EQ(line, "two") << "a line value is one word too";
  CaptureOutput cap;
  pprint(table);
  // pprint shows each entry's type name in the brackets, and doubles print with six decimals.
  EXPECT_EQ(cap.out(),
            "# Command line parameters set to:\n"
            "#\t[-l long]            123456789012         long\n"
            "#\t[-d double]          2500.000000          double\n"
            "#\t[-s string]          keep                 string\n"
            "#\t[-line line]         two                  line\n");
}

TEST(Pprint, ExpandsFileNamesAndRefusesOverlongExpansions) {
  Restore env;
  env.env("RESPRED_TEST_DIR", "/data");
  std::string f = "$RESPRED_TEST_DIR/x.act";
  // pprint expands $NAME references in file-name variables in place, so f itself changes.
  PARAM table[] = {{"-a", 0, PTYPE_FILENAME, &f, "file", ""}, {nullptr, 0, 0, nullptr, nullptr, nullptr}};
  {
    CaptureOutput cap;
    pprint(table);
  }
  EXPECT_EQ(f, "/data/x.act");
  // A 300-character value makes the expanded name too long, so pprint ends the run with status 1
  // instead of storing it.
  env.env("RESPRED_TEST_DIR", std::string(300, 'd'));
  f = "$RESPRED_TEST_DIR";
  CaptureOutput cap;
  ExitResult r = catch_exit([&] { pprint(table); });
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.message.rfind("Error. Value of option -a is too long after expansion (300 characters", 0), 0u);
}

TEST(Xenvfile, ExpandsReferences) {
  Restore env;
  // RT_NOSUCH is unset so that the case leaving an unknown reference as written does not depend on
  // the calling environment.
  env.env("RT_HOME", "/data").env("RT_B", "1").env("RT_D", "2").env("RT_NOSUCH", nullptr);
  const std::string pid = std::to_string(getpid());
  struct Case {
    std::string in, want;
  };
  // From these cases: $PID becomes the process id even when letters follow it, while other names
  // end at '/' or '.'. Unset variables stay as written, and output stops at the first newline. A
  // '$' with no name after it is kept.
  const Case cases[] = {
      {"run$PID.log", "run" + pid + ".log"},
      {"$PID", pid},
      {"$PIDX", pid},
      {"$RT_HOME/nets/a.syn", "/data/nets/a.syn"},
      {"$RT_HOME.bak", "/data.bak"},
      {"$RT_NOSUCH/x", "$RT_NOSUCH/x"},
      {"a$RT_B$RT_D.d", "a12.d"},
      {"x.act\n", "x.act"},
      {"x.act\nmore", "x.act"},
      {"", ""},
      {"\nabc", ""},
      {"$", "$"},
      {"$/x", "$/x"},
      {"a$.b", "a$.b"},
      {"plain/name.txt", "plain/name.txt"},
      {"with blank; and 'quotes'", "with blank; and 'quotes'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(xenvfile(c.in), c.want);
  }
  // The blank case above shows that xenvfile, unlike envfile, keeps white space and everything
  // after it.
  EXPECT_EQ(envfile("$RT_HOME/a b"), "/data/a") << "the remainder ends at white space";
  EXPECT_EQ(envfile("nodollar"), "nodollar");
  EXPECT_EQ(envfile("$"), "$");
}

TEST(ExpandFilename, RefusesNamesLongerThanTheField) {
  Restore env;
  // 250 characters plus ".abcd" reach exactly 255, the most the field holds.
  env.env("RT_LONG", std::string(250, 'x'));
  std::string ok = "$RT_LONG.abcd";  // 255 characters
  expand_filename(ok);
  EXPECT_EQ(ok.size(), 255u);
  // One character more gives 256, so the expansion ends the run with status 1.
  std::string bad = "$RT_LONG.abcde";
  ExitResult r = catch_exit([&] { expand_filename(bad); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.message.rfind("Error. File name too long after expansion (256 characters, at most 255)", 0), 0u);
}

TEST(RunHeader, Format) {
  Restore env;
  // With TZ set to UTC and tzset called, the local time run_header prints equals UTC, so the
  // expected text does not depend on the machine.
  env.env("TZ", "UTC");
  tzset();
  // The host fields are filled by hand so the Host line is fixed regardless of where the test
  // runs.
  struct utsname host {};
  std::snprintf(host.sysname, sizeof host.sysname, "Linux");
  std::snprintf(host.nodename, sizeof host.nodename, "node1");
  std::snprintf(host.release, sizeof host.release, "2.6.16");
  std::snprintf(host.machine, sizeof host.machine, "x86_64");
  std::time_t t = 1702565220;  // Thu Dec 14 14:47:00 2023 UTC
  EXPECT_EQ(run_header({"prog", "-slist", "-a", "x.act", "nets.lst"}, t, "user1", "/data/run", host),
            "# prog -slist -a x.act nets.lst\n"
            "# Thu Dec 14 14:47:00 2023\n"
            "# User: user1\n"
            "# PWD : /data/run\n"
            "# Host: Linux node1 2.6.16 x86_64\n");
  std::time_t t2 = 1701701220;  // Mon Dec  4 14:47:00 2023: the day is padded with a blank
  // Null user and folder values print as "unknown".
  EXPECT_EQ(
      run_header({"prog"}, t2, nullptr, nullptr, host),
      "# prog\n# Mon Dec  4 14:47:00 2023\n# User: unknown\n# PWD : unknown\n# Host: Linux node1 2.6.16 x86_64\n");
}

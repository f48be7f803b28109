#include "driver.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "engine.h"
#include "fatal.h"
#include "hints.h"
#include "messages.h"
#include "program.h"
#include "progress.h"
#include "respred_version.h"

CommandLine::CommandLine()
    : table{
          {"-sdev", 0, PTYPE_INT, &sdev, "Print sdev", "0"},
          {"-slist", 0, PTYPE_SWITCH, &synlist, "Use synlist [Default is single synfile]", "0"},
          {"-v", 0, PTYPE_SWITCH, &verbose, "Verbose mode", "0"},
          {"-pc", 0, PTYPE_SWITCH, &printclass, "Print predicted classification", "0"},
          {"-imax", 0, PTYPE_FLOAT, &imax, "Max value in input encoding", "1.0"},
          {"-imin", 0, PTYPE_FLOAT, &imin, "Min value in input encoding", "0.0"},
          {"-z", 0, PTYPE_INT, &maxsize, "Max size of protein (used for relative protein size)", "1000"},
          {"-p", 0, PTYPE_FILENAME, &proffile, "Profile file filename", ""},
          {"-a", 0, PTYPE_FILENAME, &actfile, "Activity file filename", ""},
          {"-s", 0, PTYPE_CHAR, &skipchar, "Character to skip in prediction", "-"},
          {"-showinp", 0, PTYPE_SWITCH, &showinp, "Show input", "0"},
          {nullptr, 0, 0, nullptr, nullptr, nullptr},
      } {}

namespace {

// "-" is standard input, as "--" (and any name that starts with it) is.
std::string input_name(const std::string& name) { return name == "-" ? "--" : name; }

}  // namespace

RunOptions CommandLine::run_options() const {
  RunOptions o;
  o.sdev = sdev != 0;
  o.verbose = verbose != 0;
  o.printclass = printclass != 0;
  o.showinp = showinp;
  o.imin = imin;
  o.imax = imax;
  o.maxsize = maxsize;
  o.skipchar = skipchar;
  o.proffile = input_name(proffile);
  o.actfile = input_name(actfile);
  return o;
}

namespace {

void run_predictor(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // Caught before the option parser, for which a name starting with "--"
  // would be a network read from standard input.
  if (args.size() == 2 && args[1] == "--version") {
    out_write("respred " RESPRED_VERSION "\n", sizeof("respred " RESPRED_VERSION "\n") - 1);
    return;
  }
  Invocation inv;
  inv.words = args;
  CommandLine cl;
  RecordingSink parser_out(stdout_sink());
  try {
    pparse(&argc, &args, cl.table.data(), 1, "synapslist/synapsfile", parser_out);
  } catch (ProcessExit& e) {
    if (e.status != 0) {
      e.shown_before = parser_out.notices();
      e.hint = parser_hint(e, e.shown_before, inv, cl.table);
    }
    throw;
  }
  inv.net = args[1];
  inv.list = cl.synlist != 0;
  inv.act = cl.actfile;
  inv.prof = cl.proffile;
  try {
    RunOptions opt = cl.run_options();
    read_environment(opt);
    if (Progress::wanted()) {
      opt.progress = true;
      opt.output_is_terminal = isatty(STDOUT_FILENO) == 1;
    }
    MessageSink& out = stdout_sink();
    const Engine engine(opt, args[1], cl.synlist != 0, out);
    FileSource in(opt.proffile, opt.actfile);
    engine.run(in, out);
  } catch (ProcessExit& e) {
    if (e.status != 0 && e.hint.empty()) e.hint = run_hint(e, inv);
    throw;
  }
}

}  // namespace

int driver_main(int argc, char** argv) {
  return run_program(
      [&] {
        run_predictor(argc, argv);
        std::fflush(out_stream());
        return 0;
      },
      kPredictorExit);
}

#ifndef DRIVER_NO_MAIN
int main(int argc, char** argv) {
  // A closed standard output is first a write error, not a signal, so that
  // the decompressors are reaped as the error unwinds; the exit policy then
  // ends the process by SIGPIPE, quietly.
  std::signal(SIGPIPE, SIG_IGN);
  return driver_main(argc, argv);
}
#endif

#include "driver.h"

#include <cstdio>
#include <vector>

#include "fatal.h"

int p_sdev = 0;
int p_synlist = 0;
int p_verbose = 0;
int p_printclass = 0;
float p_imax = 1.0f;
float p_imin = 0.0f;
int p_maxsize = 1000;
std::string p_proffile;
std::string p_actfile;
char p_skipchar = '-';
int p_showinp = 0;

PARAM param[] = {
    {"-sdev", 0, PTYPE_INT, &p_sdev, "Print sdev", "0"},
    {"-slist", 0, PTYPE_SWITCH, &p_synlist, "Use synlist [Default is single synfile]", "0"},
    {"-v", 0, PTYPE_SWITCH, &p_verbose, "Verbose mode", "0"},
    {"-pc", 0, PTYPE_SWITCH, &p_printclass, "Print predicted classification", "0"},
    {"-imax", 0, PTYPE_FLOAT, &p_imax, "Max value in input encoding", "1.0"},
    {"-imin", 0, PTYPE_FLOAT, &p_imin, "Min value in input encoding", "0.0"},
    {"-z", 0, PTYPE_INT, &p_maxsize, "Max size of protein (used for relative protein size)", "1000"},
    {"-p", 0, PTYPE_FILENAME, &p_proffile, "Profile file filename", ""},
    {"-a", 0, PTYPE_FILENAME, &p_actfile, "Activity file filename", ""},
    {"-s", 0, PTYPE_CHAR, &p_skipchar, "Character to skip in prediction", "-"},
    {"-showinp", 0, PTYPE_SWITCH, &p_showinp, "Show input", "0"},
    {nullptr, 0, 0, nullptr, nullptr, nullptr},
};

namespace {

void run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  pparse(&argc, &args, param, 1, "synapslist/synapsfile");
}

}  // namespace

int driver_main(int argc, char** argv) {
  try {
    run(argc, argv);
    end_process(0);
  } catch (const ProcessExit& e) {
    return report_exit(e);
  }
}

#ifndef DRIVER_NO_MAIN
int main(int argc, char** argv) { return driver_main(argc, argv); }
#endif

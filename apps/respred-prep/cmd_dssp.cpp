#include "commands.h"
#include "fatal.h"

int cmd_dssp(int, char**) { fatal("Error. respred-prep dssp is not built yet\n"); }

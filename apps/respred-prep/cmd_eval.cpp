#include "commands.h"
#include "fatal.h"

int cmd_eval(int, char**) { fatal("Error. respred-prep eval is not built yet\n"); }

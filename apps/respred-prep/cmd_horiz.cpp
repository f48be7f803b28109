#include "commands.h"
#include "fatal.h"

int cmd_horiz(int, char**) { fatal("Error. respred-prep horiz is not built yet\n"); }

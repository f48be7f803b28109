#include "commands.h"
#include "fatal.h"

int cmd_pssm(int, char**) { fatal("Error. respred-prep pssm is not built yet\n"); }

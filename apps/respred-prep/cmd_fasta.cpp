#include "commands.h"
#include "fatal.h"

int cmd_fasta(int, char**) { fatal("Error. respred-prep fasta is not built yet\n"); }

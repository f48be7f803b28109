// The subcommands of respred-prep. Each takes its own argument vector
// (argv[0] is the subcommand's name), parses GNU-style options, and returns
// the exit status; failures end the run through fatal() (src/base/fatal.h), which
// main turns into the message and status.
#pragma once

int cmd_fasta(int argc, char** argv);
int cmd_pssm(int argc, char** argv);
int cmd_dssp(int argc, char** argv);
int cmd_eval(int argc, char** argv);
int cmd_horiz(int argc, char** argv);
int cmd_split(int argc, char** argv);
int cmd_merge(int argc, char** argv);
int cmd_plot(int argc, char** argv);
int cmd_report(int argc, char** argv);

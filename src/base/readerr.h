// Read errors. A stream that fails while it is read is an error wherever it
// happens, never the end of its input: the run ends with "Error. Cannot read
// file NAME: REASON\n" on standard error and status 1. An input object that
// holds its name (TextInput, textinput.h) raises the error with it; the
// readers that only see a FILE* find the name here, where the code that
// opens an input names its stream and forgets the name when it closes the
// stream. The names are kept under a lock: readers on several threads may
// name, look up and forget streams at once.
#pragma once

#include <cstdio>
#include <string>

// Names the open stream `fp` for read-error messages (replacing a name it had).
void stream_name_set(std::FILE* fp, std::string name);
// Drops the name of `fp`; call before the stream is closed.
void stream_name_forget(std::FILE* fp);
// The name given to `fp`; "standard input" for an unnamed standard input and
// "(open stream)" for any other unnamed stream.
std::string stream_name(std::FILE* fp);

// Ends the run with "Error. Cannot read file NAME: REASON\n" on standard
// error, REASON being strerror(err) (or "read error" for err 0), status 1.
[[noreturn]] void read_failed(const std::string& name, int err);
// The same for the stream `fp`, NAME being stream_name(fp).
[[noreturn]] void read_failed(std::FILE* fp, int err);

// getc that ends the run on a read error: EOF only at the end of the input.
int read_char(std::FILE* fp);

// Streams over files, standard streams and child processes: input that may
// be compressed, output that may be compressed, whole-line reading.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "messages.h"

// An open stream that may be the pipe to or from a child process: a plain
// file, a standard stream, or a pipe with the child's pid. Move-only. If it is
// destroyed while still open (an error ended the run), the file is closed and
// the child is reaped silently, so no process is ever left behind.
class ChildStream {
 public:
  ChildStream() = default;
  ChildStream(std::FILE* fp, pid_t child, bool owned) : fp_(fp), child_(child), owned_(owned) {}
  ChildStream(ChildStream&& o) noexcept { *this = std::move(o); }
  ChildStream& operator=(ChildStream&& o) noexcept;
  ChildStream(const ChildStream&) = delete;
  ChildStream& operator=(const ChildStream&) = delete;
  ~ChildStream();

  std::FILE* get() const { return fp_; }
  bool is_open() const { return fp_ != nullptr; }
  pid_t child() const { return child_; }
  bool owned() const { return owned_; }

  // Closes the file and waits for the child; returns the child's wait status
  // (0 when there was no child, -1 when it could not be waited for). Used by
  // stream_close.
  int close_and_wait();
  // Waits for the child (whose output has ended) without closing anything;
  // returns its wait status, which close_and_wait then returns too.
  int wait_for_child();

  // The file a decompressing child reads as its standard input; the stream
  // keeps it open (and closes it) so that the child's progress through it can
  // be read from the shared file offset.
  void set_source(std::FILE* source) { source_ = source; }
  // Bytes of the underlying file read so far and its size, when it is a
  // regular file (through a decompressor: the compressed bytes); false for a
  // pipe, a terminal or a closed stream.
  bool file_position(long long& done, long long& size) const;

  // Gives the stream a buffer of `size` bytes (before its first read or
  // write), kept until the stream is closed; size 0: `buffer` is already the
  // stream's (set with setvbuf by its opener) and is only kept. Larger than
  // stdio's default, it makes one read call for many lines.
  void set_buffer(std::unique_ptr<char[]> buffer, std::size_t size);

 private:
  std::FILE* fp_ = nullptr;
  pid_t child_ = -1;
  bool owned_ = false;  // false for a standard stream, which is never closed here
  std::FILE* source_ = nullptr;
  int status_ = 0;                  // the child's wait status once waited for
  std::unique_ptr<char[]> buffer_;  // declared last: freed after the destructor closed fp_
};

// An open input: a plain file, standard input, or the pipe from a
// decompressing child process.
class InputStream : public ChildStream {
 public:
  using ChildStream::ChildStream;
};

// An open output: a plain file, standard output, or the pipe into a
// compressing child process.
class OutputStream : public ChildStream {
 public:
  using ChildStream::ChildStream;
};

// Opens a file for reading. Expands "$" references in `filename` in place. A
// name beginning with "--" is standard input. A file whose first bytes are
// 1F 9D (compress) or 1F 8B (gzip) is read through `uncompress -c` or
// `gzip -c -d -q`, started with an argument vector, never through a shell,
// reading the file as its standard input (see file_position).
// is_pipe: 1 for a decompressor pipe; compression: 0 plain, 1 compress, 2 gzip.
// Every failure ends the process with its message on standard error.
InputStream stream_input(std::string& filename, int* is_pipe, int* compression);

// Closes a stream from stream_input. For a pipe, waits for the child and ends
// the process with "Unable to close I/O process, file %s!\n\n" when the child
// failed. A stream closed before its end is no error.
void stream_close(InputStream& stream, int is_pipe, const std::string& filename);

// A stream from stream_input read to its end: for a pipe, waits for the
// child now (the stream stays open) and ends the process as stream_close
// would when the child failed.
void stream_check_ended(InputStream& stream, int is_pipe, const std::string& filename);

// Opens a file for writing. mode 0: the file itself (created or emptied); a
// name beginning with "--" is standard output. mode 1: the data goes through
// `compress -c -f`, mode 2 through `gzip -c`, into the file under exactly the
// given name; the child is started with an argument vector, never through a
// shell, and the program opens its output file. For "--" modes 1 and 2 put
// "# No compression for stdout" or "# No gzip for stdout" on `msg` and give
// standard output. No "$" expansion. is_pipe: 1 for a compressor pipe, else 0.
// Failures end the process with a message on standard error: "Cannot write to
// %s\n" (the file cannot be opened for writing), "Unable to compress file!\n\n"
// (the child cannot be started), "Unrecognised compression format %d %s!\n\n"
// (another mode).
OutputStream stream_output(const std::string& filename, int* is_pipe, int mode, MessageSink& msg = stdout_sink());

// Closes a stream from stream_output; standard output is only flushed. For a
// pipe, waits for the compressor and ends the process with "Unable to close
// I/O process, file %s!\n\n" when it failed.
void stream_close(OutputStream& stream, int is_pipe, const std::string& filename);

// Reads one whole line, whatever its length, into `line` (the newline kept
// when present). A NUL byte ends the line's text, as it would for a C string.
// Returns false at the end of the input (nothing read). A read error, also
// one after part of a line, ends the run with "Error. Cannot read file NAME:
// REASON\n" on standard error, NAME as the stream's opener named it
// (readerr.h); exhausted memory with "Error. Cannot allocate a line buffer\n".
bool read_line(std::FILE* fp, std::string& line);

// read_line without the copy: `line` views the thread's line buffer, with a
// NUL just after its end, and stays valid until the thread's next
// read_line or read_line_view. Ends the run on errors as read_line does.
bool read_line_view(std::FILE* fp, std::string_view& line);

// read_line_view for a reader that names its own stream: 1 with a line, 0
// at the end of the input, -1 after a read error (also one after part of a
// line), errno then telling why (0 when nothing did). Exhausted memory ends
// the run as read_line does.
int read_line_raw(std::FILE* fp, std::string_view& line);

// read_line_view without any copy when the whole line already lies in the
// stream's read buffer: `line` may then view that buffer itself, with the
// next line's bytes (not a NUL) after its end. Otherwise it is
// read_line_view's line. Either way the same line, cut at its first NUL
// byte, the newline kept when present, and the stream left where
// read_line_view leaves it; valid until the next read from `fp` or the
// thread's next read_line or read_line_view. Errors as read_line. Takes
// no lock of its own: the caller holds the stream's (a StreamLock).
bool read_line_peek(std::FILE* fp, std::string_view& line);

// Holds a stream's lock (flockfile) while it lives, so that a reader of many
// lines takes it once; the stream's own functions still work inside.
class StreamLock {
 public:
  explicit StreamLock(std::FILE* fp) : fp_(fp) {
    if (fp_ != nullptr) flockfile(fp_);
  }
  ~StreamLock() {
    if (fp_ != nullptr) funlockfile(fp_);
  }
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;

 private:
  std::FILE* fp_;
};

// Skips the comment lines ("#" first) at the stream's position, each whole,
// and leaves the stream at the first character of the next line. A 0 byte
// met there ends the skipping and is consumed.
void skip_comments(std::FILE* fp);

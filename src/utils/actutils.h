// Residue records and input encoding: the residue record, the block reader of
// activity and profile files, the list operations that build a network's
// working list, and the window encoder.
//
// What a function here prints (its "#" lines, listings and warnings) goes to
// the MessageSink given as its last argument: the output channel unless the
// caller gives another. Errors end the process through fatal.h.
#pragma once

#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chain.h"
#include "messages.h"
#include "streams.h"
#include "strutils.h"
#include "xyzutils.h"

// Verbosity flag of the residue module (starts at 1).
extern int act_verbose;
void set_act_verbose(int verbose);

// One residue record; a sequence is a chain through `next`.
struct ACTLIST {
  std::unique_ptr<ACTLIST> next;
  char label = '?';            // first column
  char letter = '?';           // residue letter
  std::string name = "UNDEF";  // sequence name, kept whole
  int pos = -1;                // position column
  Ranged<float> act;           // values 0..na-1
  int na = -99;                // number of values; -99 when the line had none

  ACTLIST() = default;
  ACTLIST(const ACTLIST&) = delete;
  ACTLIST& operator=(const ACTLIST&) = delete;
  ~ACTLIST() { release_chain(next); }
};

// A fresh record (label and letter '?', name "UNDEF", pos -1, no values),
// or null when memory is exhausted (no message).
std::unique_ptr<ACTLIST> actlist_alloc();
// A fresh record as actlist_alloc makes it, taken from the records that
// actlist_free kept on this thread when there are any, else from a list
// that actlist_pass_on released (as the readers take theirs), so that lists
// built record by record and released with actlist_free reuse their
// records. Exhausted memory ends the run.
std::unique_ptr<ACTLIST> actlist_new();

// Reads one sequence (a block of consecutive record lines) from `fp`. The
// pending line carries the first line of the next sequence from one call to
// the next (empty, or shorter than two characters: nothing pending); on return
// it holds the line, as read, that began the next sequence, or is empty at the
// end of the stream. A sequence ends at another name or a smaller position.
// Comment ("#") and empty lines are skipped, except in the pending line.
// Returns null when no record was read; the caller owns the list. Prints
// "# Read %i elements on actlist %s\n" unless act_verbose is 0. A line that is
// no record line, or a value count that differs from the first record's,
// ends the process with its "Error." message. Values are split at `sep`.
std::unique_ptr<ACTLIST> actlist_read(std::FILE* fp, std::string& pending, MessageSink& msg = stdout_sink(),
                                      const Separators& sep = default_separators());

// A residue file read a sequence at a time with actlist_read, as the
// predictor reads its -p and -a inputs: the stream and the line that begins
// the next sequence. An input that is not opened (no name) never runs out.
struct ActlistInput {
  std::string name;
  InputStream stream;
  int is_pipe = 0;
  int compression = 0;
  std::string pending;
  bool open = false;
  bool more = true;
  bool checked = false;  // its decompressor waited for by check_if_ended
  // What the values of a line are split at.
  const Separators* separators = &default_separators();

  // Opens `file` through stream_input; an empty name leaves the input closed.
  void open_file(const std::string& file);
  // Before the first sequence and after every sequence: refills an empty
  // pending line; `more` turns false when that read finds the end.
  void read_ahead();
  // The next sequence (null when the input is closed).
  std::unique_ptr<ACTLIST> read(MessageSink& msg = stdout_sink());
  // Closes an open input through stream_close.
  void close();
  // After a read that reached the end of a decompressor's output: waits for
  // the decompressor at once, so that one that failed (a damaged or cut
  // file) ends the run before the sequence just read is used. Ends with
  // "Unable to close I/O process" and a line saying that the file is
  // damaged or cut short.
  void check_if_ended();
};

// The chain name and position of a residue line as actlist_read reads them;
// false for a line that is no residue line (fewer than four fields). A line
// starts a new sequence when its name differs from the sequence's first
// line's or its position is below the previous line's.
bool actlist_line_key(const std::string& line, std::string& name, int& pos);

// Reads a whole activity or profile file (through stream_input: plain,
// compressed or standard input) sequence by sequence with actlist_read and
// returns every record in one list, in file order (null for a file without
// lines). Prints actlist_read's line per sequence and, unless act_verbose is
// 0, "# Read %i elements on ACTLIST %s\n" with the total and the (expanded)
// file name. A sequence that yields no record ends the process with
// "Error. No ACTLIST element read\n"; a first line that is no record line
// (a comment included) with actlist_read's format message.
std::unique_ptr<ACTLIST> actlist_filename_read(const std::string& filename, MessageSink& msg = stdout_sink());

// A deep copy of the list (null for null), owned by the caller.
std::unique_ptr<ACTLIST> actlist_cpy(const ACTLIST* list);
// Releases the whole list and leaves `list` null. The records are kept for
// the lists read or copied next on the same thread, so memory stays that of
// the largest lists.
void actlist_free(std::unique_ptr<ACTLIST>& list);
// Releases the whole list and leaves `list` null, its records kept for any
// thread: one whose own records have run out takes the whole list. For a
// thread that frees lists other threads make (the writer of a pipelined
// run, which frees the working lists its workers copied).
void actlist_pass_on(std::unique_ptr<ACTLIST>& list);
// n null references; the table does not own the records. A negative n ends
// the process with "Error. Cannot allocate ACTLIST TABLE %i\n".
std::vector<ACTLIST*> actlist_table(int n);
// Releases the value vector of every record (na becomes -99) and keeps the
// records, which are then only fit for actlist_table_free.
void actlist_free2(ACTLIST* list);
// Releases a list laid out in a table: `list` owns the records that entries
// 0..n-1 of `table` reference. Releases the records (with any values they
// still hold), then the table; both are left empty. An n outside
// 0..table.size() ends the process with an "Error." message.
void actlist_table_free(std::vector<ACTLIST*>& table, int n, std::unique_ptr<ACTLIST>& list);
// Multiplies every value of every record by `factor`, in single precision.
void actmult(ACTLIST* list, float factor);
// Appends the values of `other`'s records to `list`'s, record by record, and
// returns `list`; `other` is unchanged. Both lists must agree in length and,
// pair by pair, in name and letter, and every record must carry values (na 0
// or more); otherwise the process ends with an "Error." message before any
// record is changed. Prints "# Pasted %i elements on actlist %s\n".
ACTLIST* actlist_pastelist(ACTLIST* list, const ACTLIST* other, MessageSink& msg = stdout_sink());
// Appends to each record, in order, the values of the next record line of
// `fp` (comment and empty lines skipped; same line format as actlist_read)
// and returns `list`. A line must carry the record's name and letter (its
// label and position are not compared); a line without values leaves the
// record unchanged and still counts. Every record must carry values (na 0 or
// more), checked before anything is read. The stream stays after the last
// line used. Prints "# Pasted %i elements on actlist %s\n". Ends the
// process with "Error in actlist paste\n" when the stream ends first, and
// with an "Error." message for a record without values, a line that is no
// record line or a line of another name or letter.
ACTLIST* actlist_paste(ACTLIST* list, std::FILE* fp, MessageSink& msg = stdout_sink());
// Puts a one-letter-per-cell code of each record's letter before its values
// (high at the letter's first place in `alphabet`, low elsewhere; all low for
// a letter the alphabet lacks) and returns `list`. Prints
// "# Add sparse for %i elements on actlist %s\n".
ACTLIST* actlist_addsparse(ACTLIST* list, std::string_view alphabet, float low, float high,
                           MessageSink& msg = stdout_sink());
// actlist_addsparse(actlist_cpy(list).get(), ...) in one pass over the list:
// the copy with each record's letter code before its values, the same line
// printed.
std::unique_ptr<ACTLIST> actlist_cpy_coded(const ACTLIST* list, std::string_view alphabet, float low, float high,
                                           MessageSink& msg = stdout_sink());

// How a network's input window is laid out. The defaults give the plain
// window: no positions around the centre, an end unit per position, no hole,
// no global units, no printout.
struct WindowLayout {
  int half_window = 0;                         // positions on each side of the centre
  float low = 0.0f;                            // the off value of the end units and of the hole
  float high = 1.0f;                           // the on value of the end unit of a position outside the sequence
  int encode_ends = 1;                         // 1: one end unit per position after its values
  int iholel = -1;                             // window slots iholel..iholer, counted from the right end, are
  int iholer = -1;                             // blanked when 0 < iholel < iholer
  int lenpos = 0;                              // > 0: the two position units
  float relsize = 0.0f;                        // > 0: the two size units
  const Ranged<float>* composition = nullptr;  // the composition values, or none
  int ncompo = 0;                              // how many composition values
  int showinp = 0;                             // not 0: print the encoding on the message sink as it is written
};

// The input units of residue `centre` of the first `length` entries of
// `table`, written into `out` (its size is the input count), so that many
// residues can be encoded into the rows of one block. `out` is zeroed first;
// units past its end are never written. Units, in order: the window from its
// right end to its left end (positions past the end, the residues, positions
// before the start), then the position units, the size units (only when
// relsize > 0) and the composition values. A centre outside 0..length-1, a
// length beyond the table, an empty table entry inside the window or a
// composition count beyond the composition vector ends the process with an
// "Error." message.
void act2zelinp_fill(std::span<float> out, std::span<ACTLIST* const> table, int centre, int length,
                     const WindowLayout& layout, MessageSink& msg = stdout_sink());

// The window encoder for every residue of one sequence: each residue's
// units are laid out once per sequence (prepare), and the window of a
// residue is then one copy of consecutive units (fill). fill gives exactly
// what act2zelinp_fill gives for the same table, length and layout, errors
// included; what the one-copy form does not cover (a hole, printing, records
// of differing or missing value counts, a table entry that is empty, an
// invalid length) goes through act2zelinp_fill itself. The table, and the
// composition the layout points to, must outlive the encoder's use. Holds
// no state outside the object: separate encoders may be used at once.
class WindowEncoder {
 public:
  void prepare(std::span<ACTLIST* const> table, int length, const WindowLayout& layout);
  // The units of residue `centre` into `out` (its size is the input count).
  void fill(std::span<float> out, int centre, MessageSink& msg = stdout_sink()) const;
  // True when fill copies (for the tests).
  bool copies() const { return copies_; }

  // When copies(): how fill builds the input of `ninput` values of residue
  // `centre`: its first window_values(ninput) values are
  //   units()[(start(centre)) * width() + i],
  // and the rest is what fill_tail writes. Lets the kernels lay out the
  // units once for many residues (FastInput::assign_windows).
  std::span<const float> units() const { return units_; }
  int width() const { return static_cast<int>(width_); }
  int window_values(int ninput) const { return static_cast<int>(std::min(window_, static_cast<std::size_t>(ninput))); }
  long start(int centre) const { return static_cast<long>(length_) - 1 - centre; }
  // When copies(): the input values of residue `centre` after its window, as
  // fill writes them; out has ninput - window_values(ninput) values.
  void fill_tail(std::span<float> out, int centre) const;

 private:
  std::span<ACTLIST* const> table_;
  int length_ = 0;
  WindowLayout layout_;
  bool copies_ = false;
  std::size_t width_ = 0;   // units per window position
  std::size_t window_ = 0;  // units of a whole window
  void put_tail(std::span<float> rest, int centre) const;

  std::vector<float> units_;  // every position from the right end of the
                              // last residue's window to the left end of the
                              // first's, right to left, width_ units each
};

// The input vector of residue `centre` of the first `length` entries of
// `table` (indices 0..ninput-1, zeroed, then filled; see act2zelinp_fill and
// WindowLayout, whose fields the arguments are). The caller owns it.
Ranged<float> act2zelinp_new3(std::span<ACTLIST* const> table, int centre, int ninput, int half_window, int length,
                              const Ranged<float>* composition, float low, float high, float relsize, int ncompo,
                              int lenpos, int encode_ends, int iholel, int iholer, int showinp,
                              MessageSink& msg = stdout_sink());

// Simpler forms of the encoder, laid out as act2zelinp_fill lays out the
// window; each returns a new vector over 0..ninput-1 owned by the caller.
// act2zelinp: the window alone, every position with its end unit, no hole.
Ranged<float> act2zelinp(std::span<ACTLIST* const> table, int centre, int ninput, int half_window, int length,
                         float low, float high);
// act2zelinp_new: the same window, then the position units (lenpos > 0), the
// size units (relsize > 0) and the composition values (a vector given).
Ranged<float> act2zelinp_new(std::span<ACTLIST* const> table, int centre, int ninput, int half_window, int length,
                             const Ranged<float>* composition, float low, float high, float relsize, int ncompo,
                             int lenpos);
// act2zelinp_new2: as act2zelinp_new, with the end unit as `encode_ends` says.
Ranged<float> act2zelinp_new2(std::span<ACTLIST* const> table, int centre, int ninput, int half_window, int length,
                              const Ranged<float>* composition, float low, float high, float relsize, int ncompo,
                              int lenpos, int encode_ends);

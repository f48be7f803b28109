/*
 * Tests of the residue-list module in three parts: the block reader, the list operations, and the
 * window encoders. The block reader (actlist_read) passes a pending line from one call to the
 * next; read_blocks and ActlistInput drive it the way the program does. The list operations cover
 * copy, release and record reuse, passing records to another thread, tables, scaling, pasting and
 * sparse letter coding. The window encoders are act2zelinp_new3, act2zelinp_fill and
 * WindowEncoder, and the tests compare their outputs bit for bit. Printed summaries are checked
 * through CaptureOutput, and errors that end the process are checked through expect_exit with
 * their status and message.
 */
#include "actutils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "actlist_fixtures.h"
#include "chain.h"
#include "strutils.h"
#include "test_util.h"

namespace {

// Path of an input file under the act data directory.
std::string data_file(const std::string& name) { return std::string(DATA_DIR) + "/act/" + name; }

// Reads a whole stream block by block the way the driver does: the first line
// goes into the pending line unexamined, and after each block the pending line
// is refilled by one plain read when it is empty.
std::vector<std::vector<std::string>> read_blocks(std::FILE* fp) {
  std::vector<std::vector<std::string>> blocks;
  std::string pending;
  // An empty stream gives no blocks. Otherwise the first line goes into the pending line before
  // the first call.
  if (!read_line(fp, pending)) return blocks;
  for (;;) {
    // Each call starts from the pending line and reads on until a line belongs to another
    // sequence; that line is left in pending for the next call.
    std::unique_ptr<ACTLIST> list = actlist_read(fp, pending);
    blocks.push_back(describe_list(list.get()));
    // The loop goes on without a read while pending holds the next block's first line. It stops
    // only when pending is empty and the stream has no line left.
    if (pending.empty() && !read_line(fp, pending)) break;
  }
  return blocks;
}

// The same reader over an in-memory stream holding `text`.
std::vector<std::vector<std::string>> read_blocks(const std::string& text) {
  MemFile f(text);
  return read_blocks(f.fp);
}

// ===========================================================================
// Block reader

TEST(ActlistRead, ProfileExampleGivesThreeSequences) {
  CaptureOutput cap;
  std::FILE* fp = std::fopen(data_file("profile3.prof").c_str(), "r");
  ASSERT_NE(fp, nullptr);
  std::string pending;
  // The first line must be in pending before the first call; the reader does not fetch it itself.
  ASSERT_TRUE(read_line(fp, pending));

  auto b1 = actlist_read(fp, pending);
  // After the first block, pending holds the line that started prot2, with its line end kept.
  EXPECT_EQ(pending, "L S prot2 1 0.25 0.50 0.25\n");
  auto b2 = actlist_read(fp, pending);
  // The third block starts here because position 1 is below the previous 2 under the same name
  // prot2.
  EXPECT_EQ(pending, "E V prot2 1 0.10 0.10 0.80\n");
  auto b3 = actlist_read(fp, pending);
  // At the end of the stream, pending is left empty, which is how read_blocks knows to stop.
  EXPECT_EQ(pending, "");
  std::fclose(fp);

  EXPECT_EQ(describe_list(b1.get()),
            (std::vector<std::string>{
                "L M prot1 1 : 0.1 0.7 0.2", "L K prot1 2 : 0.05 0.15 0.8", "H L prot1 3 : 0.9 0.05 0.05",
                "H E prot1 3 : 0.3 0.3 0.4",  // equal position continues
            }));
  EXPECT_EQ(describe_list(b2.get()),
            (std::vector<std::string>{"L S prot2 1 : 0.25 0.5 0.25", "L T prot2 2 : 0.6 0.2 0.2"}));
  EXPECT_EQ(describe_list(b3.get()), (std::vector<std::string>{"E V prot2 1 : 0.1 0.1 0.8"}));
  // The record of line 2, field by field.
  const ACTLIST* r = b1->next.get();
  EXPECT_EQ(r->na, 3);
  EXPECT_EQ(r->act[0], 0.05f);
  EXPECT_EQ(r->act[1], 0.15f);
  EXPECT_EQ(r->act[2], 0.80f);
  // One summary line per block, counting its records; the fourth record of prot1 is included.
  EXPECT_EQ(cap.out(),
            "# Read 4 elements on actlist prot1\n"
            "# Read 2 elements on actlist prot2\n"
            "# Read 1 elements on actlist prot2\n");
}

// Records without values come out with na -99 and no value storage. A '-' label is kept as an
// ordinary character.
TEST(ActlistRead, LinesWithoutValuesGiveNaMinus99) {
  CaptureOutput cap;
  std::FILE* fp = std::fopen(data_file("letters.act").c_str(), "r");
  ASSERT_NE(fp, nullptr);
  auto blocks = read_blocks(fp);
  std::fclose(fp);
  EXPECT_EQ(blocks, (std::vector<std::vector<std::string>>{
                        {"L M prot1 1 : none(-99)", "L K prot1 2 : none(-99)", "- L prot1 3 : none(-99)"}}));
  EXPECT_EQ(cap.out(), "# Read 3 elements on actlist prot1\n");
}

// A block ends when the name changes or the position falls below the previous one. An equal or
// larger position continues the block, so 9 then 8 splits while 8 then 8 stays together. Value
// counts only need to agree inside one block.
TEST(ActlistRead, WhereSequencesEnd) {
  CaptureOutput cap;
  struct Case {
    const char* why;
    std::string text;
    std::vector<std::vector<std::string>> want;
  };
  const std::vector<Case> cases = {
      {"a name that returns after another starts a sequence of its own",
       "L A a 1\nL B b 1\nL C a 2\n",
       {{"L A a 1 : none(-99)"}, {"L B b 1 : none(-99)"}, {"L C a 2 : none(-99)"}}},
      {"a smaller position ends the sequence, a larger one continues it",
       "L A a 5\nL B a 9\nL C a 8\nL D a 8\n",
       {{"L A a 5 : none(-99)", "L B a 9 : none(-99)"}, {"L C a 8 : none(-99)", "L D a 8 : none(-99)"}}},
      {"names are compared case-sensitively", "L A a 1\nL B A 2\n", {{"L A a 1 : none(-99)"}, {"L B A 2 : none(-99)"}}},
      {"sequences may differ in their value counts",
       "L A a 1 1 2\nL B a 2 3 4\nL C b 1 5\n",
       {{"L A a 1 : 1 2", "L B a 2 : 3 4"}, {"L C b 1 : 5"}}},
      {"comment and empty lines read by the reader are skipped",
       "L A a 1\n# note\n\nL B a 2\n#\n",
       {{"L A a 1 : none(-99)", "L B a 2 : none(-99)"}}},
      {"the last line needs no line end", "L A a 1 7\nL B a 2 8", {{"L A a 1 : 7", "L B a 2 : 8"}}},
      {"label and letter may touch; the label may be a blank",
       "LA a 1\n  B a 2\n",
       {{"L A a 1 : none(-99)", "  B a 2 : none(-99)"}}},
      {"a '#' inside a line is an ordinary character", "L # a#b 1 2\n", {{"L # a#b 1 : 2"}}},
  };
  // Each case goes through read_blocks, so the blocks and their order are what the driver would
  // see.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(read_blocks(c.text), c.want);
  }
}

// A pending line of fewer than two characters is dropped and the reader starts from the stream;
// pending ends up empty because the stream holds a single sequence.
TEST(ActlistRead, PendingLineShorterThanTwoCharactersIsIgnored) {
  for (std::string pending : {"", "\n", "x"}) {
    SCOPED_TRACE("pending '" + pending + "'");
    CaptureOutput cap;
    MemFile f("L M p 1 0.5\nL K p 2 0.6\n");
    auto list = actlist_read(f.fp, pending);
    EXPECT_EQ(describe_list(list.get()), (std::vector<std::string>{"L M p 1 : 0.5", "L K p 2 : 0.6"}));
    EXPECT_EQ(pending, "");
    EXPECT_EQ(cap.out(), "# Read 2 elements on actlist p\n");
  }
}

// A stream of only comments and empty lines gives a null list and an empty pending line, and the
// summary names the list "NULL".
TEST(ActlistRead, OnlyCommentsGiveNoList) {
  CaptureOutput cap;
  MemFile f("# first\n\n# second\n\n");
  std::string pending;
  EXPECT_EQ(actlist_read(f.fp, pending), nullptr);
  EXPECT_EQ(pending, "");
  EXPECT_EQ(cap.out(), "# Read 0 elements on actlist NULL\n");
}

// With act_verbose 0 the record is still read; only the summary line is not printed.
TEST(ActlistRead, SummaryDependsOnActVerbose) {
  CaptureOutput cap;
  Restore quiet(act_verbose, 0);
  MemFile f("L M p 1\n");
  std::string pending;
  auto list = actlist_read(f.fp, pending);
  EXPECT_EQ(describe_list(list.get()), (std::vector<std::string>{"L M p 1 : none(-99)"}));
  EXPECT_EQ(cap.out(), "");
}

// The position is read as %i reads it. "010" is octal 8 and "0x1A" is hexadecimal 26. In "08",
// only "0" is taken and "8" becomes the first value. In "7x", the "x" becomes a value that
// converts to 0.
TEST(ActlistRead, PositionsAreReadAsByPercentI) {
  CaptureOutput cap;
  struct Case {
    std::string line;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"L M p 010 0.5\n", "L M p 8 : 0.5"},     // octal
           {"L M p 08 0.5\n", "L M p 0 : 8 0.5"},    // 8 is no octal digit: it goes to the values
           {"L M p 0x1A 0.5\n", "L M p 26 : 0.5"},   // hexadecimal
           {"L M p -3 0.5\n", "L M p -3 : 0.5"},     // sign
           {"L M p +12\n", "L M p 12 : none(-99)"},  // sign, no values
           {"L M p 7x 1\n", "L M p 7 : 0 1"},        // the rest of the word becomes a value
       }) {
    SCOPED_TRACE(c.line);
    // The same line parsed as the pending line and as a line read from the stream; the two paths
    // must agree.
    for (bool as_pending : {true, false}) {
      SCOPED_TRACE(as_pending ? "pending line" : "read line");
      MemFile f(as_pending ? "" : c.line);
      std::string pending = as_pending ? c.line : "";
      auto list = actlist_read(f.fp, pending);
      EXPECT_EQ(describe_list(list.get()), std::vector<std::string>{c.want});
    }
  }
}

// The separators decide how the value text is cut into words. With the blank separators,
// "0.5\t0.25" stays one word and converts to 0.5, and "1,2" converts to 1. With the default
// separators, tab and comma also split the text. A word with no number, such as "x", gives 0.
TEST(ActlistRead, ValuesTextIsSplitAtTheSeparatorsGiven) {
  CaptureOutput cap;
  struct Case {
    const Separators& sep;
    std::string line;
    std::string want;
  };
  const Separators& blank = blank_separators();  // the predictor's residue files
  const Separators& usual = default_separators();
  for (const Case& c : std::vector<Case>{
           {blank, "L M p 1   0.5    -1  2e-1 x\n", "L M p 1 : 0.5 -1 0.2 0"},  // runs of blanks; no number gives 0
           {blank, "L M p 1 0.5\t0.25 3\n", "L M p 1 : 0.5 3"},  // a tab inside is no separator for residue lines
           {blank, "L M p 1 1,2\n", "L M p 1 : 1"},
           {usual, "L M p 1 0.5\t0.25 3\n", "L M p 1 : 0.5 0.25 3"},
           {usual, "L M p 1 1,2\n", "L M p 1 : 1 2"},
       }) {
    // The trace shows the separator characters and the line, so a failing case can be told apart.
    SCOPED_TRACE(c.sep.chars() + "|" + c.line);
    MemFile f(c.line);
    std::string pending;
    auto list = actlist_read(f.fp, pending, stdout_sink(), c.sep);
    EXPECT_EQ(describe_list(list.get()), std::vector<std::string>{c.want});
  }
}

// Trailing blanks, tabs, vertical tabs, form feeds and carriage returns give no extra values.
// Sequence q therefore has na -99 on both lines and does not clash with itself.
TEST(ActlistRead, TrailingWhiteSpaceIsNoValue) {
  CaptureOutput cap;
  // The first line arrives as the pending line, the others are read.
  const std::string text =
      "L M p 1 0.1 0.2 \r\n"
      "L K p 2 0.3 0.4\t\r\n"
      "L L p 3 0.5 0.6 \t \v\f\r\n"
      "L E p 4 0.7 0.8\r\n"
      "L A q 1 \r\n"
      "L B q 2\t\r\n";
  EXPECT_EQ(read_blocks(text), (std::vector<std::vector<std::string>>{
                                   {"L M p 1 : 0.1 0.2", "L K p 2 : 0.3 0.4", "L L p 3 : 0.5 0.6", "L E p 4 : 0.7 0.8"},
                                   {"L A q 1 : none(-99)", "L B q 2 : none(-99)"}}));
}

// The names are 2000 characters long and differ only in the last one. Any cut of the name would
// merge the third line into the first block and print a shorter name.
TEST(ActlistRead, LongNamesAreKeptWhole) {
  CaptureOutput cap;
  const std::string base(1999, 'n');
  const std::string name1 = base + "1";
  const std::string name2 = base + "2";  // differs only in its last character
  MemFile f("L M " + name1 + " 1 0.5\nL K " + name1 + " 2 0.6\nL L " + name2 + " 3 0.7\n");
  std::string pending;
  ASSERT_TRUE(read_line(f.fp, pending));
  auto b1 = actlist_read(f.fp, pending);
  auto b2 = actlist_read(f.fp, pending);
  ASSERT_TRUE(b1 && b2);
  EXPECT_EQ(b1->name, name1);
  EXPECT_EQ(b1->next->name, name1);
  EXPECT_EQ(b1->next->next, nullptr);
  EXPECT_EQ(b2->name, name2);
  EXPECT_EQ(cap.out(), "# Read 2 elements on actlist " + name1 + "\n# Read 1 elements on actlist " + name2 + "\n");
}

// 50000 values per line, alternating 1 and 0.25, so the first and last values show whether any
// part of the line was lost. The trailing " \r" on the second line must not add a value.
TEST(ActlistRead, VeryLongLinesAreReadWhole) {
  CaptureOutput cap;
  const int nvalues = 50000;
  std::string values;
  for (int i = 0; i < nvalues; ++i) values += (i % 2 ? " 0.25" : " 1");
  const std::string line1 = "L M p 1" + values + "\n";
  const std::string line2 = "L K p 2" + values + " \r\n";
  const std::string line3 = "L E q 1" + values + "\n";
  for (bool first_pending : {true, false}) {
    SCOPED_TRACE(first_pending ? "first line pending" : "first line read");
    MemFile f(first_pending ? line2 + line3 : line1 + line2 + line3);
    std::string pending = first_pending ? line1 : "";
    auto list = actlist_read(f.fp, pending);
    ASSERT_TRUE(list && list->next);
    EXPECT_EQ(list->next->next, nullptr);
    for (const ACTLIST* r = list.get(); r; r = r->next.get()) {
      ASSERT_EQ(r->na, nvalues);
      EXPECT_EQ(r->act[0], 1.0f);
      EXPECT_EQ(r->act[nvalues - 1], 0.25f);
    }
    // The line that starts the next block is handed on whole, with its 50000 values and its line
    // end.
    EXPECT_EQ(pending, line3);  // handed on whole, line end included
  }
}

// In "L M p 1 0.5\0 9 9\n", nothing after the NUL byte counts as values. The next line is still
// read as the next record.
TEST(ActlistRead, NulByteEndsTheLineText) {
  CaptureOutput cap;
  const std::string text = std::string("L M p 1 0.5\0 9 9\n", 17) + "L K p 2 0.6\n";
  MemFile f(text);
  std::string pending;
  auto list = actlist_read(f.fp, pending);
  EXPECT_EQ(describe_list(list.get()), (std::vector<std::string>{"L M p 1 : 0.5", "L K p 2 : 0.6"}));
}

// What a record line should give, worked out the slow way: sscanf's
// "%c %c %s %i %[^\n]", trailing white space off the rest, fvector_split on
// what is left.
struct ReferenceRecord {
  // Defaults as a fresh record has, so a field that sscanf never fills compares against the same
  // default.
  char label = '?';
  char letter = '?';
  std::string name;
  int pos = -1;
  int na = -99;
  std::vector<float> values;
};

// Computes the expected record independently, using sscanf and fvector_split instead of the
// reader's own parsing.
ReferenceRecord reference_record(const std::string& line) {
  ReferenceRecord r;
  // Both buffers hold the whole line plus a terminator, so neither %s nor %[^\n] can run past
  // them.
  std::vector<char> name(line.size() + 1), rest(line.size() + 1);
  const int nconv = std::sscanf(line.c_str(), "%c %c %s %i %[^\n]", &r.label, &r.letter, name.data(), &r.pos,
                                rest.data());
  // Label, letter, name and position are the least a record line must have.
  EXPECT_GE(nconv, 4) << line;
  r.name = name.data();
  // %[^\n] matches nothing after a position with no text behind it, so the count stays 4 and na
  // keeps -99. Only five conversions lead to values.
  if (nconv == 5) {
    std::string text = rest.data();
    while (!text.empty() && std::strchr(" \t\r\v\f", text.back()) != nullptr) text.pop_back();
    Ranged<float> v = fvector_split(text, &r.na);
    r.values.assign(v.begin(), v.end());
  }
  return r;
}

// Reads `lines` (one sequence, positions rising) through actlist_read, the
// first line as the pending line or read from the stream, and compares every
// record with reference_record bit for bit.
void expect_records_as_reference(const std::vector<std::string>& lines) {
  // The lines form one sequence, and each case is run twice: once with the first line as the
  // pending line, once with it read from the stream.
  std::string text;
  for (const std::string& l : lines) text += l;
  for (bool first_pending : {true, false}) {
    SCOPED_TRACE(first_pending ? "first line pending" : "first line read");
    // When the first line is pending, the stream holds only the lines after it.
    MemFile f(first_pending ? text.substr(lines[0].size()) : text);
    std::string pending = first_pending ? lines[0] : "";
    auto list = actlist_read(f.fp, pending);
    // The whole stream is a single sequence, so nothing is left over for pending.
    EXPECT_EQ(pending, "");
    const ACTLIST* r = list.get();
    for (const std::string& line : lines) {
      SCOPED_TRACE(line);
      ASSERT_NE(r, nullptr);
      const ReferenceRecord want = reference_record(line);
      EXPECT_EQ(r->label, want.label);
      EXPECT_EQ(r->letter, want.letter);
      EXPECT_EQ(r->name, want.name);
      EXPECT_EQ(r->pos, want.pos);
      ASSERT_EQ(r->na, want.na);
      for (int i = 0; i < want.na; ++i) {
        const float got = r->act[i];
        const float expected = want.values[static_cast<std::size_t>(i)];
        // Compares bit patterns with memcmp: EXPECT_EQ on floats would accept -0 for 0 and reject
        // every NaN, even an identical one.
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << "value " << i << ": " << got << " != " << expected;
      }
      r = r->next.get();
    }
    EXPECT_EQ(r, nullptr);
  }
}

// Values where a different conversion would round or classify differently: signed zeros, many
// decimals, huge and tiny exponents, "inf", "nan", words and carriage returns.
TEST(ActlistRead, TrickyValuesAsTheReferenceReadsThem) {
  CaptureOutput cap;
  struct Case {
    const char* why;
    std::vector<std::string> values;  // the value parts of record lines
  };
  const std::vector<Case> cases = {
      {"signs and zeros", {"-0 0 -0.0 0.0000000 -0.0000001 +1 +0.5 -.5 .5 5."}},
      {"leading zeros", {"007 00.25 -000.1250 0000000000000001.5"}},
      {"many decimals", {"0.12345678 0.123456789012345 0.1234567890123456 1.00000005960464477539 3.14159265358979"}},
      {"exponents and words", {"1e3 1.5E-3 -2e+2 1e-50 0x10 inf -nan x 1-2 1..2 - --"}},
      {"huge values", {"1e38 3.4028235e38 3.4028236e38 1e39 -1e400 123456789012345 1234567890123456789"}},
      {"tabs and carriage returns", {"0.5\t0.25 3", "0.5 0.25\t\r", "0.5\r0.25 0.125 \r"}},
      {"no values", {"", " ", "\t\r"}},
      {"eight characters and around", {"1.2345678 1.23456789 -1.2345678 1.234567 9.9999999 0.", "1 22 333"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each line a sequence of its own: their counts of values differ.
    for (const std::string& v : c.values) expect_records_as_reference({"L M prot 1 " + v + "\n"});
  }
  // A line without a line end, with a carriage return before it.
  expect_records_as_reference({"L M p 1 0.5 0.25\r\n", "L K p 2 0.5 -7"});
}

TEST(ActlistRead, GeneratedLinesAsTheReferenceReadsThem) {
  // Long and short lines of profile-like values and of words that only
  // begin like them, so that the values are converted in several batches.
  CaptureOutput cap;
  // A fixed seed, so a failing sequence can be reproduced exactly.
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> digit(0, 9);
  // One count n per sequence: all 12 lines share it, as the reader requires within a sequence.
  std::uniform_int_distribution<int> nvalues(1, 90);
  const std::string odd[] = {"1e-3", "0x1p3", "1.5x", "-", "123456.7890123456789", "nan", "1e40", "0.00001"};
  for (int s = 0; s < 40; ++s) {
    const int n = nvalues(rng);
    std::vector<std::string> lines;
    for (int pos = 1; pos <= 12; ++pos) {
      std::string line = "C " + std::string(1, static_cast<char>('A' + digit(rng))) + " gen_" + std::to_string(s) +
                         " " + std::to_string(pos);
      for (int k = 0; k < n; ++k) {
        // About one separator in ten is a double blank.
        line += digit(rng) == 0 ? "  " : " ";
        if (digit(rng) == 0) {
          // About one value in ten is a word from `odd` that only begins like a number, or lies
          // out of range.
          line += odd[digit(rng) % 8];
        } else {
          if (digit(rng) < 2) line += '-';
          line += static_cast<char>('0' + digit(rng));
          line += '.';
          for (int d = digit(rng); d > 0; --d) line += static_cast<char>('0' + digit(rng));
        }
      }
      // About one line in ten ends in " \r\n".
      line += digit(rng) == 0 ? " \r\n" : "\n";
      lines.push_back(line);
    }
    SCOPED_TRACE("sequence " + std::to_string(s));
    expect_records_as_reference(lines);
    // Stops at the first failing sequence rather than repeating the same failure 40 times.
    if (HasFailure()) return;
  }
}

// 70 sequences of 60 lines with 21 values each. The decimals vary from 1 to 5 and every seventh
// sequence from the fourth on ends its lines in CRLF.
TEST(ActlistRead, AFileLargerThanItsReadBufferAsTheReferenceReadsIt) {
  // An opened file is read through a large buffer whose ends fall inside
  // lines: every record of every sequence as the reference reads its line.
  CaptureOutput cap;
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> digit(0, 9);
  std::vector<std::vector<std::string>> sequences;
  std::string text;
  for (int s = 0; s < 70; ++s) {
    std::vector<std::string> lines;
    const int decimals = 1 + s % 5;
    for (int pos = 1; pos <= 60; ++pos) {
      std::string line = "H A seq_" + std::to_string(s) + " " + std::to_string(pos);
      for (int k = 0; k < 21; ++k) {
        line += ' ';
        if (digit(rng) == 0) line += '-';
        line += static_cast<char>('0' + digit(rng));
        line += '.';
        for (int d = 0; d < decimals; ++d) line += static_cast<char>('0' + digit(rng));
      }
      line += s % 7 == 3 ? "\r\n" : "\n";
      lines.push_back(line);
      text += line;
    }
    sequences.push_back(lines);
  }
  // The text must span more than two blocks of 256 KiB, so that buffer boundaries fall inside
  // lines.
  ASSERT_GT(text.size(), 2u * 256 * 1024);
  TempDir dir;
  // The order of calls the test follows: open_file, then read_ahead before each read. `more` tells
  // whether another sequence is waiting, and it must be false after the last one.
  ActlistInput input;
  input.open_file(dir.write("big.prof", text));
  input.read_ahead();
  for (const std::vector<std::string>& lines : sequences) {
    ASSERT_TRUE(input.more);
    std::unique_ptr<ACTLIST> list = input.read();
    input.read_ahead();
    const ACTLIST* r = list.get();
    for (const std::string& line : lines) {
      ASSERT_NE(r, nullptr) << line;
      const ReferenceRecord want = reference_record(line);
      ASSERT_EQ(r->name, want.name);
      ASSERT_EQ(r->pos, want.pos);
      ASSERT_EQ(r->na, want.na);
      // All values of the record, compared bit for bit against the reference in a single memcmp.
      ASSERT_EQ(std::memcmp(r->act.data(), want.values.data(), want.values.size() * sizeof(float)), 0) << line;
      r = r->next.get();
    }
    EXPECT_EQ(r, nullptr);
  }
  EXPECT_FALSE(input.more);
  input.close();
}

// Each case ends the process with status 1 and the message shown. The faulty line is echoed as
// read, line end included, without the lines after it. A pending "L\n" has two characters, so
// unlike shorter pending lines it is parsed and refused. A value-count clash names the new na
// first and then the block's first na.
TEST(ActlistRead, ErrorsEndTheProcess) {
  struct Case {
    const char* why;
    std::string pending;
    std::string stream;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a first line that is a comment is parsed as a record line", "# profile of prot1\n", "L M p 1\n",
       "Error. Wrong line format of actfile # profile of prot1\n\n"},
      {"a read line without a position", "", "L M p 1\nL K p\n", "Error. Wrong line format of actfile L K p\n\n"},
      {"a read line with a word for a position", "", "L M p 1\nL K p x 1\n",
       "Error. Wrong line format of actfile L K p x 1\n\n"},
      {"a wrong line with lines after it shows alone", "", "L M p 1\nL K p\nL K p 3 0.5\n",
       "Error. Wrong line format of actfile L K p\n\n"},
      {"a blank line with a carriage return is not empty", "", "L M p 1\n\r\n",
       "Error. Wrong line format of actfile \r\n\n"},
      {"a pending line of two characters", "L\n", "", "Error. Wrong line format of actfile L\n\n"},
      {"values, then a line without", "", "L M p 1 0.1 0.2 0.3\nL K p 2\n",
       "Error. na -99 not equal in all lines. First na 3\n"},
      {"no values, then a line with", "L M p 1\n", "L K p 2 0.1 0.2 0.3\n",
       "Error. na 3 not equal in all lines. First na -99\n"},
      {"two values, then three", "L M p 1 1 2 \r\n", "L K p 2 1 2 3\n",
       "Error. na 3 not equal in all lines. First na 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CaptureOutput cap;
    MemFile f(c.stream);
    std::string pending = c.pending;
    expect_exit([&] { actlist_read(f.fp, pending); }, 1, c.message);
  }
}

// ===========================================================================
// List operations

TEST(ActlistCpy, CopiesDeeply) {
  // A null list copies to null.
  EXPECT_EQ(actlist_cpy(nullptr), nullptr);
  // {} gives na 0 with empty storage, and has_values false gives na -99; the copy must keep the
  // two apart.
  auto src = make_list("prot1", {{'M', {0.1f, 0.2f}}, {'K', {}}, {'L', {}, false}});
  src->label = 'H';
  auto copy = actlist_cpy(src.get());
  EXPECT_EQ(describe_list(copy.get()),
            (std::vector<std::string>{"H M prot1 1 : 0.1 0.2", "L K prot1 2 :", "L L prot1 3 : none(-99)"}));
  EXPECT_EQ(copy->next->na, 0);
  EXPECT_TRUE(copy->next->next->act.empty());
  // Writing into the copy leaves the source unchanged, so value storage is not shared.
  copy->act[0] = 9.0f;
  EXPECT_EQ(src->act[0], 0.1f);
  // actlist_free nulls the pointer it is given and accepts an empty one.
  actlist_free(copy);
  EXPECT_EQ(copy, nullptr);
  std::unique_ptr<ACTLIST> none;
  actlist_free(none);
}

TEST(ActlistFree, ReleasedRecordsComeBackFresh) {
  // Records released by actlist_free are reused by the next reads and
  // copies; nothing of their earlier content may show through.
  const std::string long_name(40, 'n');
  for (int round = 0; round < 2; ++round) {
    MemFile f("H M " + long_name + " 7 0.5 1.5 2.5\nE K " + long_name + " 8 3.5 4.5 5.5\n");
    std::string pending;
    std::unique_ptr<ACTLIST> full = actlist_read(f.fp, pending);
    ASSERT_EQ(describe_list(full.get()).size(), 2u);
    std::unique_ptr<ACTLIST> copy = actlist_cpy(full.get());
    actlist_free(full);
    actlist_free(copy);
    EXPECT_EQ(full, nullptr);

    MemFile h("L A p 1\nL C p 2\nL D p 3\n");
    std::unique_ptr<ACTLIST> bare = actlist_read(h.fp, pending);
    EXPECT_EQ(describe_list(bare.get()),
              (std::vector<std::string>{"L A p 1 : none(-99)", "L C p 2 : none(-99)", "L D p 3 : none(-99)"}));
    // Records taken back from actlist_free for value-less lines carry no storage of their old
    // values.
    for (const ACTLIST* r = bare.get(); r; r = r->next.get()) EXPECT_TRUE(r->act.empty());
    // Copies also run on reused records: a one-value record and an na 0 record must come out as
    // copied, nothing more.
    std::unique_ptr<ACTLIST> copied = actlist_cpy(make_list("q", {{'W', {0.25f}}, {'Y', {}}}).get());
    EXPECT_EQ(describe_list(copied.get()), (std::vector<std::string>{"L W q 1 : 0.25", "L Y q 2 :"}));
    actlist_free(bare);
    actlist_free(copied);
  }
}

// Every round after the first must use exactly the four records released in round 0, and each must
// start at the fresh defaults.
TEST(ActlistNew, TakesTheRecordsActlistFreeKept) {
  // A list built record by record and released again, many times over,
  // runs on the same records: a fresh one each time, nothing shown through.
  std::vector<const ACTLIST*> first;
  for (int round = 0; round < 3; ++round) {
    std::unique_ptr<ACTLIST> head;
    ACTLIST* tail = nullptr;
    for (int i = 0; i < 4; ++i) {
      std::unique_ptr<ACTLIST> rec = actlist_new();
      EXPECT_EQ(describe_list(rec.get()), (std::vector<std::string>{"? ? UNDEF -1 : none(-99)"}));
      rec->label = 'H';
      rec->letter = 'A';
      rec->name = "chain";
      rec->pos = i + 1;
      rec->na = 2;
      rec->act.reset(0, 2);
      // chain_append links the record after `tail` and returns the new tail.
      tail = chain_append(head, tail, std::move(rec));
    }
    std::vector<const ACTLIST*> records;
    for (const ACTLIST* r = head.get(); r; r = r->next.get()) records.push_back(r);
    if (round == 0) {
      first = records;
    } else {
      // Compared as sets, since the order in which released records come back is not fixed by this
      // test.
      EXPECT_EQ(std::set<const ACTLIST*>(records.begin(), records.end()),
                std::set<const ACTLIST*>(first.begin(), first.end()));
    }
    actlist_free(head);
  }
}

// The three records passed on are the ones the new thread's first three actlist_new calls must
// return, each reset to the defaults.
TEST(ActlistPassOn, AnotherThreadTakesTheWholeListFresh) {
  // What the writer of a pipelined run does with the lists its workers
  // copied: a thread with no records of its own takes the list passed on,
  // all of it, each record fresh, before it makes any.
  std::unique_ptr<ACTLIST> list = make_list("passed", {{'M', {0.5f, 1.5f}}, {'K', {}}, {'L', {2.5f}}});
  std::set<const ACTLIST*> passed;
  for (const ACTLIST* r = list.get(); r; r = r->next.get()) passed.insert(r);
  actlist_pass_on(list);
  // actlist_pass_on takes the whole list and nulls the caller's pointer; an empty pointer is
  // accepted.
  EXPECT_EQ(list, nullptr);
  std::unique_ptr<ACTLIST> none;
  actlist_pass_on(none);  // nothing to pass on

  std::set<const ACTLIST*> taken;
  std::vector<std::vector<std::string>> seen;
  std::thread([&] {
    std::vector<std::unique_ptr<ACTLIST>> held;
    // The thread asks for exactly as many records as were passed on, so the sets can be compared
    // whole.
    for (std::size_t k = 0; k < passed.size(); ++k) {
      held.push_back(actlist_new());
      taken.insert(held.back().get());
      seen.push_back(describe_list(held.back().get()));
    }
  }).join();
  EXPECT_EQ(taken, passed);
  for (const std::vector<std::string>& s : seen) EXPECT_EQ(s, (std::vector<std::string>{"? ? UNDEF -1 : none(-99)"}));
}

// A table of n null entries; n 0 gives an empty table, and a negative n ends the process.
TEST(ActlistTable, MakesNullReferences) {
  EXPECT_TRUE(actlist_table(0).empty());
  EXPECT_EQ(actlist_table(3), (std::vector<ACTLIST*>{nullptr, nullptr, nullptr}));
  expect_exit([] { actlist_table(-1); }, 1, "Error. Cannot allocate ACTLIST TABLE -1\n");
}

// Every value is multiplied by the factor in float arithmetic, and a record without values is
// skipped. A null list is accepted.
TEST(Actmult, ScalesValuesInSinglePrecision) {
  auto list = make_list("p", {{'M', {0.1f, -2.5f}}, {'K', {}, false}, {'L', {3.0f, 0.3f}}});
  actmult(list.get(), 2.0f);
  EXPECT_EQ(describe_list(list.get()),
            (std::vector<std::string>{"L M p 1 : 0.2 -5", "L K p 2 : none(-99)", "L L p 3 : 6 0.6"}));
  // Exact equality with the float product 0.1f * 2.0f, which a double product rounded afterwards
  // need not give.
  EXPECT_EQ(list->act[0], 0.1f * 2.0f);
  actmult(list.get(), 1.0f);
  // Scaling by 1 leaves 0.6 as it was, to the bit.
  EXPECT_EQ(list->next->next->act[1], 0.3f * 2.0f);
  actmult(nullptr, 3.0f);
}

// actlist_pastelist appends the second list's values to the first, record by record, and returns
// the first list. Here na grows from 3 to 4, and the second list is left unchanged.
TEST(ActlistPastelist, AppendsValuesRecordByRecord) {
  CaptureOutput cap;
  auto prof = make_list("prot1", {{'K', {0.10f, 0.20f, 0.70f}}, {'M', {0.5f, 0.5f, 0.0f}}});
  auto act = make_list("prot1", {{'K', {0.50f}}, {'M', {0.25f}}});
  ACTLIST* res = actlist_pastelist(prof.get(), act.get());
  EXPECT_EQ(res, prof.get());
  EXPECT_EQ(describe_list(prof.get()),
            (std::vector<std::string>{"L K prot1 1 : 0.1 0.2 0.7 0.5", "L M prot1 2 : 0.5 0.5 0 0.25"}));
  EXPECT_EQ(prof->na, 4);
  EXPECT_EQ(describe_list(act.get()), (std::vector<std::string>{"L K prot1 1 : 0.5", "L M prot1 2 : 0.25"}));
  // Records with no values (na 0) join like any other.
  auto empty1 = make_list("e", {{'A', {}}});
  auto empty2 = make_list("e", {{'A', {1.5f}}});
  actlist_pastelist(empty1.get(), empty2.get());
  EXPECT_EQ(describe(empty1.get()), "L A e 1 : 1.5");
  EXPECT_EQ(cap.out(), "# Pasted 2 elements on actlist prot1\n# Pasted 1 elements on actlist e\n");
}

// Every mismatch ends the process before any summary is printed. Letters are compared
// case-sensitively. A record without values is reported with the list it belongs to, and a length
// mismatch reports both residue counts.
TEST(ActlistPastelist, RefusesListsThatDoNotMatch) {
  struct Case {
    const char* why;
    std::unique_ptr<ACTLIST> first;
    std::unique_ptr<ACTLIST> second;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({"names differ", make_list("prot1", {{'K', {1}}}), make_list("prot2", {{'K', {2}}}),
                   "Error. Inconsistancy in ACTLIST_PASTE prot1 prot2 K K\n"});
  cases.push_back({"letters differ in case", make_list("prot1", {{'A', {1}}, {'K', {1}}}),
                   make_list("prot1", {{'A', {2}}, {'k', {2}}}),
                   "Error. Inconsistancy in ACTLIST_PASTE prot1 prot1 K k\n"});
  cases.push_back({"first record without values", make_list("prot1", {{'A', {1}}, {'K', {}, false}}),
                   make_list("prot1", {{'A', {2}}, {'K', {2}}}),
                   "Error. ACTLIST_PASTE on a residue without values: prot1 K 2 (first list)\n"});
  cases.push_back({"second record without values", make_list("prot1", {{'A', {1}}}),
                   make_list("prot1", {{'A', {}, false}}),
                   "Error. ACTLIST_PASTE on a residue without values: prot1 A 1 (second list)\n"});
  cases.push_back({"second list shorter", make_list("prot1", {{'A', {1}}, {'K', {1}}}),
                   make_list("prot1", {{'A', {2}}}),
                   "Error. ACTLIST_PASTE on lists of different lengths: prot1 has 2 residues, prot1 has 1\n"});
  cases.push_back({"first list shorter", make_list("prot1", {{'A', {1}}}), make_list("prot1", {{'A', {2}}, {'K', {2}}}),
                   "Error. ACTLIST_PASTE on lists of different lengths: prot1 has 1 residues, prot1 has 2\n"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.why);
    CaptureOutput cap;
    expect_exit([&] { actlist_pastelist(c.first.get(), c.second.get()); }, 1, c.message);
    EXPECT_EQ(cap.out(), "");
  }
}

// Each record gets one unit per alphabet letter, placed before its values. The unit of its letter
// is high and the others are low: K in "ADEK" is the fourth letter, giving 0 0 0 1 before 0.3 0.7,
// so na becomes 6. X is not in the alphabet and gets four lows. D has no values and ends with the
// code alone, na 4.
TEST(ActlistAddsparse, PutsLetterCodeBeforeValues) {
  CaptureOutput cap;
  auto list = make_list("prot1", {{'K', {0.30f, 0.70f}}, {'X', {0.30f, 0.70f}}, {'D', {}, false}});
  ACTLIST* res = actlist_addsparse(list.get(), "ADEK", 0.0f, 1.0f);
  EXPECT_EQ(res, list.get());
  EXPECT_EQ(describe_list(list.get()),
            (std::vector<std::string>{"L K prot1 1 : 0 0 0 1 0.3 0.7", "L X prot1 2 : 0 0 0 0 0.3 0.7",
                                      "L D prot1 3 : 0 1 0 0"}));
  EXPECT_EQ(list->na, 6);
  EXPECT_EQ(list->next->next->na, 4);
  EXPECT_EQ(cap.out(), "# Add sparse for 3 elements on actlist prot1\n");
}

// The bounds are low -1 and high 0.9. A doubled letter is coded at its first place: A in "ADAK"
// gives 0.9 -1 -1 -1. Lowercase letters do not match uppercase. An empty alphabet adds nothing,
// but it still turns na -99 into na 0.
TEST(ActlistAddsparse, AlphabetCases) {
  CaptureOutput cap;
  struct Case {
    const char* why;
    std::string alphabet;
    std::vector<RecFields> recs;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"a doubled letter is coded at its first place", "ADAK", {{'A', {0.5f}}}, {"L A s 1 : 0.9 -1 -1 -1 0.5"}},
      {"letters are matched case-sensitively", "adek", {{'A', {}}}, {"L A s 1 : -1 -1 -1 -1"}},
      {"an empty alphabet adds nothing", "", {{'A', {0.5f, 0.25f}}}, {"L A s 1 : 0.5 0.25"}},
      {"an empty alphabet turns no values into na 0", "", {{'A', {}, false}}, {"L A s 1 :"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto list = make_list("s", c.recs);
    actlist_addsparse(list.get(), c.alphabet, -1.0f, 0.9f);
    EXPECT_EQ(describe_list(list.get()), c.want);
  }
}

// The one-pass copy and code against the copy coded afterwards, and both on
// records that come back from actlist_free with longer values of their own
// (their storage is reused, never their old values).
TEST(ActlistCpyCoded, EqualsTheCopyCodedAfterwards) {
  struct Case {
    const char* why;
    std::string alphabet;
    std::vector<RecFields> recs;
  };
  const std::vector<Case> cases = {
      {"letters only, one unknown", "ACDEFGHIKLMNPQRSTVWYX", {{'M', {}, false}, {'K', {}, false}, {'B', {}, false}}},
      {"letters with values", "ADEK", {{'K', {0.30f, 0.70f}}, {'X', {0.30f, 0.70f}}, {'D', {}, false}}},
      {"a doubled letter and na 0", "ADAK", {{'A', {}}, {'K', {0.5f}}}},
      {"an empty alphabet", "", {{'A', {0.5f, 0.25f}}, {'C', {}, false}}},
      {"an alphabet cut at a NUL", std::string("AD\0K", 4), {{'K', {}, false}, {'D', {}, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (bool spares : {false, true}) {
      SCOPED_TRACE(spares ? "records with older values" : "fresh records");
      if (spares) {
        // Eight 30-value records are copied and released, so the next copies and coded copies
        // start on recycled records.
        std::unique_ptr<ACTLIST> old = make_list(
            "old", std::vector<RecFields>(8, RecFields{'W', std::vector<float>(30, 7.0f)}));
        std::unique_ptr<ACTLIST> copied = actlist_cpy(old.get());
        actlist_free(copied);
      }
      auto src = make_list("prot1", c.recs);
      CaptureOutput cap;
      std::unique_ptr<ACTLIST> want = actlist_cpy(src.get());
      actlist_addsparse(want.get(), c.alphabet, -1.0f, 0.9f);
      const std::string want_out = cap.out();
      std::unique_ptr<ACTLIST> got = actlist_cpy_coded(src.get(), c.alphabet, -1.0f, 0.9f);
      // actlist_cpy_coded prints the same summary that actlist_addsparse printed for the reference
      // copy, so the captured text doubles.
      EXPECT_EQ(cap.out(), want_out + want_out);
      EXPECT_EQ(describe_list(got.get()), describe_list(want.get()));
      for (const ACTLIST *g = got.get(), *w = want.get(); g && w; g = g->next.get(), w = w->next.get()) {
        EXPECT_EQ(g->na, w->na);
        EXPECT_EQ(g->act.size(), w->act.size());
      }
      // The source is compared with a newly built list of the same fields, to show the coded copy
      // wrote nothing into it.
      EXPECT_EQ(describe_list(src.get()), describe_list(make_list("prot1", c.recs).get())) << "the source is untouched";
      actlist_free(want);
      actlist_free(got);
    }
  }
  CaptureOutput cap;
  // A null source gives null and prints the summary with 0 records and the name "NULL".
  EXPECT_EQ(actlist_cpy_coded(nullptr, "AC", 0.0f, 1.0f), nullptr);
  EXPECT_EQ(cap.out(), "# Add sparse for 0 elements on actlist NULL\n");
}

// ===========================================================================
// Window encoder

// The sequence M K L E with two values per residue.
class WindowTest : public ::testing::Test {
 protected:
  // Every composition value is 0.25 here, and the residue values are the same as in EncoderTest.
  WindowTest() {
    list_ = make_list("s", {{'M', {0.1f, 0.9f}}, {'K', {0.2f, 0.8f}}, {'L', {0.3f, 0.7f}}, {'E', {0.4f, 0.6f}}});
    table_ = actlist_table(4);
    int i = 0;
    for (ACTLIST* r = list_.get(); r; r = r->next.get()) table_[static_cast<std::size_t>(i++)] = r;
    compo_ = fvector(0, 3);
    for (int k = 0; k < 4; ++k) compo_[k] = 0.25f;
  }

  // The units through the layout form, written over stale contents. Without
  // a printout, the positional forms must give the very same units.
  std::vector<float> encode(int centre, int ninput, int h, int length, bool with_compo, float relsize, int ncompo,
                            int lenpos, int e, int iholel, int iholer, int showinp = 0) {
    // low 0 and high 1 are fixed for every call; the other layout fields come from the arguments.
    const Ranged<float>* compo = with_compo ? &compo_ : nullptr;
    const WindowLayout layout{.half_window = h,
                              .low = 0.0f,
                              .high = 1.0f,
                              .encode_ends = e,
                              .iholel = iholel,
                              .iholer = iholer,
                              .lenpos = lenpos,
                              .relsize = relsize,
                              .composition = compo,
                              .ncompo = ncompo,
                              .showinp = showinp};
    // The row starts filled with -7, so any unit the encoder fails to write shows up.
    std::vector<float> row(static_cast<std::size_t>(ninput), -7.0f);
    // When testing through WindowEncoder, the row from prepare and fill must match
    // act2zelinp_fill's row on a row pre-filled with -5, bit for bit.
    if (via_encoder_) {
      // The whole-sequence encoder first, so that its errors are the ones seen.
      WindowEncoder encoder;
      encoder.prepare(table_, length, layout);
      encoder.fill(row, centre);
      std::vector<float> plain(static_cast<std::size_t>(ninput), -5.0f);
      act2zelinp_fill(plain, table_, centre, length, layout);
      EXPECT_EQ(bits_of(plain), bits_of(row)) << "WindowEncoder";
      return row;
    }
    act2zelinp_fill(row, table_, centre, length, layout);
    // The positional form is only compared without a printout; with one, the same lines would be
    // printed twice.
    if (showinp == 0) {
      Ranged<float> v = act2zelinp_new3(table_, centre, ninput, h, length, compo, 0.0f, 1.0f, relsize, ncompo, lenpos,
                                        e, iholel, iholer, 0);
      EXPECT_EQ(v.lo(), 0);
      EXPECT_EQ(std::vector<float>(v.begin(), v.end()), row) << "act2zelinp_new3";
    }
    return row;
  }

  // Copies the floats into their bit patterns, so that -0 and NaN compare exactly. An empty vector
  // is skipped, since its data pointer may be null.
  static std::vector<std::uint32_t> bits_of(const std::vector<float>& v) {
    std::vector<std::uint32_t> b(v.size());
    if (!v.empty()) std::memcpy(b.data(), v.data(), v.size() * sizeof(float));
    return b;
  }

  std::unique_ptr<ACTLIST> list_;
  std::vector<ACTLIST*> table_;
  Ranged<float> compo_;
  bool via_encoder_ = false;  // encode through WindowEncoder, checked against act2zelinp_fill

  void check_window_cases();  // the table of window, hole and global-unit cases
};

// The same cases through the whole-sequence encoder.
class WindowEncoderTest : public WindowTest {
 protected:
  // Every WindowTest case runs again through WindowEncoder, each checked against act2zelinp_fill.
  WindowEncoderTest() { via_encoder_ = true; }
};

TEST_F(WindowTest, WorkedExample) {
  EXPECT_EQ(encode(0, 17, 1, 4, true, 0.004f, 4, 1, 1, 0, 0),
            (std::vector<float>{0.2f, 0.8f, 0.0f, 0.1f, 0.9f, 0.0f, 0.0f, 0.0f, 1.0f, 0.25f, 0.75f, 0.004f,
                                1.0f - 0.004f, 0.25f, 0.25f, 0.25f, 0.25f}));
  // Centre 3 puts the slot past the end first, then E and L; the position units are 4/4 and 0.
  EXPECT_EQ(encode(3, 17, 1, 4, true, 0.004f, 4, 1, 1, 0, 0),
            (std::vector<float>{0.0f, 0.0f, 1.0f, 0.4f, 0.6f, 0.0f, 0.3f, 0.7f, 0.0f, 1.0f, 0.0f, 0.004f, 1.0f - 0.004f,
                                0.25f, 0.25f, 0.25f, 0.25f}));
  // Inner residue: all neighbours inside; position units 2/4.
  EXPECT_EQ(encode(1, 17, 1, 4, true, 0.004f, 4, 1, 1, 0, 0),
            (std::vector<float>{0.3f, 0.7f, 0.0f, 0.2f, 0.8f, 0.0f, 0.1f, 0.9f, 0.0f, 0.5f, 0.5f, 0.004f, 1.0f - 0.004f,
                                0.25f, 0.25f, 0.25f, 0.25f}));
}

// One printed line per window slot, from the highest offset down: the letter, the index and the
// units. The slot outside the sequence shows "-" with -99. Then come the Lenpos, Lsize and Compo
// lines with three decimals.
TEST_F(WindowTest, ShowInputPrintout) {
  CaptureOutput cap;
  encode(0, 17, 1, 4, true, 0.004f, 4, 1, 1, 0, 0, 1);
  EXPECT_EQ(cap.out(),
            "K    1  0.20  0.80  0.00 \n"
            "M    0  0.10  0.90  0.00 \n"
            "-  -99  0.00  0.00  1.00 \n"
            "Lenpos 0.250 0.750\n"
            "Lsize 0.004 0.996\n"
            "Compo 0.250 0.250 0.250 0.250 \n");
}

// With half window 2 around K, the slots run E, L, K, M and the slot before the start. The hole
// covers slots 2 and 3, counted from 1 in that order, so L and K print as zeros. With e 0 there
// are no end units, so the outside slot is 0 1. The Compo line stays even with a count of 0.
TEST_F(WindowTest, ShowInputPrintoutOfHoleAndOptionalUnits) {
  CaptureOutput cap;
  // Window 5 with slots 2..3 blanked, e 0, no position or size units, composition count 0.
  encode(1, 10, 2, 4, true, -99.0f, 0, 0, 0, 2, 3, 1);
  EXPECT_EQ(cap.out(),
            "E    3  0.40  0.60 \n"
            "L    2  0.00  0.00 \n"
            "K    1  0.00  0.00 \n"
            "M    0  0.10  0.90 \n"
            "-  -99  0.00  1.00 \n"
            "Compo \n");
}

// Centre 1, half window 2, hole slots 2 to 3. Slots 2 and 3 are the groups of L and K, zeroed
// including their end units. E and M keep their units, and the outside slot is 0 0 1.
TEST_F(WindowTest, HoleExample) {
  EXPECT_EQ(
      encode(1, 15, 2, 4, false, -99.0f, 4, 0, 1, 2, 3),
      (std::vector<float>{0.4f, 0.6f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.1f, 0.9f, 0.0f, 0.0f, 0.0f, 1.0f}));
}

// The same case table is run by both fixtures.
TEST_F(WindowTest, CasesOfWindowHoleAndGlobalUnits) { check_window_cases(); }
TEST_F(WindowEncoderTest, CasesOfWindowHoleAndGlobalUnits) { check_window_cases(); }

void WindowTest::check_window_cases() {
  struct Case {
    const char* why;
    int centre, ninput, h, length;
    bool compo;
    float relsize;
    int ncompo, lenpos, e, iholel, iholer;
    std::vector<float> want;
  };
  // The second size unit for relsize 0.25, computed in float arithmetic as the encoder must
  // compute it.
  const float one_less_quarter = 1.0f - 0.25f;
  const std::vector<Case> cases = {
      {"window larger than the sequence: past-end groups first",
       0,
       21,
       3,
       2,
       false,
       -99.0f,
       0,
       0,
       1,
       0,
       0,
       {0, 0, 1, 0, 0, 1, 0.2f, 0.8f, 0, 0.1f, 0.9f, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1}},
      {"hole past the end with lo >= 0 blanks the outside group",
       3,
       9,
       1,
       4,
       false,
       -99.0f,
       0,
       0,
       1,
       1,
       2,
       {0, 0, 0, 0, 0, 0, 0.3f, 0.7f, 0}},
      {"hole with lo < 0 blanks only residues inside", 0, 21, 3, 2, false, -99.0f, 0, 0, 1, 1, 5, {0, 0, 1, 0, 0, 1,
                                                                                                   0, 0, 0, 0, 0, 0,
                                                                                                   0, 0, 1, 0, 0, 1,
                                                                                                   0, 0, 1}},
      {"iholel equal to iholer: no hole",
       1,
       9,
       1,
       4,
       false,
       -99.0f,
       0,
       0,
       1,
       2,
       2,
       {0.3f, 0.7f, 0, 0.2f, 0.8f, 0, 0.1f, 0.9f, 0}},
      {"iholel 0: no hole", 1, 9, 1, 4, false, -99.0f, 0, 0, 1, 0, 2, {0.3f, 0.7f, 0, 0.2f, 0.8f, 0, 0.1f, 0.9f, 0}},
      {"e 0: outside groups are n-1 lows and high, residues carry no end unit",
       0,
       6,
       1,
       4,
       false,
       -99.0f,
       0,
       0,
       0,
       0,
       0,
       {0.2f, 0.8f, 0.1f, 0.9f, 0, 1}},
      {"relative size 0: no size units, counted entries stay 0",
       3,
       13,
       1,
       4,
       false,
       0.0f,
       0,
       1,
       1,
       0,
       0,
       {0, 0, 1, 0.4f, 0.6f, 0, 0.3f, 0.7f, 0, 1, 0, 0, 0}},
      {"relative size NaN: no size units",
       3,
       11,
       1,
       4,
       false,
       NAN,
       0,
       0,
       1,
       0,
       0,
       {0, 0, 1, 0.4f, 0.6f, 0, 0.3f, 0.7f, 0, 0, 0}},
      {"relative size without position units",
       3,
       11,
       1,
       4,
       false,
       0.25f,
       0,
       0,
       1,
       0,
       0,
       {0, 0, 1, 0.4f, 0.6f, 0, 0.3f, 0.7f, 0, 0.25f, one_less_quarter}},
      {"composition given with count 0 copies nothing",
       3,
       10,
       1,
       4,
       true,
       -99.0f,
       0,
       0,
       1,
       0,
       0,
       {0, 0, 1, 0.4f, 0.6f, 0, 0.3f, 0.7f, 0, 0}},
      {"no composition vector: nothing after the size units",
       3,
       11,
       1,
       4,
       false,
       -99.0f,
       4,
       0,
       1,
       0,
       0,
       {0, 0, 1, 0.4f, 0.6f, 0, 0.3f, 0.7f, 0, 0, 0}},
      {"composition count below the vector's size",
       3,
       11,
       1,
       4,
       true,
       -99.0f,
       2,
       0,
       1,
       0,
       0,
       {0, 0, 1, 0.4f, 0.6f, 0, 0.3f, 0.7f, 0, 0.25f, 0.25f}},
      {"half window 0: the residue alone", 2, 3, 0, 4, false, -99.0f, 0, 0, 1, 0, 0, {0.3f, 0.7f, 0}},
      {"units past the end of the vector are dropped", 0, 4, 1, 4, true, 0.5f, 4, 1, 1, 0, 0, {0.2f, 0.8f, 0, 0.1f}},
      {"a table longer than the sequence: only length residues are inside",
       1,
       9,
       1,
       2,
       false,
       -99.0f,
       0,
       0,
       1,
       0,
       0,
       {0, 0, 1, 0.2f, 0.8f, 0, 0.1f, 0.9f, 0}},
  };
  // Each case runs through encode, which in WindowTest also checks act2zelinp_new3 and in
  // WindowEncoderTest also checks WindowEncoder.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(
        encode(c.centre, c.ninput, c.h, c.length, c.compo, c.relsize, c.ncompo, c.lenpos, c.e, c.iholel, c.iholer),
        c.want);
  }
}

// The position units are (centre + 1) / length and one minus that. For length 3 that gives 1/3 and
// 2/3 at the first residue, and 1 and 0 at the last.
TEST_F(WindowTest, PositionUnitsOfFirstAndLastResidue) {
  // Length 3 (M K L): x = 1/3 and 3/3 in single precision.
  auto first = encode(0, 11, 1, 3, false, -99.0f, 0, 1, 1, 0, 0);
  auto last = encode(2, 11, 1, 3, false, -99.0f, 0, 1, 1, 0, 0);
  const float third = 1.0f / 3.0f;
  EXPECT_EQ(first[9], third);
  EXPECT_EQ(first[10], 1.0f - third);
  EXPECT_EQ(last[9], 1.0f);
  EXPECT_EQ(last[10], 0.0f);
}

// With na -99 each group is the end unit alone. Half window 2 around A gives: the slot past the
// end 1, B 0, A 0, and two slots before the start 1 1, with the sixth unit left at 0.
TEST_F(WindowTest, CentreWithoutValues) {
  // Records without values (na -99): outside groups are the end unit alone.
  auto letters = make_list("x", {{'A', {}, false}, {'B', {}, false}});
  std::vector<ACTLIST*> table{letters.get(), letters->next.get()};
  Ranged<float> v = act2zelinp_new3(table, 0, 6, 2, 2, nullptr, 0.0f, 1.0f, -99.0f, 0, 0, 1, 0, 0, 0);
  EXPECT_EQ(std::vector<float>(v.begin(), v.end()), (std::vector<float>{1, 0, 0, 1, 1, 0}));
}

// Each call writes its own row of a shared block through a span. The fields left out of the
// designated initializers must give the same row as encode's low 0, high 1, e 1 and no hole.
TEST_F(WindowTest, FillWritesRowsOfOneBlock) {
  const int ninput = 17;
  std::vector<float> block(4 * ninput, -7.0f);  // old contents must not survive
  for (int r = 0; r < 4; ++r) {
    std::span<float> row(block.data() + r * ninput, ninput);
    act2zelinp_fill(row, table_, r, 4,
                    {.half_window = 1, .lenpos = 1, .relsize = 0.004f, .composition = &compo_, .ncompo = 4});
  }
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    std::vector<float> row(block.begin() + r * ninput, block.begin() + (r + 1) * ninput);
    EXPECT_EQ(row, encode(r, ninput, 1, 4, true, 0.004f, 4, 1, 1, 0, 0));
  }
  // A short span is zeroed and filled as far as it goes.
  std::vector<float> shortrow(2, -7.0f);
  // A span shorter than the units gets only its first units, here K's two values.
  act2zelinp_fill(shortrow, table_, 0, 4, {.half_window = 1, .relsize = -99.0f});
  EXPECT_EQ(shortrow, (std::vector<float>{0.2f, 0.8f}));
}

// WindowEncoder must refuse the same centre, length and composition arguments as act2zelinp_fill,
// with the same messages. A null table entry only matters once the window reaches it.
TEST_F(WindowEncoderTest, RefusesArgumentsAsTheFillDoes) {
  CaptureOutput cap;
  expect_exit([&] { encode(4, 9, 1, 4, false, -99.0f, 0, 0, 1, 0, 0); }, 1,
              "Error. Residue 4 outside the sequence of length 4\n");
  expect_exit([&] { encode(0, 9, 1, 5, false, -99.0f, 0, 0, 1, 0, 0); }, 1,
              "Error. Sequence length 5 does not fit the residue table of 4 entries\n");
  expect_exit([&] { encode(0, 9, 1, 4, true, -99.0f, 5, 0, 1, 0, 0); }, 1,
              "Error. Composition count 5 exceeds the composition vector of 4 values\n");
  // Entry 2 is outside the window of centre 0 with half window 1, so that call works. Centre 3
  // reaches entry 2, and the process ends.
  table_[2] = nullptr;
  EXPECT_EQ(encode(0, 6, 1, 4, false, -99.0f, 0, 0, 1, 0, 0), (std::vector<float>{0.2f, 0.8f, 0, 0.1f, 0.9f, 0}));
  expect_exit([&] { encode(3, 9, 1, 4, false, -99.0f, 0, 0, 1, 0, 0); }, 1, "Error. Residue table entry 2 is empty\n");
}

// encode prints through WindowEncoder and then through act2zelinp_fill; the two halves of the
// output must be identical.
TEST_F(WindowEncoderTest, ShowInputPrintsAsTheFillDoes) {
  CaptureOutput cap;
  encode(1, 10, 2, 4, true, -99.0f, 0, 0, 0, 2, 3, 1);
  const std::string once = cap.out();
  EXPECT_EQ(once.substr(0, once.size() / 2), once.substr(once.size() / 2)) << "encoder, then act2zelinp_fill";
  EXPECT_NE(once.find("Compo"), std::string::npos);
}

TEST(WindowEncoder, MatchesTheFillOnGeneratedSequences) {
  // Random sequences and layouts: ends, holes, end units or none, position,
  // size and composition units, rows shorter and longer than the units, and
  // records whose value counts differ or are missing (the copy form then
  // steps aside). Every row of every sequence must equal act2zelinp_fill's,
  // bit for bit, also over stale contents.
  std::mt19937 gen(17);
  // A fixed seed; pick draws an integer from lo to hi inclusive.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  int copied = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int length = pick(1, 40);
    const int na = pick(1, 5);
    // In every tenth trial, one record gets a different value count or no values, so that the
    // encoder must fall back from its copy form.
    const int odd = trial % 10 == 9 ? pick(0, length - 1) : -1;  // a record of another count, or without values
    std::vector<RecFields> fields;
    for (int j = 0; j < length; ++j) {
      RecFields r{static_cast<char>('A' + pick(0, 25)), {}};
      // The odd record has either 0 values or na + 1 values.
      const int n = j == odd ? pick(0, 1) * (na + 1) : na;
      for (int k = 0; k < n; ++k) r.values.push_back(k == 0 && pick(0, 7) == 0 ? -0.0f : value(gen));
      // When it has 0 values, half the time it becomes a record without values (na -99) and
      // otherwise an na 0 record.
      r.has_values = !(j == odd && n == 0 && pick(0, 1) == 0);
      fields.push_back(r);
    }
    auto list = make_list("g", fields);
    std::vector<ACTLIST*> table;
    for (ACTLIST* r = list.get(); r; r = r->next.get()) table.push_back(r);
    // Up to two null entries past the sequence; with length fixed they must never be read.
    table.resize(table.size() + static_cast<std::size_t>(pick(0, 2)), nullptr);  // a table longer than the sequence
    Ranged<float> compo = fvector(0, 19);
    for (int k = 0; k < 20; ++k) compo[k] = value(gen);
    const int h = pick(0, 9);
    const int e = pick(0, 1);
    const bool hole = pick(0, 4) == 0;
    const WindowLayout layout{.half_window = h,
                              .low = pick(0, 1) == 0 ? 0.0f : -0.5f,
                              .high = pick(0, 1) == 0 ? 1.0f : 0.75f,
                              .encode_ends = e,
                              .iholel = hole ? pick(1, 3) : -1,
                              .iholer = hole ? pick(2, 6) : -1,
                              .lenpos = pick(0, 1),
                              .relsize = pick(0, 1) == 0 ? -99.0f : static_cast<float>(length) / 1000.0f,
                              .composition = pick(0, 3) == 0 ? nullptr : &compo,
                              .ncompo = pick(0, 20),
                              .showinp = 0};
    // The full unit count: (2h+1) groups of na + e units, 2 position units if lenpos, 2 size units
    // if relsize > 0, and ncompo composition units if a vector is given.
    const int full = (2 * h + 1) * (na + e) + 2 * layout.lenpos + (layout.relsize > 0 ? 2 : 0) +
                     (layout.composition != nullptr ? layout.ncompo : 0);
    // Rows from 8 units short to 3 units long, but never fewer than 1, so truncation and zero
    // padding are both exercised.
    const int ninput = std::max(1, full + pick(-8, 3));
    WindowEncoder encoder;
    encoder.prepare(table, length, layout);
    // Counts the trials in which the encoder uses its copy form.
    copied += encoder.copies() ? 1 : 0;
    for (int centre = 0; centre < length; ++centre) {
      std::vector<float> want(static_cast<std::size_t>(ninput), -7.0f);
      std::vector<float> got(static_cast<std::size_t>(ninput), -5.0f);
      act2zelinp_fill(want, table, centre, length, layout);
      encoder.fill(got, centre);
      std::vector<std::uint32_t> wb(want.size()), gb(got.size());
      std::memcpy(wb.data(), want.data(), want.size() * sizeof(float));
      std::memcpy(gb.data(), got.data(), got.size() * sizeof(float));
      ASSERT_EQ(wb, gb) << "trial " << trial << " centre " << centre << " length " << length << " h " << h;
      if (!encoder.copies()) continue;
      // The same row as the kernels read it: the window from the laid-out
      // units, then the tail.
      const int window = encoder.window_values(ninput);
      std::vector<float> parts(encoder.units().begin() + encoder.start(centre) * encoder.width(),
                               encoder.units().begin() + encoder.start(centre) * encoder.width() + window);
      std::vector<float> tail(static_cast<std::size_t>(ninput - window), -3.0f);
      encoder.fill_tail(tail, centre);
      parts.insert(parts.end(), tail.begin(), tail.end());
      std::memcpy(gb.data(), parts.data(), parts.size() * sizeof(float));
      ASSERT_EQ(wb, gb) << "window and tail, trial " << trial << " centre " << centre;
    }
  }
  // At least half of the 400 trials must use the copy form, or that form would hardly be tested.
  EXPECT_GT(copied, 200) << "the copy form must be the one tested";
}

// Centre 4 and centre -1 both lie outside length 4. Length 5 exceeds the 4 table entries, and a
// composition count of 5 exceeds the 4 values given. Each ends the process with status 1.
TEST_F(WindowTest, RefusesArgumentsOutsideTheTable) {
  CaptureOutput cap;
  expect_exit([&] { encode(4, 9, 1, 4, false, -99.0f, 0, 0, 1, 0, 0); }, 1,
              "Error. Residue 4 outside the sequence of length 4\n");
  expect_exit([&] { encode(-1, 9, 1, 4, false, -99.0f, 0, 0, 1, 0, 0); }, 1,
              "Error. Residue -1 outside the sequence of length 4\n");
  expect_exit([&] { encode(0, 9, 1, 5, false, -99.0f, 0, 0, 1, 0, 0); }, 1,
              "Error. Sequence length 5 does not fit the residue table of 4 entries\n");
  expect_exit([&] { encode(0, 9, 1, 4, true, -99.0f, 5, 0, 1, 0, 0); }, 1,
              "Error. Composition count 5 exceeds the composition vector of 4 values\n");
  table_[2] = nullptr;
  EXPECT_EQ(encode(0, 6, 1, 4, false, -99.0f, 0, 0, 1, 0, 0), (std::vector<float>{0.2f, 0.8f, 0, 0.1f, 0.9f, 0}))
      << "entries outside the window are not read";
  expect_exit([&] { encode(3, 9, 1, 4, false, -99.0f, 0, 0, 1, 0, 0); }, 1, "Error. Residue table entry 2 is empty\n");
}

}  // namespace

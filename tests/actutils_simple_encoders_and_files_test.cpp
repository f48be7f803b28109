// Tests of the simpler window encoders, the paste of a list with a file, the
// whole-file reader and the allocation and release operations.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "actlist_fixtures.h"
#include "actutils.h"
#include "strutils.h"
#include "test_util.h"

namespace {

// Directory of the input files used by the paste and whole-file tests; DATA_DIR is set by the
// build.
const std::string kDir = std::string(DATA_DIR) + "/act_files/";

// Returns whatever the stream still holds, byte by byte up to EOF, so a test can show exactly how
// far the code under test read.
std::string rest_of(std::FILE* fp) {
  std::string s;
  for (int c; (c = std::getc(fp)) != EOF;) s += static_cast<char>(c);
  return s;
}

// Builds a residue table over a list: first counts the records, then lets actlist_table make that
// many null entries, then stores each record in list order. Entry i is the record at position i+1.
// The table only points into the list, so the list must outlive it.
std::vector<ACTLIST*> table_of(ACTLIST* list) {
  int n = 0;
  for (ACTLIST* r = list; r; r = r->next.get()) ++n;
  std::vector<ACTLIST*> table = actlist_table(n);
  int i = 0;
  for (ACTLIST* r = list; r; r = r->next.get()) table[static_cast<std::size_t>(i++)] = r;
  return table;
}

// Checks that the vector starts at index 0, so that element 0 of the copy is unit 0 of the
// encoder's output.
std::vector<float> values(const Ranged<float>& v) {
  EXPECT_EQ(v.lo(), 0);
  return std::vector<float>(v.begin(), v.end());
}

// ===========================================================================
// Encoders

// The sequence M K L E with two values per residue.
class EncoderTest : public ::testing::Test {
 protected:
  // The composition vector holds 0.125 * (k + 1), which is 0.125, 0.25, 0.375 and 0.5. The values
  // differ so that a wrong order or count of composition units shows.
  EncoderTest() {
    list_ = make_list("s", {{'M', {0.1f, 0.9f}}, {'K', {0.2f, 0.8f}}, {'L', {0.3f, 0.7f}}, {'E', {0.4f, 0.6f}}});
    table_ = table_of(list_.get());
    compo_ = fvector(0, 3);
    for (int k = 0; k < 4; ++k) compo_[k] = 0.125f * static_cast<float>(k + 1);
  }

  std::unique_ptr<ACTLIST> list_;
  std::vector<ACTLIST*> table_;
  Ranged<float> compo_;
};

// act2zelinp writes one group of na + 1 units per window slot, from the highest offset down. Each
// residue group is its values followed by a low end unit. A slot outside the sequence is na lows
// followed by a high. With half window 1 that is 3 groups of 3 units, 9 in all.
TEST_F(EncoderTest, PlainWindowByHand) {
  // Centre 0, window 3, low -1, high 0.9: K, M, then the position before the start.
  EXPECT_EQ(values(act2zelinp(table_, 0, 9, 1, 4, -1.0f, 0.9f)),
            (std::vector<float>{0.2f, 0.8f, -1, 0.1f, 0.9f, -1, -1, -1, 0.9f}));
  // Centre 3: the position past the end first; units beyond the window stay 0.
  EXPECT_EQ(values(act2zelinp(table_, 3, 11, 1, 4, -1.0f, 0.9f)),
            (std::vector<float>{-1, -1, 0.9f, 0.4f, 0.6f, -1, 0.3f, 0.7f, -1, 0, 0}));
}

// Each simpler encoder against act2zelinp_new3 with no hole (and the end unit
// where the simpler form always has it), over every centre and several
// windows, with and without the global units.
TEST_F(EncoderTest, SimplerEncodersMatchTheFullEncoder) {
  // Neither bound is 0 or 1, so a unit filled with a default instead of low or high cannot pass
  // unnoticed.
  const float low = -0.5f;
  const float high = 0.75f;
  struct Globals {
    const char* why;
    const Ranged<float>* compo;
    float relsize;
    int ncompo;
    int lenpos;
  };
  // The four global settings: none; position, size and all 4 composition units; size units alone;
  // only the first 2 composition values. relsize -99 and 0 give no size units.
  const std::vector<Globals> globals = {
      {"no global units", nullptr, -99.0f, 0, 0},
      {"position, size and composition units", &compo_, 0.004f, 4, 1},
      {"size units only", nullptr, 0.3f, 0, 0},
      {"composition count 2 of 4", &compo_, 0.0f, 2, 0},
  };
  // Captures stdout for the whole loop, so the final check covers every encoder call.
  CaptureOutput cap;
  for (int h = 0; h <= 3; ++h) {
    for (int centre = 0; centre < 4; ++centre) {
      SCOPED_TRACE("half window " + std::to_string(h) + ", centre " + std::to_string(centre));
      // Sized for the largest layout: (2h+1) groups of 2 values plus an end unit, then 2 position,
      // 2 size and 4 composition units. For h = 1 that is 9 + 8 = 17. Smaller layouts leave
      // trailing zeros, and those must match too.
      const int ninput = (2 * h + 1) * 3 + 2 + 2 + 4;
      // The reference for act2zelinp, which has no global units: new3 with no composition, relsize
      // 0, no position units, end units on, no hole (-1, -1) and no printout.
      const std::vector<float> plain3 = values(
          act2zelinp_new3(table_, centre, ninput, h, 4, nullptr, low, high, 0.0f, 0, 0, 1, -1, -1, 0));
      EXPECT_EQ(values(act2zelinp(table_, centre, ninput, h, 4, low, high)), plain3);
      for (const Globals& g : globals) {
        SCOPED_TRACE(g.why);
        // new2 takes the end-unit switch and is checked both ways. act2zelinp_new has no such
        // switch and is only compared at e = 1.
        for (int e = 0; e <= 1; ++e) {
          SCOPED_TRACE("encode-ends " + std::to_string(e));
          const std::vector<float> full = values(act2zelinp_new3(table_, centre, ninput, h, 4, g.compo, low, high,
                                                                 g.relsize, g.ncompo, g.lenpos, e, -1, -1, 0));
          EXPECT_EQ(values(act2zelinp_new2(table_, centre, ninput, h, 4, g.compo, low, high, g.relsize, g.ncompo,
                                           g.lenpos, e)),
                    full);
          if (e == 1) {
            EXPECT_EQ(
                values(act2zelinp_new(table_, centre, ninput, h, 4, g.compo, low, high, g.relsize, g.ncompo, g.lenpos)),
                full);
          }
        }
      }
    }
  }
  // None of the four forms may print, even with global units on.
  EXPECT_EQ(cap.out(), "");  // none of them prints
}

// Centre 4 equals the length 4 and lies past the last index. A composition count of 5 exceeds the
// 4 values given. Both calls end the process with status 1.
TEST_F(EncoderTest, SimplerEncodersRefuseACentreOutsideTheSequence) {
  CaptureOutput cap;
  expect_exit([&] { act2zelinp(table_, 4, 9, 1, 4, 0.0f, 1.0f); }, 1,
              "Error. Residue 4 outside the sequence of length 4\n");
  expect_exit([&] { act2zelinp_new(table_, 0, 9, 1, 4, &compo_, 0.0f, 1.0f, 0.0f, 5, 0); }, 1,
              "Error. Composition count 5 exceeds the composition vector of 4 values\n");
}

// ===========================================================================
// Allocation and release

TEST(ActlistAlloc, FreshRecordHasDefaults) {
  CaptureOutput cap;
  // The defaults a fresh record must carry: '?' for label and letter, "UNDEF" for the name,
  // position -1, no values and na -99.
  std::unique_ptr<ACTLIST> r = actlist_alloc();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->next, nullptr);
  EXPECT_EQ(r->label, '?');
  EXPECT_EQ(r->letter, '?');
  EXPECT_EQ(r->name, "UNDEF");
  EXPECT_EQ(r->pos, -1);
  EXPECT_TRUE(r->act.empty());
  EXPECT_EQ(r->na, -99);
  EXPECT_EQ(cap.out(), "");
}

TEST(ActlistFree2, ReleasesValuesThenTableFreeReleasesRecordsAndTable) {
  std::unique_ptr<ACTLIST> list = make_list("s", {{'A', {1, 2}}, {'B', {3, 4}}, {'C', {5, 6}}});
  std::vector<ACTLIST*> table = table_of(list.get());
  // actlist_free2 drops only the values. The records stay linked and read as records without
  // values (na -99).
  actlist_free2(list.get());
  EXPECT_EQ(describe_list(list.get()),
            (std::vector<std::string>{"L A s 1 : none(-99)", "L B s 2 : none(-99)", "L C s 3 : none(-99)"}));
  // Releasing through the table frees the records and the table: the list pointer comes back null
  // and the table empty.
  actlist_table_free(table, 3, list);
  EXPECT_EQ(list, nullptr);
  EXPECT_TRUE(table.empty());
}

TEST(ActlistTableFree, RefusesACountBeyondTheTable) {
  CaptureOutput cap;
  std::unique_ptr<ACTLIST> list = make_list("s", {{'A', {1}}});
  std::vector<ACTLIST*> table = table_of(list.get());
  // A count larger than the table, or a negative count, ends the process before anything is
  // released, so the list survives.
  expect_exit([&] { actlist_table_free(table, 2, list); }, 1,
              "Error. Cannot free 2 entries of an ACTLIST TABLE of 1\n");
  expect_exit([&] { actlist_table_free(table, -1, list); }, 1,
              "Error. Cannot free -1 entries of an ACTLIST TABLE of 1\n");
  EXPECT_NE(list, nullptr);  // nothing released
}

// ===========================================================================
// Paste

TEST(ActlistPaste, AppendsTheValuesOfTheNextLines) {
  CaptureOutput cap;
  std::unique_ptr<ACTLIST> list = make_list("prot1", {{'M', {0.1f}}, {'K', {0.2f}}});
  // paste.act holds comment and empty lines around record lines for prot1, followed by one line
  // more than the list needs.
  std::FILE* fp = std::fopen((kDir + "paste.act").c_str(), "r");
  ASSERT_NE(fp, nullptr);
  // Comment and empty lines are skipped; the second line's label H and
  // position 7 are not compared.
  EXPECT_EQ(actlist_paste(list.get(), fp), list.get());
  // The values of each line are appended after the values the record already had.
  EXPECT_EQ(describe_list(list.get()),
            (std::vector<std::string>{"L M prot1 1 : 0.1 0.5 0.25", "L K prot1 2 : 0.2 1.5 -2"}));
  // Only as many record lines are read as the list has records; the third line is left in the
  // stream.
  EXPECT_EQ(rest_of(fp), "L L prot1 3 9 9\n");  // lines beyond the list are not read
  std::fclose(fp);
  EXPECT_EQ(cap.out(), "# Pasted 2 elements on actlist prot1\n");
}

// In each case the two-record list p already holds one value per record, and every line is counted
// in the summary even when it adds nothing.
TEST(ActlistPaste, LineVariants) {
  struct Case {
    const char* why;
    std::string text;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"a line without values leaves the record unchanged and still counts",
       "L M p 1\nL K p 2 3\n",
       {"L M p 1 : 1", "L K p 2 : 2 3"}},
      {"several values on one line, none on the next", "L M p 1 5 6\nL K p 2\n", {"L M p 1 : 1 5 6", "L K p 2 : 2"}},
      {"trailing blanks, tab and carriage return are no values",
       "L M p 1 5 \t\r\nL K p 2 \r\n",
       {"L M p 1 : 1 5", "L K p 2 : 2"}},
      {"positions are not compared, whatever their notation",
       "L M p 010 7\nL K p 0x2 8\n",
       {"L M p 1 : 1 7", "L K p 2 : 2 8"}},
  };
  // Every case prints the same summary, because the count is of records visited, not of values
  // added.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CaptureOutput cap;
    std::unique_ptr<ACTLIST> list = make_list("p", {{'M', {1}}, {'K', {2}}});
    MemFile in(c.text);
    actlist_paste(list.get(), in.fp);
    EXPECT_EQ(describe_list(list.get()), c.want);
    EXPECT_EQ(cap.out(), "# Pasted 2 elements on actlist p\n");
  }
}

// Each refusal ends the process with status 1 and its own message. In "file runs short", the
// comment and empty lines do not stand in for the missing second record line.
TEST(ActlistPaste, Refusals) {
  struct Case {
    const char* why;
    std::vector<RecFields> recs;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"file runs short", {{'M', {1}}, {'K', {2}}}, "L M p 1 5\n# nothing more\n\n", "Error in actlist paste\n"},
      {"empty file", {{'M', {1}}}, "", "Error in actlist paste\n"},
      {"another name", {{'M', {1}}}, "L M q 1 5\n", "Error. Inconsistancy in ACTLIOST_PASTE p q M M\n"},
      {"another letter", {{'M', {1}}}, "L m p 1 5\n", "Error. Inconsistancy in ACTLIOST_PASTE p p M m\n"},
      {"no record line", {{'M', {1}}}, "L M p\n", "Error. Wrong line format of actfile L M p\n\n"},
      {"a record without values",
       {{'M', {1}}, {'K', {}, false}},
       "L M p 1 5\nL K p 2 6\n",
       "Error. ACTLIST_PASTE on a residue without values: p K 2\n"},
  };
  // A fresh list and stream per case, since the earlier cases end part way through.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CaptureOutput cap;
    std::unique_ptr<ACTLIST> list = make_list("p", c.recs);
    MemFile in(c.text);
    expect_exit([&] { actlist_paste(list.get(), in.fp); }, 1, c.message);
  }
}

// The check for records without values runs before any line is read: the first record keeps its
// single value and the stream is untouched.
TEST(ActlistPaste, RecordWithoutValuesIsRefusedBeforeAnythingIsRead) {
  CaptureOutput cap;
  std::unique_ptr<ACTLIST> list = make_list("p", {{'M', {1}}, {'K', {}, false}});
  MemFile in("L M p 1 5\nL K p 2 6\n");
  expect_exit([&] { actlist_paste(list.get(), in.fp); }, 1,
              "Error. ACTLIST_PASTE on a residue without values: p K 2\n");
  EXPECT_EQ(describe(list.get()), "L M p 1 : 1");
  EXPECT_EQ(rest_of(in.fp), "L M p 1 5\nL K p 2 6\n");
}

// A null list is returned as is, with "NULL" as the name in the summary, and not a byte of the
// stream is consumed.
TEST(ActlistPaste, EmptyListReadsNothing) {
  CaptureOutput cap;
  MemFile in("L M p 1 5\n");
  EXPECT_EQ(actlist_paste(nullptr, in.fp), nullptr);
  EXPECT_EQ(cap.out(), "# Pasted 0 elements on actlist NULL\n");
  EXPECT_EQ(rest_of(in.fp), "L M p 1 5\n");
}

// ===========================================================================
// Whole-file reader

const std::vector<std::string> kThree = {
    "L M prot1 1 : 0.1 0.7 0.2",   "L K prot1 2 : 0.05 0.15 0.8", "H L prot1 3 : 0.9 0.05 0.05",
    "L S prot2 1 : 0.25 0.5 0.25", "L T prot2 2 : 0.6 0.2 0.2",   "E V prot2 1 : 0.1 0.1 0.8",
};

// three.prof splits into three blocks: prot1, then prot2, then prot2 again, because position 1
// after position 2 starts a new block. Each block prints its own summary, and a final line gives
// the total of 6 records and the path.
TEST(ActlistFilenameRead, ChainsEverySequenceOfTheFile) {
  CaptureOutput cap;
  const std::string path = kDir + "three.prof";
  std::unique_ptr<ACTLIST> list = actlist_filename_read(path);
  EXPECT_EQ(describe_list(list.get()), kThree);
  EXPECT_EQ(cap.out(),
            "# Read 3 elements on actlist prot1\n"
            "# Read 2 elements on actlist prot2\n"
            "# Read 1 elements on actlist prot2\n"
            "# Read 6 elements on ACTLIST " +
                path + "\n");
}

// The gzip-compressed copy of the same file must give the very same records.
TEST(ActlistFilenameRead, CompressedFileReadsTheSame) {
  TempDir dir;
  const std::string gz = (dir.path() / "three.prof.gz").string();
  ASSERT_EQ(run_shell("gzip -c '" + kDir + "three.prof' > '" + gz + "'"), 0);
  CaptureOutput cap;
  EXPECT_EQ(describe_list(actlist_filename_read(gz).get()), kThree);
}

// Restore holds act_verbose at 0 for this scope only. With it at 0, both the block summaries and
// the total are silent.
TEST(ActlistFilenameRead, SilentWithActVerboseZero) {
  Restore quiet(act_verbose, 0);
  CaptureOutput cap;
  EXPECT_EQ(describe_list(actlist_filename_read(kDir + "three.prof").get()), kThree);
  EXPECT_EQ(cap.out(), "");
}

// The four edges. A comment as the first line is parsed as a record line and refused. An empty
// file gives a null list and a total of 0. An empty first line followed by only comments is an
// error of its own. A missing file ends the process with status 1 on the error channel, whatever
// its message.
TEST(ActlistFilenameRead, EdgesOfTheFile) {
  TempDir dir;
  {
    SCOPED_TRACE("first line is a comment");
    CaptureOutput cap;
    expect_exit([&] { actlist_filename_read(kDir + "commentfirst.prof"); }, 1,
                "Error. Wrong line format of actfile # profile of prot1\n\n");
  }
  {
    SCOPED_TRACE("empty file");
    const std::string path = dir.write("empty.prof", "");
    CaptureOutput cap;
    EXPECT_EQ(actlist_filename_read(path), nullptr);
    EXPECT_EQ(cap.out(), "# Read 0 elements on ACTLIST " + path + "\n");
  }
  {
    SCOPED_TRACE("only an empty first line and comments");
    const std::string path = dir.write("blank.prof", "\n# nothing\n");
    CaptureOutput cap;
    expect_exit([&] { actlist_filename_read(path); }, 1, "Error. No ACTLIST element read\n");
  }
  {
    SCOPED_TRACE("missing file");
    CaptureOutput cap;
    ExitResult r = catch_exit([&] { actlist_filename_read(dir.path().string() + "/none.prof"); });
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(static_cast<int>(r.channel), static_cast<int>(Channel::err));
  }
}

}  // namespace

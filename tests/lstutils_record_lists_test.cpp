// Name, line and pair lists and prediction lists.
#include <functional>
#include <string>
#include <vector>

#include "lstutils.h"
#include "strutils.h"
#include "test_util.h"

namespace {

// Folder of the list fixtures, ending in a slash so a file name can be appended directly.
const std::string kDir = std::string(DATA_DIR) + "/lists/";

// Walks a singly linked chain from head through each node's next and applies field to every node,
// so a whole chain can be compared as one vector; a null head gives an empty vector.
template <class Node, class F>
std::vector<std::string> collect(const Node* head, F field) {
  std::vector<std::string> v;
  for (const Node* p = head; p != nullptr; p = p->next.get()) v.push_back(field(*p));
  return v;
}

std::vector<std::string> names(const NAMELIST* h) {
  return collect(h, [](const NAMELIST& n) { return n.name; });
}
std::vector<std::string> lines(const LINELIST* h) {
  return collect(h, [](const LINELIST& n) { return n.line; });
}
// A template because both PAIRLIST and PAIRLISTLONG carry name1 and name2; the two words are
// joined by a slash, so a node holding "a" and "b" becomes "a/b".
template <class Node>
std::vector<std::string> pairs(const Node* h) {
  return collect(h, [](const Node& n) { return n.name1 + "/" + n.name2; });
}

}  // namespace

// ---------------------------------------------------------------------------
// Readers

TEST(ListReaders, ReadSmallFilesAndPrintTheirCountLines) {
  // One reader per case: the file it reads, the strings its chain must hold in order, and the list
  // word that appears in its count line.
  struct Case {
    const char* file;
    std::function<std::vector<std::string>(std::string&)> read;
    std::vector<std::string> want;
    const char* list;
    bool gated;  // count line only when list_verbose is set
  };
  // The line list keeps leading, inner and trailing blanks, and it keeps " #not a comment" because
  // its '#' is not the first character. Both pair readers read the same file to the same pairs and
  // print their count line even with list_verbose at 0.
  const Case cases[] = {
      {"names.lst",
       [](std::string& p) { return names(namelist_read(p).get()); },
       {"alpha", "delta", "epsilon"},
       "namelist",
       true},
      {"lines.lst",
       [](std::string& p) { return lines(linelist_read(p).get()); },
       {"  lead  and   inner", "plain ab line", "xaby", " #not a comment"},
       "linelist",
       true},
      {"pairs.lst",
       [](std::string& p) { return pairs(pairlist_read(p).get()); },
       {"a/b", "d/e", "g/h"},
       "pairlist",
       false},
      {"pairs.lst",
       [](std::string& p) { return pairs(pairlistlong_read(p).get()); },
       {"a/b", "d/e", "g/h"},
       "pairlistlong",
       false},
  };
  for (const Case& c : cases) {
    // Each reader runs once with list_verbose at 1 and once at 0, so both the printed and the
    // silent count line are checked.
    for (int verbose : {1, 0}) {
      SCOPED_TRACE(std::string(c.list) + " verbose " + std::to_string(verbose));
      Restore guard(list_verbose, verbose);
      CaptureOutput cap;
      std::string path = kDir + c.file;
      EXPECT_EQ(c.read(path), c.want);
      // The count line a reader prints after reading; for names.lst it is "# Read 3 elements on
      // namelist " followed by the path.
      std::string count_line = "# Read " + std::to_string(c.want.size()) + " elements on " + c.list + " " + path + "\n";
      // The count line is expected when verbose is on or when the reader ignores the flag, and
      // nothing is expected otherwise.
      EXPECT_EQ(cap.out(), verbose || !c.gated ? count_line : "");
    }
  }
}

TEST(ListReaders, CommandsRunThroughTheShell) {
  // The pread forms run a shell command and read its output as they would read a file; this pipe
  // yields "a b", a comment line, an empty line and "  d".
  const std::string cmd = "printf 'a b\\n# c\\n\\n  d\\n' | cat";
  for (int verbose : {1, 0}) {
    SCOPED_TRACE(verbose);
    Restore guard(list_verbose, verbose);
    {
      CaptureOutput cap;
      // The name list keeps the first word of every line that is neither empty nor a comment, so
      // "a b" gives "a" and "  d" gives "d".
      EXPECT_EQ(names(namelist_pread(cmd).get()), (std::vector<std::string>{"a", "d"}));
      EXPECT_EQ(cap.out(), "# Read 2 elements on namelist " + cmd + "\n");  // always printed
    }
    {
      CaptureOutput cap;
      // The line list keeps whole lines with their blanks, and unlike namelist_pread its count
      // line follows list_verbose.
      EXPECT_EQ(lines(linelist_pread(cmd).get()), (std::vector<std::string>{"a b", "  d"}));
      EXPECT_EQ(cap.out(), verbose ? "# Read 2 elements on linelist " + cmd + "\n" : "");
    }
  }
  CaptureOutput cap;
  // The command prints nothing, so no element is read and the head is null.
  EXPECT_EQ(namelist_pread("exit 3"), nullptr);  // the exit status is not examined
  // With zero elements the count line is still printed, naming the command as it was given.
  EXPECT_EQ(cap.out(), "# Read 0 elements on namelist exit 3\n");
}

TEST(ListReaders, CompressedFileAndExpandedName) {
  TempDir dir;
  // The plain text is written first and then compressed next to it as n.gz; the name reader must
  // give the same words from the compressed file, taking only "y2" from "y2 z".
  std::string plain = dir.write("n.txt", "x1\ny2 z\n");
  ASSERT_EQ(run_shell("gzip -c '" + plain + "' > '" + dir.path().string() + "/n.gz'"), 0);
  Restore env;
  env.env("RESPRED_LISTS_DIR", dir.path().string());
  // The name holds an environment reference; namelist_read takes it by non-const reference and
  // leaves it expanded.
  std::string path = "$RESPRED_LISTS_DIR/n.gz";
  CaptureOutput cap;
  EXPECT_EQ(names(namelist_read(path).get()), (std::vector<std::string>{"x1", "y2"}));
  EXPECT_EQ(path, dir.path().string() + "/n.gz");
  // The count line reports the expanded name.
  EXPECT_EQ(cap.out(), "# Read 2 elements on namelist " + path + "\n");
}

TEST(ListReaders, WordsThatDoNotFitTheirFieldsAreRefused) {
  TempDir dir;
  // Each case gives the file content, the reader to run on it, whether the reader ends the
  // process, and the start of the message it ends with.
  struct Case {
    std::string contents;
    std::function<void(std::string&)> read;
    bool refused;
    std::string what;  // start of the refusal
  };
  auto name_read = [](std::string& p) { namelist_read(p); };
  auto pair_read = [](std::string& p) { pairlist_read(p); };
  auto long_read = [](std::string& p) { pairlistlong_read(p); };
  auto line_read = [](std::string& p) { linelist_read(p); };
  // 55 characters is the longest word a name or pair field accepts, so w55 passes and w56 is
  // refused.
  const std::string w55(55, 'w'), w56(56, 'w');
  // The cases trace these limits: names and both words of a pair list take up to 55 characters;
  // the first word of a long pair list takes up to 55 and its second up to 49999; a line of the
  // line list takes up to 1023.
  const Case cases[] = {
      {w55 + "\n", name_read, false, ""},
      {w56 + " short\n", name_read, true, "Error. Word of 56 characters in namelist "},
      {"a " + w55 + "\n", pair_read, false, ""},
      {"a " + w56 + "\n", pair_read, true, "Error. Word of 56 characters in pairlist "},
      {w56 + " b\n", long_read, true, "Error. Word of 56 characters in pairlistlong "},
      {"a " + std::string(49999, 'l') + "\n", long_read, false, ""},
      {"a " + std::string(50000, 'l') + "\n", long_read, true, "Error. Word of 50000 characters in pairlistlong "},
      {std::string(1023, 'l') + "\n", line_read, false, ""},
      {std::string(1024, 'l') + "\n", line_read, true, "Error. Line of 1024 characters in linelist "},
      {w56 + "\n", pair_read, false, ""},  // a line that does not scan is passed over, whatever its length
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents.substr(0, 60));
    std::string path = dir.write("list.txt", c.contents);
    CaptureOutput cap;
    // catch_exit runs the reader and records whether it ended the process, with its status and
    // message, so the test process itself goes on.
    ExitResult r = catch_exit([&] { c.read(path); });
    EXPECT_EQ(r.ended, c.refused);
    if (c.refused) {
      EXPECT_EQ(r.status, 1);
      // rfind at position 0 checks only that the message begins with this text, because the limit
      // that follows differs from reader to reader.
      EXPECT_EQ(r.message.rfind(c.what + path + " is too long (at most ", 0), 0u) << r.message;
    }
  }
}

// ---------------------------------------------------------------------------
// Chain operations

TEST(ListChains, AllocationDefaultsAndTables) {
  // Each allocator gives one detached node with default fields; every string field starts as
  // "UNDEF".
  auto n = namelist_alloc();
  auto l = linelist_alloc();
  auto p = pairlistlong_alloc();
  auto q = pairlist_alloc();
  ASSERT_TRUE(n && l && p && q);
  EXPECT_EQ(n->name, "UNDEF");
  EXPECT_EQ(l->line, "UNDEF");
  EXPECT_EQ(l->nword, 0);
  EXPECT_TRUE(l->wordlist.empty());
  EXPECT_EQ(p->name1 + p->name2 + q->name1 + q->name2, "UNDEFUNDEFUNDEFUNDEF");
  EXPECT_EQ(n->next, nullptr);

  // A table of n entries holds n null node pointers. Size 0 gives an empty table, and a negative
  // size ends the process with status 1 and a message naming the table kind.
  EXPECT_TRUE(namelist_table(0).empty());
  EXPECT_EQ(linelist_table(3), std::vector<LINELIST*>(3, nullptr));
  expect_exit([] { namelist_table(-1); }, 1, "Error. Cannot allocate NAMELIST TABLE -1\n");
  expect_exit([] { linelist_table(-2); }, 1, "Error. Cannot allocate LINELIST TABLE -2\n");
  expect_exit([] { predlist_table(-3); }, 1, "Error. Cannot allocate PREDLIST TABLE -3\n");
}

TEST(ListChains, AppendKeepsTheHeadAndMovesTheTail) {
  std::unique_ptr<NAMELIST> head;
  NAMELIST* tail = nullptr;
  auto make = [](const char* s) {
    auto n = namelist_alloc();
    n->name = s;
    return n;
  };
  // The raw pointers are kept before the nodes are moved into the chain, so the returned head and
  // the updated tail can be checked against them.
  auto first = make("a");
  NAMELIST* a = first.get();
  EXPECT_EQ(namelist_append(head, std::move(first), tail), a);  // an empty chain becomes the node
  EXPECT_EQ(tail, a);
  auto second = make("b");
  NAMELIST* b = second.get();
  // Each append returns the first node as head, while tail moves to the node just added.
  EXPECT_EQ(namelist_append(head, std::move(second), tail), a);
  EXPECT_EQ(tail, b);
  NAMELIST* lost = nullptr;  // a caller that lost its tail: the chain is walked
  EXPECT_EQ(namelist_append(head, make("c"), lost), a);
  EXPECT_EQ(names(head.get()), (std::vector<std::string>{"a", "b", "c"}));
  // Walking to the end also sets the caller's tail, here to the node "c".
  EXPECT_EQ(lost->name, "c");

  std::unique_ptr<LINELIST> lhead;
  LINELIST* ltail = nullptr;
  for (const char* s : {"x", "y"}) {
    auto n = linelist_alloc();
    n->line = s;
    linelist_append(lhead, std::move(n), ltail);
  }
  EXPECT_EQ(lines(lhead.get()), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(ltail->line, "y");
  // Freeing releases every node and leaves the head null.
  namelist_free(head);
  linelist_free(lhead);
  EXPECT_EQ(head, nullptr);
}

TEST(ListChains, FindAndSplit) {
  CaptureOutput cap;
  std::string lpath = kDir + "lines.lst";
  auto l = linelist_read(lpath);
  ASSERT_NE(l, nullptr);
  // linelist_find matches by substring; "ab" also occurs later in "xaby", yet the earlier line is
  // returned.
  LINELIST* found = linelist_find(l.get(), "ab");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->line, "plain ab line");  // the first line containing it
  EXPECT_EQ(linelist_find(l.get(), "zz"), nullptr);

  // Called on the head only, the split fills every node of the chain. Runs of blanks separate
  // words, so "  lead  and   inner" gives three words, and the second node, "plain ab line", also
  // gets three.
  linelist_split(l.get());
  EXPECT_EQ(l->nword, 3);
  EXPECT_EQ(l->wordlist, (std::vector<std::string>{"lead", "and", "inner"}));
  EXPECT_EQ(found->nword, 3);

  std::unique_ptr<NAMELIST> head;
  NAMELIST* tail = nullptr;
  // Of "xab", "ab" and "ab", the first holds "ab" only as a substring and the third is a later
  // duplicate, so an exact match must give the second node; the search is also case sensitive.
  for (const char* s : {"xab", "ab", "ab"}) {
    auto n = namelist_alloc();
    n->name = s;
    namelist_append(head, std::move(n), tail);
  }
  NAMELIST* exact = namelist_find(head.get(), "ab");
  ASSERT_NE(exact, nullptr);
  EXPECT_EQ(exact, head->next.get());  // exact equality only, the first one
  EXPECT_EQ(namelist_find(head.get(), "AB"), nullptr);

  std::string ppath = kDir + "pairs.lst";
  auto p = pairlistlong_read(ppath);
  // pairlistlong_find compares the first word of each pair.
  ASSERT_NE(pairlistlong_find(p.get(), "d"), nullptr);
  EXPECT_EQ(pairlistlong_find(p.get(), "d")->name2, "e");
  EXPECT_EQ(pairlistlong_find(p.get(), "e"), nullptr);  // second words are not searched
}

TEST(ListChains, LongChainsAreReleasedWithoutRecursion) {
  std::unique_ptr<PAIRLIST> head;
  // Each new node is put in front of the head, building a chain of 300000 nodes; a release that
  // recursed once per node would go that many calls deep.
  for (int i = 0; i < 300000; ++i) {
    auto n = pairlist_alloc();
    n->next = std::move(head);
    head = std::move(n);
  }
  pairlist_free(head);
  EXPECT_EQ(head, nullptr);
  std::unique_ptr<PREDLIST> pred;
  for (int i = 0; i < 300000; ++i) {
    auto n = predlist_alloc();
    n->next = std::move(pred);
    pred = std::move(n);
  }
  pred.reset();  // dropping the head is enough
}

// ---------------------------------------------------------------------------
// Prediction lists

TEST(Predlist, AllocDefaults) {
  // The numeric defaults differ by field: ncle is -9, tap and aff are -999.9f, isepi is 0 and cle
  // is empty.
  auto p = predlist_alloc();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->ncle, -9);
  EXPECT_TRUE(p->cle.empty());
  EXPECT_EQ(p->tap, -999.9f);
  EXPECT_EQ(p->aff, -999.9f);
  EXPECT_EQ(p->id + p->pep + p->epep + p->extra, "UNDEFUNDEFUNDEFUNDEF");
  EXPECT_EQ(p->isepi, 0);
  EXPECT_EQ(p->next, nullptr);
}

TEST(Predlist, ShortAndLongForms) {
  // Every field a prediction record must hold after reading; cle is given as its list of values,
  // so ncle is checked against that list's length.
  struct Want {
    std::string id, pep, epep;
    float aff;
    std::vector<float> cle;
    float tap;
    int isepi;
    std::string extra;
  };
  struct Case {
    std::function<std::unique_ptr<PREDLIST>(std::string&)> read;
    std::vector<Want> want;
    const char* why;
  };
  // Both readers read the same fixture. The short form gives records with a single cle value and
  // the long form records with nine; a long line without its closing word keeps extra at "UNDEF".
  const Case cases[] = {
      {[](std::string& path) { return predlistshort_read(path); },
       {{"s1", "ACDEF", "ACDEFG", 0.5f, {0.9f}, 1.2f, 1, "UNDEF"},
        {"s6", "C", "D", 0.25f, {0.75f}, 2.0f, 16, "UNDEF"}},  // any white space; %i reads 0x10; the rest ignored
       "short form"},
      {[](std::string& path) { return predlist_read(path); },
       {{"s3", "KLM", "KLMN", -2.0f, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f}, 3.5f, 0, "weak"},
        {"s4", "PQR", "PQRS", 10.0f, {1, 2, 3, 4, 5, 6, 7, 8, 9}, -1.0f, 12, "UNDEF"}},
       "long form, with and without the closing word"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CaptureOutput cap;
    std::string path = kDir + "predictions.lst";
    auto head = c.read(path);
    // Both readers print the same count line, with "predlist" as the list word.
    EXPECT_EQ(cap.out(), "# Read " + std::to_string(c.want.size()) + " elements on predlist " + path + "\n");
    const PREDLIST* p = head.get();
    // The chain is walked in step with the wanted records, and after the last one it must end.
    for (const Want& w : c.want) {
      ASSERT_NE(p, nullptr);
      SCOPED_TRACE(w.id);
      EXPECT_EQ(p->id, w.id);
      EXPECT_EQ(p->pep, w.pep);
      EXPECT_EQ(p->epep, w.epep);
      EXPECT_EQ(p->aff, w.aff);
      EXPECT_EQ(p->tap, w.tap);
      EXPECT_EQ(p->isepi, w.isepi);
      EXPECT_EQ(p->extra, w.extra);
      ASSERT_EQ(p->ncle, static_cast<int>(w.cle.size()));
      ASSERT_EQ(p->cle.size(), w.cle.size());
      for (int i = 0; i < p->ncle; ++i) EXPECT_EQ(p->cle[i], w.cle[static_cast<std::size_t>(i)]) << i;
      p = p->next.get();
    }
    EXPECT_EQ(p, nullptr);
  }
}

TEST(Predlist, OverlongWordIsRefusedAndEmptyFileGivesNull) {
  TempDir dir;
  // The id field holds 56 characters, one more than the 55 a word may have.
  std::string path = dir.write("p.lst", "ID " + std::string(56, 'i') + " pep A epep B aff 1 cle 2 tap 3 ISEPI 0\n");
  CaptureOutput cap;
  ExitResult r = catch_exit([&] { predlistshort_read(path); });
  EXPECT_TRUE(r.ended);
  // The whole message is compared, including the limit of 55.
  EXPECT_EQ(r.message, "Error. Word of 56 characters in predlist " + path + " is too long (at most 55)\n");

  path = dir.write("empty.lst", "# nothing\n\n");
  // A file holding only a comment and an empty line gives no record and a null head.
  EXPECT_EQ(predlist_read(path), nullptr);
  // The captured output holds only this count line, so the refused read before it printed nothing
  // on the output channel.
  EXPECT_EQ(cap.out(), "# Read 0 elements on predlist " + path + "\n");
}

// Message sinks, and the readers and list operations of every module putting
// their lines on the sink their caller gives.
#include "messages.h"

#include <functional>
#include <string>
#include <vector>

#include "actutils.h"
#include "lstutils.h"
#include "nnutils.h"
#include "streams.h"
#include "sysutils.h"
#include "test_util.h"
#include "xyzutils.h"

namespace {

// Folder of the fixtures shared by the modules' readers.
const std::string kData = DATA_DIR;

// Sets the three verbosity flags for a scope and restores them.
class Verbose {
 public:
  // The members copy the three global flags in the initializer list, before the setters in the
  // body overwrite them; the destructor writes those copies back.
  explicit Verbose(int v) : act_(act_verbose), list_(list_verbose), nn_(nn_verbose) {
    set_act_verbose(v);
    set_list_verbose(v);
    set_nn_verbose(v);
  }
  ~Verbose() {
    set_act_verbose(act_);
    set_list_verbose(list_);
    set_nn_verbose(nn_);
  }

 private:
  int act_, list_, nn_;
};

}  // namespace

TEST(MessageSink, StringNullAndOutputSinks) {
  StringSink s;
  s.print("# %d %s|", 7, "x");
  const std::string long_word(3000, 'w');  // beyond the formatting buffer on the stack
  s.print("%s|", long_word.c_str());
  s.print("%c", '\0');  // a NUL byte is a byte like any other
  // The view is built with an explicit length of 4, so the embedded NUL is written too.
  s.write(std::string_view("ab\0c", 4));
  // The %c of '\0' adds one NUL, and "ab\0c" follows it, giving the five bytes "\0ab\0c" at the
  // end.
  EXPECT_EQ(s.str(), "# 7 x|" + long_word + "|" + std::string("\0ab\0c", 5));
  // take returns the collected text, here 6 + 3000 + 1 + 5 bytes, and leaves the sink empty.
  EXPECT_EQ(s.take().size(), 6 + long_word.size() + 1 + 5);
  EXPECT_EQ(s.str(), "");

  CaptureOutput cap;
  // Text given to the null sink appears on no channel.
  null_sink().print("# dropped %d\n", 1);
  outf("a ");
  stdout_sink().print("b%c", ' ');
  stdout_sink().write("c\n");
  outf("d\n");
  EXPECT_EQ(cap.out(), "a b c\nd\n") << "the output sink follows the redirected channel, in order";
  EXPECT_EQ(cap.err(), "");
}

TEST(MessageSink, EveryModulePutsItsLinesOnTheCallersSink) {
  // All three flags are set to 1, so every gated line is printed.
  Verbose verbose(1);
  struct Case {
    const char* why;
    std::string first_line;                  // the first line the call puts out
    std::function<void(MessageSink*)> call;  // null: the form without a sink
  };
  const std::vector<Case> cases = {
      {"streams: standard output asked to compress", "# No compression for stdout\n",
       [](MessageSink* m) {
         int is_pipe = -1;
         OutputStream out = m ? stream_output("--", &is_pipe, 1, *m) : stream_output("--", &is_pipe, 1);
       }},
      {"actutils: a whole file, sequence by sequence", "# Read 4 elements on actlist prot1\n",
       [](MessageSink* m) {
         const std::string path = kData + "/act/profile3.prof";
         auto list = m ? actlist_filename_read(path, *m) : actlist_filename_read(path);
         // A table of three pointers to the first three records of the list read just before.
         auto table = actlist_table(3);
         table[0] = list.get();
         table[1] = list->next.get();
         table[2] = list->next->next.get();
         std::vector<float> row(12);
         const WindowLayout layout{.half_window = 1, .showinp = 1};
         m ? act2zelinp_fill(row, table, 1, 3, layout, *m) : act2zelinp_fill(row, table, 1, 3, layout);
         m ? actlist_addsparse(list.get(), "MK", 0.0f, 1.0f, *m) : actlist_addsparse(list.get(), "MK", 0.0f, 1.0f);
       }},
      {"lstutils: a name list", "# Read 3 elements on namelist ",
       [](MessageSink* m) {
         std::string path = kData + "/lists/names.lst";
         auto names = m ? namelist_read(path, *m) : namelist_read(path);
       }},
      {"nnutils: a weight file through its line list", "# SYNAPS_ZEL_Read_FILE (",
       [](MessageSink* m) {
         std::string path = kData + "/nn/example.syn";
         auto net = m ? synaps_zel_read_file_new2(path, *m) : synaps_zel_read_file_new2(path);
       }},
      {"nnutils: a multi-network file", "# SYNAPS_Read_FILE (",
       [](MessageSink* m) {
         std::string path = kData + "/nn_older/twonets.syn";
         int count = 0;
         auto nets = m ? synaps_read_nfile(path, &count, *m) : synaps_read_nfile(path, &count);
       }},
      {"sysutils: seed, echo lines and the usage table", "# Random seed is 5\n",
       [](MessageSink* m) {
         int x = 0;
         std::string s;
         PARAM table[] = {{"-x", 0, PTYPE_INT, &x, "a number", "1"},
                          {"-s", 0, PTYPE_STRING, &s, "a word", "w"},
                          {nullptr, 0, 0, nullptr, nullptr, nullptr}};
         std::vector<std::string> argv = {"prog", "-x", "3", "-x", "4", "-1"};
         int argc = static_cast<int>(argv.size());
         if (m) {
           setseed(5, *m);
           clparse_mn(&argc, &argv, table, 1, *m);
           usage(table, *m);
           pprint(table, *m);
         } else {
           setseed(5);
           clparse_mn(&argc, &argv, table, 1);
           usage(table);
           pprint(table);
         }
       }},
      {"xyzutils: an area without negatives", "# Error no AP 2\n",
       [](MessageSink* m) {
         const float labels[] = {1.0f, 1.0f};
         const float scores[] = {0.5f, 0.2f};
         // Labels that are all 1 give no negative example, and cal_auc returns -99.9f after its
         // message.
         EXPECT_EQ(m ? cal_auc(labels, scores, 2, 0.5f, *m) : cal_auc(labels, scores, 2, 0.5f), -99.9f);
       }},
  };
  // Each case runs twice: once with a fresh StringSink, and once with nullptr, which selects the
  // form without a sink.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    StringSink sink;
    {
      CaptureOutput cap;
      c.call(&sink);
      // With a sink given, nothing reaches the output or the error channel.
      EXPECT_EQ(cap.out(), "") << "nothing on the output channel";
      EXPECT_EQ(cap.err(), "");
    }
    // Only the first line is compared with a fixed text; the run without a sink below checks all
    // the rest.
    EXPECT_EQ(sink.str().substr(0, c.first_line.size()), c.first_line);
    CaptureOutput cap;
    c.call(nullptr);
    // The form without a sink must print exactly the bytes the sink collected.
    EXPECT_EQ(cap.out(), sink.str()) << "the default prints the very same bytes on the output channel";
  }
}

// The engine called in-process: on the residue files and on sequences held
// in memory, its errors, and several engines with different settings at
// once on several threads, each giving the output of its own command line
// (the end-to-end cases' expected outputs).
#include "engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fatal.h"
#include "messages.h"
#include "nnutils.h"
#include "test_util.h"

namespace {

const std::filesystem::path kData = DATA_DIR;
const std::filesystem::path kCases = std::filesystem::path(DATA_DIR) / ".." / "e2e" / "cases";

// A run as a command line would ask for it, in the fixtures' folder.
struct Call {
  const char* name;  // the end-to-end case whose output it gives
  RunOptions opt;
  const char* networks;
  bool list;
};

RunOptions options(const char* prof, const char* act) {
  RunOptions o;
  o.proffile = prof;
  o.actfile = act;
  return o;
}

template <class F>
RunOptions with(RunOptions o, F f) {
  f(o);
  return o;
}

const std::vector<Call>& calls() {
  static const std::vector<Call> c = {
      {"skip_char_x", with(options("small.prof", ""), [](RunOptions& o) { o.skipchar = 'X'; }), "small_prof1.syn",
       false},
      {"ensemble_weights_sdev", with(options("one.prof", ""), [](RunOptions& o) { o.sdev = o.printclass = true; }),
       "bias.lst", true},
      {"activity_sparse_verbose", with(options("", "seq.act"), [](RunOptions& o) { o.verbose = o.printclass = true; }),
       "seq2.lst", true},
      {"ensemble_verbose_showinp",
       with(options("", "seq.act"),
            [](RunOptions& o) {
              o.verbose = true;
              o.showinp = 1;
            }),
       "seq2.lst", true},
      {"profile_and_activity", with(options("small.prof", "small.act"), [](RunOptions& o) { o.printclass = true; }),
       "small_both.syn", false},
      {"profile_pfac_ensemble", with(options("small.prof", ""), [](RunOptions& o) { o.sdev = o.verbose = true; }),
       "prof2.lst", true},
      {"profile_hole_showinp", with(options("small.prof", ""), [](RunOptions& o) { o.showinp = 1; }), "small_hole.syn",
       false},
      // Errors, raised after the lines printed before them.
      {"wrong_input_size", options("", "small.act"), "small_seq.syn", false},
      {"iprof1_needs_activity", options("small.prof", ""), "small_seq.syn", false},
      {"output_count_mismatch", options("", "seq.act"), "mixed_out.lst", true},
      {"z_zero_with_size_inputs", with(options("", "seq.act"), [](RunOptions& o) { o.maxsize = 0; }), "small_seq.syn",
       false},
  };
  return c;
}

// The case's expected output from the networks' loading lines on: what
// follows the option listing.
std::string expected_output(const std::string& name) {
  std::istringstream in(read_file((kCases / name / "expected.out").string()));
  std::string line, text;
  bool listing = false, past = false;
  while (std::getline(in, line)) {
    if (past) {
      text += line + "\n";
    } else if (line.rfind("#\t[", 0) == 0) {
      listing = true;
    } else if (listing) {
      past = true;
      text += line + "\n";
    }
  }
  return text;
}

// What the engine prints for `call`, with the message of the error that
// ended it where the command line prints it (standard output).
std::string run_engine(const Call& call, int threads, const Separators& sep = blank_separators(),
                       const char* prof = nullptr, FirstLayer path = FirstLayer::automatic) {
  RunOptions opt = call.opt;
  opt.threads = threads;
  opt.first_layer = path;
  StringSink out;
  try {
    const Engine engine(opt, call.networks, call.list, out);
    FileSource in(prof != nullptr ? prof : opt.proffile, opt.actfile, sep);
    engine.run(in, out);
  } catch (const ProcessExit& e) {
    if (e.channel != Channel::err) out.write(e.message);
  }
  return out.str();
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { restore_.cwd(kData / "driver"); }
  Restore restore_;
};

TEST_F(EngineTest, GivesEachCommandLinesOutputOnOneAndOnSeveralThreads) {
  for (const Call& c : calls()) {
    const std::string want = expected_output(c.name);
    ASSERT_FALSE(want.empty()) << c.name;
    for (int threads : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(threads) + " threads");
      EXPECT_EQ(run_engine(c, threads), want);
      // The first layer forced onto either path.
      for (FirstLayer path : {FirstLayer::dense, FirstLayer::sparse})
        EXPECT_EQ(run_engine(c, threads, blank_separators(), nullptr, path), want)
            << (path == FirstLayer::dense ? "dense" : "sparse");
    }
  }
}

TEST_F(EngineTest, RunsAgainWithNothingCarriedOver) {
  const Call& c = calls()[0];
  RunOptions opt = c.opt;
  StringSink loading;
  const Engine engine(opt, c.networks, c.list, loading);
  const std::string want = expected_output(c.name);
  for (int i = 0; i < 2; ++i) {
    StringSink out;
    FileSource in(opt.proffile, opt.actfile);
    const RunTotals t = engine.run(in, out);
    EXPECT_EQ(loading.str() + out.str(), want);
    EXPECT_EQ(t.residues, 7);
    EXPECT_EQ(t.networks, 1);
  }
}

// Sequences built in memory give the predictions the files give, handed
// back with their means and deviations as the lines print them.
TEST_F(EngineTest, SequencesFromMemoryAndPredictionsHandedBack) {
  const Call& c = calls()[1];  // an ensemble with deviations
  RunOptions opt = c.opt;
  StringSink loading;
  const Engine engine(opt, c.networks, c.list, loading);
  EXPECT_EQ(engine.outputs(), 1);

  // The blocks as a reader makes them, kept in memory.
  std::vector<SequenceBlocks> blocks;
  {
    FileSource file(opt.proffile, "");
    while (!file.at_end()) {
      SequenceBlocks b;
      file.read(b.prof, b.act, null_sink());
      blocks.push_back(std::move(b));
    }
    file.finish();
  }
  MemorySource memory(std::move(blocks));
  StringSink out;
  std::string handed;
  engine.run(memory, out, [&](const SequencePrediction& p) {
    for (int r : p.residues) {
      const ACTLIST& rec = *p.records[static_cast<std::size_t>(r)];
      handed += cformat("%c %c %s %i", rec.label, rec.letter, rec.name.c_str(), r + 1);
      for (int k = 0; k < p.outputs; ++k) {
        const std::size_t at = static_cast<std::size_t>(r * p.outputs + k);
        handed += cformat(" %f Sdev= %f", static_cast<double>(p.means[at]), static_cast<double>(p.sdev[at]));
      }
      handed += "\n";
    }
  });
  // Without the reader, no "# Read" lines; every prediction line the same.
  std::string want_lines, got_lines, want_values;
  std::istringstream want(expected_output(c.name)), got(out.str());
  for (std::string line; std::getline(want, line);) {
    if (line.empty() || line[0] == '#') continue;
    want_lines += line + "\n";
    // "L A name n m1 Sdev= s1 ... C": the values without the class letter.
    want_values += line.substr(0, line.rfind(' ')) + "\n";
  }
  for (std::string line; std::getline(got, line);) {
    if (!line.empty() && line[0] != '#') got_lines += line + "\n";
  }
  EXPECT_EQ(got_lines, want_lines);
  EXPECT_EQ(handed, want_values);
}

TEST_F(EngineTest, ErrorsAreThrownNeverExit) {
  // A network file that is not there, and an input that is not there.
  StringSink out;
  RunOptions opt = options("", "seq.act");
  EXPECT_THROW(Engine(opt, "no_such.syn", false, out), ProcessExit);
  const Engine engine(opt, "small_seq.syn", false, out);
  try {
    FileSource in("", "no_such.act");
    ADD_FAILURE() << "opened a file that is not there";
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.message.find("no_such.act"), std::string::npos) << e.message;
  }
  EXPECT_THROW(FileSource("", ""), ProcessExit);  // "Must specify either PROF or ACT input"
}

// Engines with different settings at once, each on threads of its own:
// the skip label, the verbosity, the deviations, the separators of the
// residue values. Run under ThreadSanitizer with the threading tests.
TEST_F(EngineTest, EnginesWithDifferentSettingsRunAtOnce) {
  TempDir tmp;
  // small.prof with its values separated by commas: one word each at
  // blanks, so only a source that splits at commas reads it as the
  // command line reads the original.
  std::string commas;
  {
    std::istringstream in(read_file("small.prof"));
    for (std::string line; std::getline(in, line);) {
      int fields = 0;
      for (char& ch : line) {
        if (ch == ' ' && ++fields > 4) ch = ',';
      }
      commas += line + "\n";
    }
  }
  const std::string comma_prof = tmp.write("commas.prof", commas);

  struct Job {
    const Call* call;
    const Separators* sep;
    const char* prof;
    std::string got;
  };
  std::vector<Job> jobs;
  for (const Call& c : calls()) jobs.push_back({&c, &blank_separators(), nullptr, {}});
  jobs.push_back({&calls()[0], &default_separators(), comma_prof.c_str(), {}});
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      threads.emplace_back([&jobs, j] {
        Job& job = jobs[j];
        job.got = run_engine(*job.call, 2, *job.sep, job.prof);
      });
    }
    for (std::thread& t : threads) t.join();
    for (const Job& job : jobs) {
      SCOPED_TRACE(std::string(job.call->name) + (job.prof != nullptr ? " (comma-separated values)" : ""));
      // The profile's file name is printed nowhere: the same output.
      EXPECT_EQ(job.got, expected_output(job.call->name));
    }
  }
  // The comma file at blanks is no profile the network takes.
  EXPECT_NE(run_engine(calls()[0], 1, blank_separators(), comma_prof.c_str()), expected_output("skip_char_x"));
}

}  // namespace

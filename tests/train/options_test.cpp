// The trainer's command-line parser run more than once in one process, as
// the tests and the fuzz target run it: each call reads its own words only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fatal.h"
#include "options.h"

namespace {

// train::parse on `words` (after the program's name); the words stay alive
// in `store` after the call, as the caller's argv would.
train::Options parse_words(std::vector<std::string> words, std::vector<std::vector<std::string>>& store, bool& help) {
  words.insert(words.begin(), "respred-train");
  store.push_back(std::move(words));
  std::vector<char*> argv;
  for (std::string& w : store.back()) argv.push_back(w.data());
  argv.push_back(nullptr);
  help = false;
  return train::parse(static_cast<int>(argv.size()) - 1, argv.data(), help);
}

TEST(TrainOptions, ParseStartsAfreshAfterAnEarlierCallStoppedInsideAWordOfOptions) {
  // Each earlier call ends on an error in the middle of a word of short
  // options; the next call must not take the rest of that word.
  const std::vector<std::vector<std::string>> stops = {{"-xq"}, {"-qxh"}, {"-a", "x", "-xk5"}};
  for (const std::vector<std::string>& stop : stops) {
    SCOPED_TRACE(stop.back());
    std::vector<std::vector<std::string>> store;
    bool help = false;
    EXPECT_THROW(parse_words(stop, store, help), ProcessExit);
    train::Options o;
    try {
      o = parse_words({"-a", "in.act", "-o", "out"}, store, help);
    } catch (const ProcessExit& e) {
      ADD_FAILURE() << "refused: " << e.message;
      continue;
    }
    EXPECT_FALSE(help);
    EXPECT_FALSE(o.quiet);
    EXPECT_EQ(o.networks, 1);
    EXPECT_EQ(o.act, "in.act");
    EXPECT_EQ(o.output, "out");
    EXPECT_EQ(o.command_line, "-a in.act -o out");
  }
}

}  // namespace

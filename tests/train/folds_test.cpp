// The trainer's fold split for level-2 data and its --hidden layers: a
// family's chains always share a fold, the folds are balanced by residues,
// validation chains stay out of every fold, and "60:30,40" gives network 1
// two hidden layers and network 2 one.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "data.h"
#include "fatal.h"
#include "options.h"

namespace {

train::Chain chain(const std::string& name, const std::string& family, std::size_t residues, bool valid = false) {
  train::Chain c;
  c.name = name;
  c.family = family;
  c.labels.assign(residues, 'C');
  c.valid = valid;
  return c;
}

TEST(TrainFolds, AFamilyNeverSpansTwoFoldsAndTheFoldsAreBalanced) {
  // Families of uneven sizes, their chains interleaved, one chain without a
  // family, two validation chains (one of a training family).
  const std::vector<train::Chain> chains = {
      chain("a1", "A", 300),       chain("b1", "B", 120), chain("a2", "A", 290), chain("c1", "C", 200),
      chain("v1", "V", 500, true), chain("b2", "B", 110), chain("d1", "D", 180), chain("e1", "", 150),
      chain("a3", "A", 10, true),  chain("f1", "F", 170), chain("c2", "C", 190), chain("g1", "G", 60)};
  for (int k : {2, 3, 4}) {
    SCOPED_TRACE(k);
    const std::vector<int> folds = train::assign_folds(chains, k);
    ASSERT_EQ(folds.size(), chains.size());
    std::map<std::string, std::set<int>> of_family;
    std::vector<std::size_t> load(static_cast<std::size_t>(k), 0);
    for (std::size_t i = 0; i < chains.size(); ++i) {
      if (chains[i].valid) {
        EXPECT_EQ(folds[i], -1) << chains[i].name;
        continue;
      }
      ASSERT_GE(folds[i], 0);
      ASSERT_LT(folds[i], k);
      of_family[chains[i].family.empty() ? chains[i].name : chains[i].family].insert(folds[i]);
      load[static_cast<std::size_t>(folds[i])] += chains[i].labels.size();
    }
    for (const auto& [family, set] : of_family) EXPECT_EQ(set.size(), 1u) << "family " << family;
    // Greedy by size: no fold exceeds another by more than the largest family.
    const auto [lo, hi] = std::minmax_element(load.begin(), load.end());
    EXPECT_GT(*lo, 0u);
    EXPECT_LE(*hi - *lo, 590u);
  }
  // Two folds: A (590) alone, then C (390) and B (230) to the lighter fold ...
  const std::vector<int> two = train::assign_folds(chains, 2);
  EXPECT_NE(two[0], two[3]);   // a1 (A) and c1 (C)
  EXPECT_EQ(two[0], two[2]);   // a1 and a2
  EXPECT_EQ(two[3], two[10]);  // c1 and c2
}

// train::parse on the words after the program's name.
train::Options parse_words(std::vector<std::string> words) {
  words.insert(words.begin(), "respred-train");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  bool help = false;
  return train::parse(static_cast<int>(argv.size()) - 1, argv.data(), help);
}

TEST(TrainOptions, HiddenTakesLayersPerNetworkAndFoldTakesIOfK) {
  using Layers = std::vector<std::vector<int>>;
  const struct {
    const char* text;
    Layers layers;
  } good[] = {{"50", {{50}}},
              {"40,50", {{40}, {50}}},
              {"60:30", {{60, 30}}},
              {"60:30,40,20:10:5", {{60, 30}, {40}, {20, 10, 5}}}};
  for (const auto& g : good) {
    SCOPED_TRACE(g.text);
    EXPECT_EQ(parse_words({"--hidden", g.text}).hidden, g.layers);
  }
  for (const char* bad : {"", "60:", ":30", "60,,30", "60:0", "6x"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parse_words({"--hidden", bad}), ProcessExit);
  }
  const train::Options o = parse_words({"--fold", "2/5"});
  EXPECT_EQ(o.fold, 2);
  EXPECT_EQ(o.folds, 5);
  for (const char* bad : {"2", "0/5", "6/5", "1/1", "a/b"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parse_words({"--fold", bad}), ProcessExit);
  }
}

}  // namespace

// Fuzz target: the command-line parser with the predictor's option table.
// The input is split at newlines into the words of a command line (the
// first word is the program name); pparse parses it as the predictor's main
// does, and clparse_mn once more on its own, silently.
#include <string>
#include <vector>

#include "driver.h"
#include "fuzz_common.h"
#include "sysutils.h"

namespace {

std::vector<std::string> words_of(std::string_view bytes) {
  std::vector<std::string> words;
  std::size_t i = 0;
  for (;;) {
    const std::size_t nl = bytes.find('\n', i);
    words.emplace_back(bytes.substr(i, nl == std::string_view::npos ? std::string_view::npos : nl - i));
    if (nl == std::string_view::npos) break;
    i = nl + 1;
  }
  return words;
}

bool is_positional(const std::string& w) { return w.empty() || w[0] != '-' || w.starts_with("--"); }

// After a successful parse: the program name, then positional words of the
// command line, in their order; the option values fit their fields.
void check_result(const std::vector<std::string>& words, int argc, const std::vector<std::string>& argv,
                  const CommandLine& o) {
  FUZZ_CHECK(argc >= 1 && static_cast<std::size_t>(argc) == argv.size());
  FUZZ_CHECK(argv[0] == words[0]);
  std::size_t from = 1;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    FUZZ_CHECK(is_positional(argv[i]));
    FUZZ_CHECK(argv[i].size() <= 1024);
    while (from < words.size() && words[from] != argv[i]) ++from;
    FUZZ_CHECK(from < words.size());
    ++from;
  }
  FUZZ_CHECK(o.proffile.size() <= 255 && o.actfile.size() <= 255);
  FUZZ_CHECK(o.synlist == 0 || o.synlist == 1);
  FUZZ_CHECK(o.verbose == 0 || o.verbose == 1);
  FUZZ_CHECK(o.printclass == 0 || o.printclass == 1);
  FUZZ_CHECK(o.showinp == 0 || o.showinp == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> words = words_of(fuzz::input(data, size));

  {
    CommandLine options;  // as at program start
    int argc = static_cast<int>(words.size());
    std::vector<std::string> argv = words;
    if (fuzz::run([&] { pparse(&argc, &argv, options.table.data(), 1, "synapslist/synapsfile"); })) {
      FUZZ_CHECK(argc >= 2);
      check_result(words, argc, argv, options);
    }
  }
  {
    CommandLine options;
    int argc = static_cast<int>(words.size());
    std::vector<std::string> argv = words;
    int ok = 0;
    if (fuzz::run([&] {
          param_init(options.table.data());
          ok = clparse_mn(&argc, &argv, options.table.data(), 0);
        }) &&
        ok == 1) {
      check_result(words, argc, argv, options);
    }
  }
  return 0;
}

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

// The options as at program start: nothing seen, the file names empty (their
// default text is empty, so param_init leaves them as they are).
void reset_options() {
  for (PARAM* p = param; p->name != nullptr; ++p) p->seen = 0;
  p_proffile.clear();
  p_actfile.clear();
}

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
void check_result(const std::vector<std::string>& words, int argc, const std::vector<std::string>& argv) {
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
  FUZZ_CHECK(p_proffile.size() <= 255 && p_actfile.size() <= 255);
  FUZZ_CHECK(p_synlist == 0 || p_synlist == 1);
  FUZZ_CHECK(p_verbose == 0 || p_verbose == 1);
  FUZZ_CHECK(p_printclass == 0 || p_printclass == 1);
  FUZZ_CHECK(p_showinp == 0 || p_showinp == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::silence_output();
  const std::vector<std::string> words = words_of(std::string_view(reinterpret_cast<const char*>(data), size));

  {
    reset_options();
    int argc = static_cast<int>(words.size());
    std::vector<std::string> argv = words;
    if (fuzz::run([&] { pparse(&argc, &argv, param, 1, "synapslist/synapsfile"); })) {
      FUZZ_CHECK(argc >= 2);
      check_result(words, argc, argv);
    }
  }
  {
    reset_options();
    int argc = static_cast<int>(words.size());
    std::vector<std::string> argv = words;
    int ok = 0;
    if (fuzz::run([&] {
          param_init(param);
          ok = clparse_mn(&argc, &argv, param, 0);
        }) &&
        ok == 1) {
      check_result(words, argc, argv);
    }
  }
  return 0;
}

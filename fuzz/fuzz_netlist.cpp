// Fuzz target: the network list reader's per-line logic. Every line of the
// input (newline included, as the reader reads it) goes through
// synaps_zel_list_entry; the lines are independent of each other.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_common.h"
#include "nnutils.h"
#include "strutils.h"
#include "sysutils.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // References in entry names that expand to something, to nothing, to a
  // name too long for a file-name field, or to another reference.
  setenv("FUZZ_A", "nets", 1);
  setenv("FUZZ_EMPTY", "", 1);
  setenv("FUZZ_LONG", std::string(200, 'L').c_str(), 1);
  setenv("FUZZ_DOLLAR", "$FUZZ_A", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::input(data, size);
  // The list reader sees a line as the C text before its first NUL.
  for (std::string line : fuzz::lines_of(bytes)) {
    line.resize(std::strlen(line.c_str()));
    std::string name = "unset";
    float weight = -12345.0f;
    bool entry = false;
    bool returned = fuzz::run([&] { entry = synaps_zel_list_entry(line, "fuzz.lst", name, weight); });
    if (!returned) continue;
    if (line.size() <= 1 || line[0] == '#') {
      FUZZ_CHECK(!entry);
      continue;
    }
    FUZZ_CHECK(entry);
    FUZZ_CHECK(!name.empty() && name.size() <= 255);
    for (char c : name) FUZZ_CHECK(!std::isspace(static_cast<unsigned char>(c)));
    FUZZ_CHECK(line.find(name) != std::string::npos);
    FUZZ_CHECK(xenvfile(name).size() <= 255);
  }
  return 0;
}

// Fuzz target: file-name expansion. The input is one file name (any bytes);
// xenvfile, envfile and expand_filename expand its "$" references.
#include <cstdlib>
#include <string>

#include "fuzz_common.h"
#include "sysutils.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("FUZZ_A", "alpha", 1);
  setenv("FUZZ_SLASH", "/data/x", 1);
  setenv("FUZZ_EMPTY", "", 1);
  setenv("FUZZ_DOLLAR", "$FUZZ_A", 1);
  setenv("FUZZ_NEWLINE", "a\nb", 1);
  setenv("FUZZ_LONG", std::string(300, 'L').c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name(fuzz::input(data, size));

  const std::string x = xenvfile(name);
  const std::size_t nl = name.find('\n');
  const std::string before_nl = name.substr(0, nl);
  // No reference: the name up to its first line end, unchanged.
  if (before_nl.find('$') == std::string::npos) FUZZ_CHECK(x == before_nl);
  // The text before the first reference is kept as it is.
  FUZZ_CHECK(x.starts_with(before_nl.substr(0, before_nl.find('$'))));

  const std::string e = envfile(name);
  if (name.empty() || name[0] != '$') FUZZ_CHECK(e == name);

  std::string expanded = name;
  if (fuzz::run([&] { expand_filename(expanded); })) {
    FUZZ_CHECK(expanded == x && expanded.size() <= 255);
  } else {
    FUZZ_CHECK(x.size() > 255);
  }
  return 0;
}

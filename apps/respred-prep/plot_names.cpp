#include "plot_names.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fatal.h"

namespace {

constexpr std::size_t kLongest = 200;

bool kept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

// A name Windows keeps for a device, whatever its case and extension:
// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9.
bool device_name(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  for (char& ch : stem) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

void append_hex(std::string& out, char c) {
  char hex[4];
  std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
  out += hex;
}

}  // namespace

std::string FileNamer::name(const std::string& chain, int ordinal) {
  // A file name never begins with '.' (hidden, or the folder itself) nor
  // '-' (an option to the programs it is given to). An empty name, which no
  // file name can be, gets one no other name gets.
  std::string out = chain.empty() ? "~empty" : "";
  const bool device = device_name(chain);
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const char c = chain[i];
    if (kept(c) && !(i == 0 && (c == '.' || c == '-' || device))) {
      out += c;
    } else {
      append_hex(out, c);
    }
  }
  if (out.size() > kLongest) {
    std::size_t cut = kLongest;
    // Not inside a %XX.
    if (out[cut - 1] == '%')
      cut -= 1;
    else if (out[cut - 2] == '%')
      cut -= 2;
    std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
    for (char c : chain) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ULL;
    }
    char tail[24];
    std::snprintf(tail, sizeof tail, "~h%016llx", static_cast<unsigned long long>(hash));
    out = out.substr(0, cut) + tail;
  }
  if (ordinal > 1) {
    out += '~';
    out += std::to_string(ordinal);
  }
  // Whatever the names, no file twice, even where the file system ignores
  // case: a name that meets one given before (in any case) gets ~~N.
  const auto folded = [](std::string s) {
    for (char& ch : s) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return s;
  };
  std::string unique = out;
  for (int n = 2; given_.count(folded(unique)) != 0; ++n) {
    unique = out;
    unique += "~~";
    unique += std::to_string(n);
  }
  given_.insert(folded(unique));
  return unique;
}

int width_option(const char* subcommand, const char* value) {
  char* end = nullptr;
  errno = 0;
  const long width = std::strtol(value, &end, 10);
  if (errno != 0 || end == value || *end != '\0' || width < 10 || width > 1000) {
    fatal_err(
        "Error. respred-prep %s: --width takes a number of residues from "
        "10 to 1000, not '%s'\n",
        subcommand, value);
  }
  return static_cast<int>(width);
}

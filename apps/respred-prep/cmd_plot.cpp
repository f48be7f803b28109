// respred-prep plot: one SVG picture per chain of a prediction.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "chain_reader.h"
#include "commands.h"
#include "fatal.h"
#include "picture.h"
#include "plot_names.h"
#include "prep_io.h"

namespace {

// The usage text for parse_options; it describes the file naming that FileNamer applies.
constexpr const char* kHelp =
    "Usage: respred-prep plot [OPTION]... PREDICTIONS -o DIR\n"
    "Draws each chain of a prediction of respred (run with -pc; with or without\n"
    "-sdev 1) as an SVG picture DIR/NAME.svg. PREDICTIONS may be plain, gzip or\n"
    "compress, or '-' for standard input.\n"
    "\n"
    "Each picture shows along the residue numbers one line per output mean in\n"
    "the colour of its class (the legend names them), the band mean +- sdev when\n"
    "the deviations are there, the letters, the predicted classes and, when some\n"
    "label is a class, the labels with the mismatches marked. Long chains wrap\n"
    "into rows. Means are drawn to 1/63.\n"
    "\n"
    "File names: the chain's name with every byte other than a letter, digit,\n"
    "'_', '-' or '.', and a leading '.' or '-', written as %XX (its hexadecimal\n"
    "code), so 'a/b' gives a%2Fb.svg; so is the first letter of a name that\n"
    "Windows keeps for a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any\n"
    "extension): %43ON.svg. An empty name gives ~empty.svg. The Nth chain of a\n"
    "name that returns after another gets ~N (a~2.svg); a name of more than 200\n"
    "bytes so written is cut and given ~h and a hash; a name that meets an\n"
    "earlier one but for case gets ~~N. No two chains share a file, and none is\n"
    "written outside DIR.\n"
    "\n"
    "  -o, --output=DIR       the folder of the pictures (made if missing)\n"
    "  -c, --classes=LETTERS  the classes, in the order of the outputs (in\n"
    "                         place of the '# Output alphabet' line)\n"
    "      --chain=NAME       draw only this chain (NAME or NAME [N]); repeatable\n"
    "  -w, --width=N          residues per row (default 100, 10 to 1000)\n"
    "  -h, --help             this text\n"
    "\n"
    "Each file appears only once complete. rsvg-convert turns a picture into PNG\n"
    "or PDF: rsvg-convert -f pdf -o chain.pdf DIR/chain.svg\n";

void make_folder(const std::string& dir) {
  if (mkdir(dir.c_str(), 0777) == 0) return;
  // errno is saved first because the stat call below could overwrite it.
  const int err = errno;
  struct stat st;
  // An existing directory is accepted. Anything else already at the path is reported as ENOTDIR
  // rather than EEXIST.
  if (err == EEXIST && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  fatal_err("Error. Cannot write to %s: %s\n", dir.c_str(), std::strerror(err == EEXIST ? ENOTDIR : err));
}

}  // namespace

int cmd_plot(int argc, char** argv) {
  static const option longopts[] = {
      {"output", required_argument, nullptr, 'o'}, {"classes", required_argument, nullptr, 'c'},
      {"chain", required_argument, nullptr, 'n'},  {"width", required_argument, nullptr, 'w'},
      {"help", no_argument, nullptr, 'h'},         {nullptr, 0, nullptr, 0}};
  std::string dir;
  std::string classes;
  // A set, so a repeated --chain NAME is kept only once.
  std::set<std::string> wanted;
  long width = 100;
  // --chain has no short form, so 'n' is absent from the short option string. getopt_long still
  // passes its val 'n' to the callback.
  const int first = parse_options(argc, argv, "o:c:w:h", longopts, kHelp, [&](int c, const char* arg) {
    switch (c) {
      case 'o': dir = arg; break;
      case 'c':
        classes = arg;
        check_classes(classes, "plot", "--classes");
        break;
      case 'n': wanted.insert(arg); break;
      case 'w': width = width_option("plot", arg); break;
    }
  });
  if (first < 0) return 0;
  if (dir.empty()) fatal_err("Error. respred-prep plot: -o DIR names the folder of the pictures\n");
  if (argc - first != 1) fatal_err("Error. respred-prep plot: one prediction file, not %d\n", argc - first);
  const std::string file = argv[first];

  ChainReader reader(file, classes, "plot");
  make_folder(dir);
  // Kept across the whole loop, so repeated names and names that differ only in case get distinct
  // files.
  FileNamer namer;
  // Records which --chain entries matched, for the check after the loop.
  std::set<std::string> drawn;
  Chain c;
  while (reader.next(c)) {
    const std::string title = c.title();
    if (!wanted.empty()) {
      // The bare name is tried before the "NAME [N]" title, and whichever matched is the entry
      // marked as drawn.
      if (wanted.count(c.name) != 0) {
        drawn.insert(c.name);
      } else if (wanted.count(title) != 0) {
        drawn.insert(title);
      } else {
        continue;
      }
    }
    const PictureStyle style{reader.classes(), reader.outputs(), reader.has_sdevs(), static_cast<int>(width)};
    // Each picture has its own OutputFile, committed before the next chain is read.
    OutputFile out(dir + "/" + namer.name(c.name, c.ordinal) + ".svg");
    const std::string svg = chain_svg(c, style);
    std::fwrite(svg.data(), 1, svg.size(), out.get());
    out.commit();
  }
  // Any --chain entry that matched nothing is fatal only after every matching picture has been
  // committed.
  for (const std::string& name : wanted) {
    if (drawn.count(name) == 0) fatal_err("Error. %s: no chain named %s\n", file.c_str(), name.c_str());
  }
  return 0;
}

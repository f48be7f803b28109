// respred-prep horiz: one compact record per chain of a prediction.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "commands.h"
#include "fatal.h"
#include "prediction_reader.h"
#include "prep_io.h"

namespace {

// The usage text for parse_options; its example shows the row layout that Block produces.
constexpr const char* kHelp =
    "Usage: respred-prep horiz [OPTION]... [PREDICTIONS]\n"
    "Shows each chain of a prediction of respred (plain, gzip or compress, or\n"
    "'-' or none for standard input) in compact form:\n"
    "\n"
    "  Name: 1adz_A\n"
    "\n"
    "                10        20\n"
    "  Conf: 99999988877656558999\n"
    "  Pred: CCCCCCCCCCCCCEECCCCC\n"
    "    AA: DYKDDDDKLKPDFCFLEEDP\n"
    "\n"
    "Conf is the winning (largest) mean m of each residue as a digit:\n"
    "floor(10 m), 0 below 0 and 9 from 0.9 up. Pred is the class letter of the\n"
    "line (-pc), or else the letter of the largest mean in the output alphabet.\n"
    "\n"
    "  -c, --classes=LETTERS  the classes, in the order of the outputs (in\n"
    "                         place of the '# Output alphabet' line)\n"
    "  -l, --labels           add a row 'True:' with the labels of the lines\n"
    "  -w, --width=N          residues per row (default 60)\n"
    "  -o, --output=FILE      write to FILE (only once it is complete)\n"
    "  -h, --help             this text\n";

// The confidence digit of a winning mean.
char confidence_digit(double m) {
  // The negated test sends zero, negative means and NaN to '0'.
  if (!(m > 0.0)) return '0';
  const double d = std::floor(10.0 * m);
  // For example, 0.87 gives floor(8.7) = 8, so '8'. Both 0.95 and 1.3 give '9', because any d from
  // 9 up is clamped.
  return d >= 9.0 ? '9' : static_cast<char>('0' + static_cast<int>(d));
}

// Rows of up to `width` residues of one chain, written as they fill: memory
// stays one row, whatever the chain's length.
class Block {
 public:
  Block(std::FILE* fp, std::size_t width, bool labels) : fp_(fp), width_(width), labels_(labels) {}

  // Resets done_, so the ruler numbering restarts at 1 for each chain. The previous chain must
  // already have been finished, or its unflushed residues would land under this name.
  void start(const std::string& name) {
    std::fprintf(fp_, "Name: %s\n", name.c_str());
    done_ = 0;
  }
  // The four rows grow in step and always have the same length. The width is checked to be at
  // least 10, so a row flushes as soon as it holds width_ residues.
  void add(char conf, char pred, char letter, char label) {
    conf_ += conf;
    pred_ += pred;
    aa_ += letter;
    true_ += label;
    if (conf_.size() == width_) flush();
  }
  // Writes what is left of the chain.
  void finish() {
    // Writes the partial last row, then a blank line that closes the chain. If the chain length is
    // a multiple of the width, flush does nothing and only the blank line is added.
    flush();
    std::fputc('\n', fp_);
  }

 private:
  void flush() {
    if (conf_.empty()) return;
    // A ruler with the number of every tenth residue ending above it.
    std::string ruler(conf_.size(), ' ');
    // Each multiple of 10 is written so that its last digit sits above its own residue. For
    // example, with done_ = 60, i = 9 is residue 70, and "70" fills columns 8 and 9.
    for (std::size_t i = 0; i < conf_.size(); ++i) {
      const std::size_t number = done_ + i + 1;
      if (number % 10 != 0) continue;
      const std::string text = std::to_string(number);
      // A number wider than the columns to its left is left out of the ruler.
      if (text.size() <= i + 1) ruler.replace(i + 1 - text.size(), text.size(), text);
    }
    while (!ruler.empty() && ruler.back() == ' ') ruler.pop_back();
    std::fputc('\n', fp_);
    // The six spaces match the width of the "Conf: " prefix, so the ruler lines up with the rows.
    if (!ruler.empty()) std::fprintf(fp_, "      %s\n", ruler.c_str());
    std::fprintf(fp_, "Conf: %s\nPred: %s\n  AA: %s\n", conf_.c_str(), pred_.c_str(), aa_.c_str());
    if (labels_) std::fprintf(fp_, "True: %s\n", true_.c_str());
    // done_ carries the count over, so the next row's ruler continues the chain's numbering.
    done_ += conf_.size();
    conf_.clear();
    pred_.clear();
    aa_.clear();
    true_.clear();
  }

  std::FILE* fp_;
  std::size_t width_;
  bool labels_;
  std::size_t done_ = 0;
  std::string conf_, pred_, aa_, true_;
};

}  // namespace

int cmd_horiz(int argc, char** argv) {
  static const option longopts[] = {
      {"classes", required_argument, nullptr, 'c'}, {"labels", no_argument, nullptr, 'l'},
      {"width", required_argument, nullptr, 'w'},   {"output", required_argument, nullptr, 'o'},
      {"help", no_argument, nullptr, 'h'},          {nullptr, 0, nullptr, 0}};
  std::string classes;
  bool labels = false;
  long width = 60;
  std::string output;
  const int first = parse_options(argc, argv, "c:lw:o:h", longopts, kHelp, [&](int c, const char* arg) {
    switch (c) {
      case 'c':
        classes = arg;
        if (classes.empty()) fatal_err("Error. respred-prep horiz: --classes gives no classes\n");
        break;
      case 'l': labels = true; break;
      case 'w': {
        char* end = nullptr;
        errno = 0;
        width = std::strtol(arg, &end, 10);
        // These checks reject overflow (errno), an empty argument (end == arg), trailing
        // characters (*end), and any value outside 10 to 100000.
        if (errno != 0 || end == arg || *end != '\0' || width < 10 || width > 100000) {
          fatal_err("Error. respred-prep horiz: --width takes a number of residues from 10 to 100000, not '%s'\n", arg);
        }
        break;
      }
      case 'o': output = arg; break;
    }
  });
  if (first < 0) return 0;
  // Only zero or one operand is allowed; with none, "-" is read.
  if (argc - first > 1) fatal_err("Error. respred-prep horiz: one prediction file at most, not %d\n", argc - first);
  const std::string file = argc - first == 1 ? argv[first] : "-";
  refuse_output_among_inputs(output, {file});

  PredictionReader reader(file);
  OutputFile out(output);
  Block block(out.get(), static_cast<std::size_t>(width), labels);
  // Records whether a chain has been started. This keeps finish from running before the first
  // start, and it detects input without any prediction lines.
  bool open = false;
  Prediction p;
  while (reader.next(p)) {
    char predicted = p.predicted;
    // One index serves both purposes: it picks the fallback class letter and the mean turned into
    // the confidence digit.
    const auto w = static_cast<std::size_t>(winning_output(p.means));
    // A predicted value of 0 means the line carried no class letter. The letter is then taken from
    // --classes if given, else from the reader's alphabet.
    if (predicted == 0) {
      const std::string& letters = classes.empty() ? reader.alphabet() : classes;
      if (w >= letters.size()) {
        reader.input().fail("no class letter, and no class for output %zu in the alphabet '%s' (--classes names them)",
                            w + 1, letters.c_str());
      }
      predicted = letters[w];
    }
    // The previous chain's rows must be finished before the next name is printed.
    if (p.new_chain) {
      if (open) block.finish();
      block.start(p.name);
      open = true;
    }
    block.add(confidence_digit(p.means[w]), predicted, p.letter, p.label);
  }
  // As plot and report: a prediction without a chain is an error.
  if (!open) fatal_err("Error. %s: no prediction lines\n", file.c_str());
  // The last chain is never followed by a new_chain line, so it is finished here.
  block.finish();
  out.commit();
  return 0;
}

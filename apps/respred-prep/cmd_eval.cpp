// respred-prep eval: accuracy of a prediction against the labels it carries.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "accuracy.h"
#include "commands.h"
#include "fatal.h"
#include "prediction_reader.h"
#include "prep_io.h"

namespace {

constexpr const char* kHelp =
    "Usage: respred-prep eval [OPTION]... [PREDICTIONS]\n"
    "Measures a prediction of respred (run with -pc; with or without -sdev 1)\n"
    "against the labels in its first column. PREDICTIONS may be plain, gzip or\n"
    "compress, or '-' (or none) for standard input.\n"
    "\n"
    "The classes and their order come from the '# Output alphabet' line.\n"
    "Residues whose label is not a class are counted and left out. A line\n"
    "without the class letter is given the class of its largest mean.\n"
    "\n"
    "  -c, --classes=LETTERS  the classes, in the order of the outputs (in\n"
    "                         place of the '# Output alphabet' line)\n"
    "  -t, --tsv              print key<TAB>value lines, for scripts\n"
    "  -o, --output=FILE      write to FILE (only once it is complete)\n"
    "  -h, --help             this text\n"
    "\n"
    "Prints, per chain, its labelled residues, those predicted right, the\n"
    "share and its SOV (overall and per class); then the residues counted and\n"
    "left out, Q3 (Qk for k classes), SOV pooled over the chains and as the\n"
    "mean over chains, per class the precision, recall, Matthews correlation\n"
    "(MCC) and SOV (pooled and mean), and the confusion matrix (rows: true\n"
    "class, columns: predicted class). A share without residues to count is\n"
    "'-'; an MCC with an empty margin is 0.\n"
    "\n"
    "SOV is the segment overlap score SOV'99 (Zemla et al., Proteins 34:220,\n"
    "1999), a share from 0 to 1 like Q3: per class, every pair of an observed\n"
    "and a predicted segment that overlap scores (minov + delta) / maxov times\n"
    "the observed length, where delta = min(maxov - minov, minov, len1 / 2,\n"
    "len2 / 2); the sum is divided by N, the observed lengths once per pair and\n"
    "once for an observed segment no predicted one overlaps. Residues whose\n"
    "label is not a class are left out before the segments are formed. The\n"
    "mean over chains leaves out chains with nothing to count in the figure.\n";

// Ends the process unless `classes` can serve: letters, each once.
void check_classes(const std::string& classes, const char* where) {
  // Only emptiness and repeated letters are checked here.
  if (classes.empty()) fatal_err("Error. respred-prep eval: %s gives no classes\n", where);
  for (std::size_t i = 0; i < classes.size(); ++i) {
    // find returns the first index, so a repeated letter shows up at its second position.
    if (classes.find(classes[i]) != i) {
      fatal_err("Error. respred-prep eval: the class %c appears twice in %s (%s)\n", classes[i], where,
                classes.c_str());
    }
  }
}

// One chain's running figures. labels and predicted grow residue by residue and are emptied once
// the chain's overlap has been computed from them.
struct ChainTally {
  std::string name;
  std::int64_t labelled = 0;
  std::int64_t correct = 0;
  std::string labels;  // of every residue, until the chain ends
  std::string predicted;
  // Holds zero classes until chain_ended replaces it with the chain's real overlap.
  SegmentOverlap overlap{0};  // once it has ended
};

// Writes a line per chain and then the summary, either as an aligned table or as key<TAB>value
// lines. Every chain call must come before summary, because summary's blank separator depends on
// whether a table header was written.
class Report {
 public:
  Report(std::FILE* fp, bool tsv) : fp_(fp), tsv_(tsv) {}

  void chain(const ChainTally& c, const std::string& classes) {
    // A chain without labelled residues shows "-" as its share.
    const double share = c.labelled == 0 ? std::nan("")
                                         : static_cast<double>(c.correct) / static_cast<double>(c.labelled);
    // The class count comes from the chain's overlap, which chain_overlap built with one slot per
    // class letter.
    const int k = c.overlap.classes();
    if (tsv_) {
      std::fprintf(fp_, "chain.%s.labelled\t%lld\nchain.%s.correct\t%lld\nchain.%s.accuracy\t%s\n", c.name.c_str(),
                   static_cast<long long>(c.labelled), c.name.c_str(), static_cast<long long>(c.correct),
                   c.name.c_str(), figure(share).c_str());
      std::fprintf(fp_, "chain.%s.sov\t%s\n", c.name.c_str(), figure(c.overlap.score()).c_str());
      for (int i = 0; i < k; ++i) {
        std::fprintf(fp_, "chain.%s.sov.%c\t%s\n", c.name.c_str(), classes[static_cast<std::size_t>(i)],
                     figure(c.overlap.score(i)).c_str());
      }
      return;
    }
    // The table heading goes out with the first chain row, so a run that writes no chain row has
    // no heading.
    if (!header_done_) {
      std::fprintf(fp_, "%-16s %9s %9s %9s %9s", "chain", "labelled", "correct", "accuracy", "SOV");
      for (int i = 0; i < k; ++i) {
        std::fprintf(fp_, " %9s", ("SOV " + classes.substr(static_cast<std::size_t>(i), 1)).c_str());
      }
      std::fputc('\n', fp_);
      header_done_ = true;
    }
    std::fprintf(fp_, "%-16s %9lld %9lld %9s %9s", c.name.c_str(), static_cast<long long>(c.labelled),
                 static_cast<long long>(c.correct), figure(share).c_str(), figure(c.overlap.score()).c_str());
    for (int i = 0; i < k; ++i) std::fprintf(fp_, " %9s", figure(c.overlap.score(i)).c_str());
    std::fputc('\n', fp_);
  }

  // Residue shares come from the confusion matrix; SOV comes both pooled and as the mean over
  // chains.
  void summary(const Confusion& m, const OverlapSummary& sov, const std::string& classes, std::int64_t residues,
               std::int64_t left_out) {
    const int k = m.classes();
    const SegmentOverlap& pooled = sov.pooled();
    if (tsv_) {
      // The Q key carries k, so three classes give Q3; the other keys carry the class letter, e.g.
      // precision.H.
      std::fprintf(fp_, "residues\t%lld\nlabelled\t%lld\nleft_out\t%lld\nQ%d\t%s\n", static_cast<long long>(residues),
                   static_cast<long long>(m.total()), static_cast<long long>(left_out), k,
                   figure(m.accuracy()).c_str());
      std::fprintf(fp_, "SOV\t%s\nSOV_mean\t%s\n", figure(pooled.score()).c_str(), figure(sov.mean()).c_str());
      for (int c = 0; c < k; ++c) {
        const char l = classes[static_cast<std::size_t>(c)];
        std::fprintf(fp_, "precision.%c\t%s\nrecall.%c\t%s\nmcc.%c\t%s\n", l, figure(m.precision(c)).c_str(), l,
                     figure(m.recall(c)).c_str(), l, figure(m.mcc(c)).c_str());
        std::fprintf(fp_, "sov.%c\t%s\nsov_mean.%c\t%s\n", l, figure(pooled.score(c)).c_str(), l,
                     figure(sov.mean(c)).c_str());
      }
      for (int t = 0; t < k; ++t) {
        for (int p = 0; p < k; ++p) {
          std::fprintf(fp_, "confusion.%c.%c\t%lld\n", classes[static_cast<std::size_t>(t)],
                       classes[static_cast<std::size_t>(p)], static_cast<long long>(m.count(t, p)));
        }
      }
      return;
    }
    // In the table form, a blank line separates the summary from the chain rows, if any were
    // written.
    if (header_done_) std::fputc('\n', fp_);
    std::fprintf(fp_, "residues %lld, labelled %lld, left out %lld\n", static_cast<long long>(residues),
                 static_cast<long long>(m.total()), static_cast<long long>(left_out));
    std::fprintf(fp_, "Q%d %s\n", k, figure(m.accuracy()).c_str());
    std::fprintf(fp_, "SOV %s pooled over the chains, %s mean over chains\n\n", figure(pooled.score()).c_str(),
                 figure(sov.mean()).c_str());
    std::fprintf(fp_, "%-5s %9s %9s %9s %9s %9s\n", "class", "precision", "recall", "MCC", "SOV", "SOV mean");
    for (int c = 0; c < k; ++c) {
      std::fprintf(fp_, "%-5c %9s %9s %9s %9s %9s\n", classes[static_cast<std::size_t>(c)],
                   figure(m.precision(c)).c_str(), figure(m.recall(c)).c_str(), figure(m.mcc(c)).c_str(),
                   figure(pooled.score(c)).c_str(), figure(sov.mean(c)).c_str());
    }
    // The header of the confusion matrix, after a five-wide blank above the row letters.
    std::fprintf(fp_, "\nconfusion (rows: true class, columns: predicted class)\n%-5s", "");
    for (int p = 0; p < k; ++p) std::fprintf(fp_, " %9c", classes[static_cast<std::size_t>(p)]);
    std::fputc('\n', fp_);
    for (int t = 0; t < k; ++t) {
      std::fprintf(fp_, "%-5c", classes[static_cast<std::size_t>(t)]);
      for (int p = 0; p < k; ++p) std::fprintf(fp_, " %9lld", static_cast<long long>(m.count(t, p)));
      std::fputc('\n', fp_);
    }
  }

 private:
  std::FILE* fp_;
  bool tsv_;
  bool header_done_ = false;
};

}  // namespace

int cmd_eval(int argc, char** argv) {
  static const option longopts[] = {{"classes", required_argument, nullptr, 'c'},
                                    {"tsv", no_argument, nullptr, 't'},
                                    {"output", required_argument, nullptr, 'o'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {nullptr, 0, nullptr, 0}};
  std::string classes;
  // given records whether --classes fixed the classes; otherwise the alphabet line supplies them
  // and may not change.
  bool given = false;
  bool tsv = false;
  std::string output;
  const int first = parse_options(argc, argv, "c:to:h", longopts, kHelp, [&](int c, const char* arg) {
    switch (c) {
      case 'c':
        classes = arg;
        given = true;
        check_classes(classes, "--classes");
        break;
      case 't': tsv = true; break;
      case 'o': output = arg; break;
    }
  });
  // A negative index ends the command with status 0, before any input is read.
  if (first < 0) return 0;
  // At most one operand; with none, standard input ('-') is read.
  if (argc - first > 1) fatal_err("Error. respred-prep eval: one prediction file at most, not %d\n", argc - first);
  const std::string file = argc - first == 1 ? argv[first] : "-";
  refuse_output_among_inputs(output, {file});

  PredictionReader reader(file);
  OutputFile out(output);
  Report report(out.get(), tsv);
  // Both are created on the first prediction line, once the class count is known; they stay null
  // if the file holds no prediction.
  std::unique_ptr<Confusion> matrix;
  std::unique_ptr<OverlapSummary> overlap;
  std::int64_t residues = 0;
  std::int64_t left_out = 0;
  ChainTally chain;
  // The chains are written as they end, from the first labelled residue
  // on: those before it wait, so that a prediction without labels ends
  // without a table.
  std::vector<ChainTally> waiting;
  // Closes chain c: computes its SOV from the collected letters, adds that to the summary, frees
  // the letter strings and queues the tally. The queue is printed only once some residue in the
  // file has been labelled, so chains before that wait and are then printed together, in order.
  const auto chain_ended = [&](ChainTally& c) {
    c.overlap = chain_overlap(c.labels, c.predicted, classes);
    overlap->add_chain(c.overlap);
    c.labels = c.predicted = {};
    waiting.push_back(std::move(c));
    if (!matrix || matrix->total() == 0) return;
    for (const ChainTally& w : waiting) report.chain(w, classes);
    waiting.clear();
  };
  Prediction p;
  while (reader.next(p)) {
    const TextInput& in = reader.input();
    if (!given) {
      // The alphabet must precede the first prediction; here it is checked on every line.
      if (reader.alphabet().empty()) {
        in.fail("no '# Output alphabet' line before the first prediction (--classes names the classes)");
      }
      // The first line fixes the classes; later lines must repeat the same alphabet.
      if (!matrix) {
        classes = reader.alphabet();
        check_classes(classes, "the '# Output alphabet' line");
      } else if (reader.alphabet() != classes) {
        in.fail("the output alphabet changes from %s to %s", classes.c_str(), reader.alphabet().c_str());
      }
    }
    if (!matrix) {
      matrix = std::make_unique<Confusion>(static_cast<int>(classes.size()));
      overlap = std::make_unique<OverlapSummary>(static_cast<int>(classes.size()));
    }
    // The check on residues keeps the very first new_chain line from closing the empty default
    // tally.
    if (p.new_chain && residues > 0) chain_ended(chain);
    if (p.new_chain) {
      // Assigning a fresh tally also gives chain a defined value again after the move in
      // chain_ended.
      chain = ChainTally{};
      chain.name = p.name;
    }
    ++residues;

    char predicted = p.predicted;
    if (predicted == 0) {
      // Without a class letter, the largest mean decides: output w stands for classes[w], so there
      // must be at least w+1 classes.
      const auto w = static_cast<std::size_t>(winning_output(p.means));
      if (w >= classes.size()) {
        in.fail("%zu means but only %zu classes (%s)", p.means.size(), classes.size(), classes.c_str());
      }
      predicted = classes[w];
    }
    // A letter given by the line itself must also be one of the classes.
    const std::size_t pc = classes.find(predicted);
    if (pc == std::string::npos)
      in.fail("the predicted class %c is not one of the classes %s", predicted, classes.c_str());
    // Appended even when the label is no class; chain_overlap drops those residues itself before
    // forming segments.
    chain.labels += p.label;
    chain.predicted += predicted;
    const std::size_t tc = classes.find(p.label);
    // A left-out residue counts among the residues, but not in the matrix or the chain's figures.
    if (tc == std::string::npos) {
      ++left_out;
      continue;
    }
    // Rows are true classes and columns predicted ones, as the report prints them.
    matrix->add(static_cast<int>(tc), static_cast<int>(pc));
    ++chain.labelled;
    if (tc == pc) ++chain.correct;
  }
  // Ends with an error when no residue was labelled; no chain row has been written then, because
  // the queue flushes only once total() is positive.
  if (!matrix || matrix->total() == 0) {
    fatal_err("Error. %s: no residue is labelled with one of the classes%s%s\n", file.c_str(),
              classes.empty() ? "" : " ", classes.c_str());
  }
  // The last chain has no following new_chain line, so it is closed here; with total() positive,
  // this also prints every queued chain.
  chain_ended(chain);
  report.summary(*matrix, *overlap, classes, residues, left_out);
  // The output appears only now, after the summary is complete.
  out.commit();
  return 0;
}

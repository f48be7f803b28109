// respred-prep report: one self-contained HTML page on a prediction.
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accuracy.h"
#include "chain_reader.h"
#include "commands.h"
#include "fatal.h"
#include "plot_names.h"
#include "prep_io.h"
#include "sha256.h"
#include "web_assets.h"
#include "web_text.h"

namespace {

// Builds a single HTML report page from a respred prediction file by filling the @@NAME@@ markers
// of a built-in template in order: the content security policy, the title, the style, the chain
// index and summary JSON, the script and finally the per-chain data. One pass over the ChainReader
// does two things. It streams each chain's compact data line into a temporary file, and it builds
// the index rows, the per-chain segment overlap and the histogram of chain accuracies. After the
// pass, the reader's totals give the summary and accuracy JSON. The temporary data is copied in
// after the script, and the output is committed only at the end.
constexpr const char* kHelp =
    "Usage: respred-prep report [OPTION]... [PREDICTIONS] -o FILE\n"
    "Writes one self-contained HTML page (no network access, nothing beside\n"
    "it) on a prediction of respred (run with -pc; with or without -sdev 1).\n"
    "PREDICTIONS may be plain, gzip or compress, or '-' (or none) for standard\n"
    "input.\n"
    "\n"
    "The page shows the input's name, chains, residues and class counts, the\n"
    "date and the predictor's option lines; when labels are classes, Qk, the\n"
    "segment overlap score SOV (pooled and the mean over chains) and per class\n"
    "the precision, recall, Matthews correlation and SOV (as respred-prep\n"
    "eval), the confusion matrix, a histogram of the chains'\n"
    "accuracy and the accuracy of the residues against their winning mean in\n"
    "ten bins; and a table of the chains that sorts by any column and filters\n"
    "by name. Opening a chain draws its picture (as respred-prep plot) and its\n"
    "sequence in blocks of ten with the predicted classes beneath. A chain\n"
    "name that returns after another is a chain of its own, shown as NAME [N].\n"
    "\n"
    "  -o, --output=FILE      write to FILE (only once it is complete); without\n"
    "                         it standard output, which may not be a terminal\n"
    "  -c, --classes=LETTERS  the classes, in the order of the outputs (in\n"
    "                         place of the '# Output alphabet' line)\n"
    "  -w, --width=N          residues per row of the pictures (default 100)\n"
    "  -h, --help             this text\n"
    "\n"
    "The date is the time of the run, or SOURCE_DATE_EPOCH when it is set.\n";

// A 64-character alphabet that encodes both run lengths (values 0 to 63) and levels, one character
// per value.
constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string num(std::int64_t v) { return std::to_string(v); }

// Example: share(1, 3) gives "33.3%". A zero whole gives "-" instead of dividing by zero.
std::string share(std::int64_t part, std::int64_t whole) {
  if (whole == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

// A run length as base-32 digits of the digit alphabet, the high ones first,
// all but the last with 32 added.
void append_length(std::string& out, std::size_t n) {
  // Example: n = 40 gives the digits 1 and 8. The 1 is written as kDigits[33] = 'h' and the 8 as
  // kDigits[8] = 'I', so the result is "hI". A lower-case or digit character therefore means more
  // digits follow, and n = 5 is the single character 'F'.
  char digits[16];
  int count = 0;
  do {
    digits[count++] = static_cast<char>(n % 32);
    n /= 32;
  } while (n > 0);
  for (int i = count - 1; i >= 0; --i) out += kDigits[static_cast<std::size_t>(digits[i] + (i > 0 ? 32 : 0))];
}

// A track of letters as two JSON strings: the letter of each run, and the
// runs' lengths.
void append_runs(std::string& out, const std::string& track) {
  std::string letters;
  std::string lengths;
  // Example: "HHHEC" gives the letters "HEC" and the lengths 3, 1, 1, written as "DBB". An empty
  // track gives two empty strings.
  for (std::size_t i = 0; i < track.size();) {
    std::size_t j = i + 1;
    while (j < track.size() && track[j] == track[i]) ++j;
    letters += track[i];
    append_length(lengths, j - i);
    i = j;
  }
  append_json_chars(out, letters);
  out += ",\"" + lengths + "\"";
}

// Each level is used directly as an index into kDigits, so every level must be below 64.
void append_levels(std::string& out, const std::vector<unsigned char>& levels) {
  out += '"';
  for (unsigned char l : levels) out += kDigits[l];
  out += '"';
}

// One line of the chain-data block: the chain's letters, the runs of its
// predicted classes and of its labels, and its levels.
std::string data_line(const Chain& c) {
  // The result is a seven-element JSON array: the letters, the predicted run letters and lengths,
  // the label run letters and lengths, the means and the sdevs.
  std::string line = "[";
  append_json_chars(line, c.letters);
  line += ',';
  append_runs(line, c.predicted);
  line += ',';
  append_runs(line, c.labels);
  line += ',';
  append_levels(line, c.means);
  line += ',';
  append_levels(line, c.sdevs);
  line += "]\n";
  return line;
}

// The page template cut at its @@NAME@@ markers.
class Template {
 public:
  // Only a view is kept, so the template text must outlive the object. Each marker is searched for
  // after the previous one, so calls must name the markers in page order.
  explicit Template(std::string_view text) : text_(text) {}
  // Writes the template up to `marker` (from where the last call ended).
  void write_to(std::FILE* fp, std::string_view marker) {
    const std::string key = "@@" + std::string(marker) + "@@";
    // A marker that appears only earlier in the page, or not at all, is a fatal error.
    const std::size_t at = text_.find(key, done_);
    if (at == std::string_view::npos) fatal_err("Error. respred-prep report: the page has no %s\n", key.c_str());
    std::fwrite(text_.data() + done_, 1, at - done_, fp);
    done_ = at + key.size();
  }
  // Writes everything after the last marker that was found.
  void write_rest(std::FILE* fp) { std::fwrite(text_.data() + done_, 1, text_.size() - done_, fp); }

 private:
  std::string_view text_;
  std::size_t done_ = 0;
};

std::string date_text() {
  std::time_t now = std::time(nullptr);
  // An unset, empty, non-numeric or negative SOURCE_DATE_EPOCH is ignored, leaving the current
  // time.
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(epoch, &end, 10);
    if (errno == 0 && *end == '\0' && v >= 0) now = static_cast<std::time_t>(v);
  }
  std::tm tm{};
  // The date is always formatted in UTC, so the same epoch gives the same text on every machine.
  gmtime_r(&now, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &tm);
  return text;
}

// Appends `items` as a JSON array, each item written by `item`.
template <class Items, class Item>
void append_array(std::string& out, const Items& items, Item item) {
  // Items are separated by commas, and an empty range gives "[]".
  out += '[';
  bool first = true;
  for (const auto& v : items) {
    if (!first) out += ',';
    first = false;
    item(out, v);
  }
  out += ']';
}

// 0, 1, ..., n-1.
std::vector<int> indices(int n) {
  std::vector<int> v(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int>(i);
  return v;
}

void append_count(std::string& out, std::int64_t v) { out += num(v); }

void append_figure(std::string& out, double v) { append_json_string(out, figure(v)); }

// Each class's count with its share of `whole`: [[count,"12.3%"],...].
void append_counts(std::string& out, const std::vector<std::int64_t>& counts, std::int64_t whole) {
  // Example: counts {2, 6} with whole 8 give [[2,"25.0%"],[6,"75.0%"]].
  append_array(out, counts, [whole](std::string& o, std::int64_t n) {
    put(o, "[", num(n), ",");
    append_json_string(o, share(n, whole));
    o += ']';
  });
}

// The summary's data: the input's name as shown, the date, the counts and
// the predictor's command and option lines among its header lines.
void append_summary(std::string& out, const ChainReader& r, const std::string& shown) {
  out += "\"summary\":{\"input\":";
  append_json_string(out, shown);
  out += ",\"written\":";
  append_json_string(out, date_text());
  put(out, ",\"chains\":", num(r.chains()), ",\"residues\":", num(r.residues()), ",\"predicted\":");
  // Predicted counts are shared against all residues, while label counts are shared against their
  // own total, which counts only the labelled residues.
  append_counts(out, r.predicted_counts(), r.residues());
  std::int64_t labels = 0;
  for (std::int64_t n : r.label_counts()) labels += n;
  out += ",\"labels\":";
  append_counts(out, r.label_counts(), labels);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < r.header().size(); ++i) {
    const std::string& l = r.header()[i];
    // Only the first header line, lines starting with "# -" or "#\t", and the "# Command line"
    // line are kept, each passed through clean_text.
    if (i == 0 || l.starts_with("# -") || l.starts_with("#\t") || l.starts_with("# Command line")) {
      lines.push_back(clean_text(l));
    }
  }
  put(out, ",\"leftOut\":", num(r.left_out()), ",\"header\":");
  append_array(out, lines, append_json_string);
  out += '}';
}

// The accuracy figures as eval prints them (text, "-" for none), the
// confusion matrix, the chains per tenth of accuracy and the reliability
// bins ([residues, right, share right]); null without labels that are
// classes.
void append_accuracy(std::string& out, const ChainReader& r, const std::vector<std::int64_t>& chain_bins,
                     const OverlapSummary& sov) {
  const Confusion& m = r.confusion();
  out += "\"accuracy\":";
  // No labelled residue with a class label means the page gets null here, and the whole accuracy
  // section is left out.
  if (m.total() == 0) {
    out += "null";
    return;
  }
  const std::vector<int> classes = indices(m.classes());
  out += "{\"q\":";
  append_figure(out, m.accuracy());
  put(out, ",\"residues\":", num(m.total()), ",\"sov\":");
  append_figure(out, sov.pooled().score());
  out += ",\"sovMean\":";
  append_figure(out, sov.mean());
  out += ",\"perClass\":";
  append_array(out, classes, [&](std::string& o, int c) {
    // The per-class order is precision, recall, Matthews correlation, pooled SOV and mean SOV over
    // chains.
    const double figures[] = {m.precision(c), m.recall(c), m.mcc(c), sov.pooled().score(c), sov.mean(c)};
    append_array(o, figures, append_figure);
  });
  out += ",\"confusion\":";
  // Rows are the true classes t and columns the predicted classes p.
  append_array(out, classes, [&](std::string& o, int t) {
    append_array(o, classes, [&](std::string& row, int p) { append_count(row, m.count(t, p)); });
  });
  out += ",\"chainBins\":";
  append_array(out, chain_bins, append_count);
  out += ",\"reliability\":";
  const Reliability& rel = r.reliability();
  // Each reliability bin gives its residue count, the number right and the share right.
  append_array(out, indices(Reliability::kBins), [&](std::string& o, int b) {
    put(o, "[", num(rel.count(b)), ",", num(rel.correct(b)), ",");
    append_figure(o, rel.accuracy(b));
    o += ']';
  });
  out += '}';
}

}  // namespace

int cmd_report(int argc, char** argv) {
  static const option longopts[] = {{"output", required_argument, nullptr, 'o'},
                                    {"classes", required_argument, nullptr, 'c'},
                                    {"width", required_argument, nullptr, 'w'},
                                    {"help", no_argument, nullptr, 'h'},
                                    {nullptr, 0, nullptr, 0}};
  std::string output;
  std::string classes;
  int width = 100;
  const int first = parse_options(argc, argv, "o:c:w:h", longopts, kHelp, [&](int c, const char* arg) {
    switch (c) {
      case 'o': output = arg; break;
      case 'c':
        classes = arg;
        check_classes(classes, "report", "--classes");
        break;
      case 'w': width = width_option("report", arg); break;
    }
  });
  if (first < 0) return 0;
  // At most one file may be given, and no file means standard input.
  if (argc - first > 1) fatal_err("Error. respred-prep report: one prediction file at most, not %d\n", argc - first);
  const std::string file = argc - first == 1 ? argv[first] : "-";
  refuse_output_among_inputs(output, {file});

  // The check applies only when no -o is given and standard output is a terminal.
  if (output.empty() && isatty(STDOUT_FILENO) == 1) {
    fatal_err(
        "Error. respred-prep report writes an HTML page, not text for a terminal: give -o FILE.html (or "
        "send standard output to a file)\n");
  }
  ChainReader reader(file, classes, "report");
  OutputFile out(output);
  std::FILE* fp = out.get();
  Template page(kReportHtml);
  page.write_to(fp, "CSP");
  // Everything is denied except the inline script and style matched by their SHA-256 hashes and
  // data: images, so any change to kReportJs or kReportCss changes this header too.
  const std::string csp = "default-src 'none'; script-src '" + csp_hash(kReportJs) + "'; style-src '" +
                          csp_hash(kReportCss) + "'; img-src data:; base-uri 'none'; form-action 'none'";
  std::fputs(csp.c_str(), fp);
  page.write_to(fp, "TITLE");
  const std::string shown = clean_text(file == "-" ? "standard input" : file);
  // The shown name is escaped because it is placed inside the HTML title element.
  std::fputs(("Prediction report: " + xml_escape(shown)).c_str(), fp);
  page.write_to(fp, "STYLE");
  std::fwrite(kReportCss.data(), 1, kReportCss.size(), fp);

  // The chains' data stream into a temporary file, to follow the page's
  // script: the table is usable before the browser has read them. The index
  // keeps a few numbers of each chain.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> data(std::tmpfile(), &std::fclose);
  if (!data) fatal_err("Error. Cannot write a temporary file: %s\n", std::strerror(errno));
  std::string index;
  std::vector<std::int64_t> chain_bins(10, 0);
  std::optional<OverlapSummary> overlap;  // once the classes are known; next() ends the process without a chain
  Chain c;
  while (reader.next(c)) {
    // The overlap summary needs the class count, and the reader knows it only once the first chain
    // has been read.
    if (!overlap) overlap.emplace(static_cast<int>(reader.classes().size()));
    const SegmentOverlap chain_sov = chain_overlap(c.labels, c.predicted, reader.classes());
    overlap->add_chain(chain_sov);
    const std::string line = data_line(c);
    std::fwrite(line.data(), 1, line.size(), data.get());
    // Each index row holds the name, the ordinal, the length, the labelled and correct residue
    // counts, one predicted count per class, and the chain's SOV.
    index += index.empty() ? "[" : ",[";
    append_json_string(index, clean_text(c.name));
    put(index, ",", num(c.ordinal), ",", num(static_cast<std::int64_t>(c.size())), ",", num(c.labelled), ",",
        num(c.correct));
    std::vector<std::int64_t> counts(reader.classes().size(), 0);
    for (char p : c.predicted) ++counts[reader.classes().find(p)];
    for (std::int64_t n : counts) put(index, ",", num(n));
    // A chain whose SOV cannot be computed (NaN) gets a JSON null, since NaN is not valid JSON.
    put(index, ",", std::isnan(chain_sov.score()) ? "null" : figure(chain_sov.score()), "]");
    // Only chains with labelled residues go into the accuracy histogram, so the division never has
    // a zero denominator.
    if (c.labelled > 0) {
      ++chain_bins[static_cast<std::size_t>(
          Reliability::bin(static_cast<double>(c.correct) / static_cast<double>(c.labelled)))];
    }
  }
  page.write_to(fp, "INDEX");
  std::string head = "{\"classes\":[";
  for (std::size_t k = 0; k < reader.classes().size(); ++k) {
    if (k > 0) head += ',';
    append_json_chars(head, reader.classes().substr(k, 1));
  }
  // The "labelled" flag follows the same rule as append_accuracy's null, so the script and the
  // accuracy data agree.
  put(head, "],\"outputs\":", num(reader.outputs()), ",\"sdevs\":", (reader.has_sdevs() ? "true" : "false"),
      ",\"width\":", num(width), ",\"labelled\":", (reader.confusion().total() > 0 ? "true" : "false"),
      ",\"chains\":[");
  std::fputs(head.c_str(), fp);
  std::fwrite(index.data(), 1, index.size(), fp);
  std::string tail = "],";
  append_summary(tail, reader, shown);
  tail += ',';
  // Dereferencing overlap relies on the loop having run at least once.
  append_accuracy(tail, reader, chain_bins, *overlap);
  tail += '}';
  std::fputs(tail.c_str(), fp);
  page.write_to(fp, "SCRIPT");
  std::fwrite(kReportJs.data(), 1, kReportJs.size(), fp);
  page.write_to(fp, "DATA");
  // The temporary file is flushed and checked for write errors before it is rewound to be read
  // back.
  if (std::fflush(data.get()) != 0 || std::ferror(data.get()) || std::fseek(data.get(), 0, SEEK_SET) != 0) {
    fatal_err("Error. Cannot write a temporary file: %s\n", std::strerror(errno));
  }
  std::vector<char> buffer(1 << 20);
  // The chain data is copied in 1 MiB blocks, so its size never has to fit in memory.
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), data.get())) > 0;) {
    std::fwrite(buffer.data(), 1, n, fp);
  }
  if (std::ferror(data.get())) fatal_err("Error. Cannot read a temporary file: %s\n", std::strerror(errno));
  page.write_rest(fp);
  // The page reaches its destination only after the template's tail has been written.
  out.commit();
  return 0;
}

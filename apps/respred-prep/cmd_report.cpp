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
#include "picture.h"
#include "plot_names.h"
#include "prep_io.h"
#include "sha256.h"
#include "web_assets.h"
#include "web_text.h"

namespace {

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

constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string num(std::int64_t v) { return std::to_string(v); }

std::string share(std::int64_t part, std::int64_t whole) {
  if (whole == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

// A run length as base-32 digits of the digit alphabet, the high ones first,
// all but the last with 32 added.
void append_length(std::string& out, std::size_t n) {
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

void append_levels(std::string& out, const std::vector<unsigned char>& levels) {
  out += '"';
  for (unsigned char l : levels) out += kDigits[l];
  out += '"';
}

// One line of the chain-data block: the chain's letters, the runs of its
// predicted classes and of its labels, and its levels.
std::string data_line(const Chain& c) {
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
  explicit Template(std::string_view text) : text_(text) {}
  // Writes the template up to `marker` (from where the last call ended).
  void write_to(std::FILE* fp, std::string_view marker) {
    const std::string key = "@@" + std::string(marker) + "@@";
    const std::size_t at = text_.find(key, done_);
    if (at == std::string_view::npos) fatal_err("Error. respred-prep report: the page has no %s\n", key.c_str());
    std::fwrite(text_.data() + done_, 1, at - done_, fp);
    done_ = at + key.size();
  }
  void write_rest(std::FILE* fp) { std::fwrite(text_.data() + done_, 1, text_.size() - done_, fp); }

 private:
  std::string_view text_;
  std::size_t done_ = 0;
};

std::string date_text() {
  std::time_t now = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(epoch, &end, 10);
    if (errno == 0 && *end == '\0' && v >= 0) now = static_cast<std::time_t>(v);
  }
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &tm);
  return text;
}

// The predictor's command and option lines among its header lines.
std::string option_lines(const std::vector<std::string>& header) {
  std::string out;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const std::string& l = header[i];
    if (i == 0 || l.starts_with("# -") || l.starts_with("#\t") || l.starts_with("# Command line")) {
      append_xml_escaped(out, clean_text(l));
      out += '\n';
    }
  }
  return out;
}

std::string class_name(const std::string& classes, std::size_t k) {
  return xml_escape(clean_char(static_cast<unsigned char>(classes[k])));
}

// A bar chart of the chains' accuracy in ten bins.
std::string histogram_svg(const std::vector<std::int64_t>& bins) {
  std::int64_t most = 1;
  for (std::int64_t b : bins) most = std::max(most, b);
  std::string o =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"histogram\" width=\"410\" height=\"220\" viewBox=\"0 0 410 "
      "220\" font-family=\"sans-serif\" font-size=\"11\"><line x1=\"50\" y1=\"180\" x2=\"390\" y2=\"180\" "
      "stroke=\"#888888\"/><line x1=\"50\" y1=\"20\" x2=\"50\" y2=\"180\" stroke=\"#888888\"/>";
  for (std::size_t b = 0; b < bins.size(); ++b) {
    const int h = static_cast<int>(std::lround(160.0 * static_cast<double>(bins[b]) / static_cast<double>(most)));
    const int x = 52 + static_cast<int>(b) * 34;
    put(o, "<rect x=\"", num(x), "\" y=\"", num(180 - h), "\" width=\"30\" height=\"", num(h),
        "\" fill=\"#1f77b4\"><title>", num(static_cast<std::int64_t>(b) * 10), "-",
        num(static_cast<std::int64_t>(b) * 10 + 10), "%: ", num(bins[b]), " chains</title></rect>");
  }
  for (int t = 0; t <= 10; t += 2) {
    put(o, "<text x=\"", num(50 + t * 34), "\" y=\"195\" text-anchor=\"middle\">", num(t * 10), "%</text>");
  }
  put(o, "<text x=\"46\" y=\"24\" text-anchor=\"end\">", num(most),
      "</text><text x=\"46\" y=\"184\" text-anchor=\"end\">0</text><text x=\"220\" y=\"214\" "
      "text-anchor=\"middle\">accuracy of the chain (chains per bin)</text></svg>");
  return o;
}

// The share right against the winning mean, bin by bin, with the diagonal.
std::string reliability_svg(const Reliability& r) {
  std::string o =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"reliability\" width=\"400\" height=\"220\" viewBox=\"0 0 400 "
      "220\" font-family=\"sans-serif\" font-size=\"11\"><rect x=\"50\" y=\"20\" width=\"320\" height=\"160\" "
      "fill=\"none\" stroke=\"#888888\"/><line x1=\"50\" y1=\"180\" x2=\"370\" y2=\"20\" stroke=\"#bbbbbb\" "
      "stroke-dasharray=\"4 3\"/>";
  std::string points;
  std::string dots;
  for (int b = 0; b < Reliability::kBins; ++b) {
    if (r.count(b) == 0) continue;
    const int x = 50 + 16 + 32 * b;
    const int y = 180 - static_cast<int>(std::lround(160.0 * r.accuracy(b)));
    if (!points.empty()) points += ' ';
    put(points, num(x), ",", num(y));
    put(dots, "<circle cx=\"", num(x), "\" cy=\"", num(y), "\" r=\"4\" fill=\"#d62728\"><title>mean ",
        figure(b / 10.0).substr(0, 3), "-", figure((b + 1) / 10.0).substr(0, 3), ": ", figure(r.accuracy(b)),
        " right of ", num(r.count(b)), " residues</title></circle>");
  }
  put(o, "<polyline points=\"", points, "\" fill=\"none\" stroke=\"#d62728\" stroke-width=\"1.5\"/>", dots);
  for (int t = 0; t <= 10; t += 2) {
    put(o, "<text x=\"", num(50 + t * 32), "\" y=\"195\" text-anchor=\"middle\">", figure(t / 10.0).substr(0, 3),
        "</text><text x=\"46\" y=\"", num(184 - t * 16), "\" text-anchor=\"end\">", figure(t / 10.0).substr(0, 3),
        "</text>");
  }
  o += "<text x=\"210\" y=\"214\" text-anchor=\"middle\">winning mean (share "
       "right on the left axis)</text></svg>";
  return o;
}

struct ChainSummary {
  std::vector<std::int64_t> accuracy_bins = std::vector<std::int64_t>(10, 0);
};

std::string summary_html(const ChainReader& r, const std::string& file, const std::vector<std::int64_t>& chain_bins,
                         const OverlapSummary& sov) {
  const std::string& classes = r.classes();
  const Confusion& m = r.confusion();
  const bool labelled = m.total() > 0;
  std::string o = "<header><h1>Prediction report</h1><p class=\"sub\">";
  append_xml_escaped(o, clean_text(file == "-" ? "standard input" : file));
  o += "</p></header>\n<section id=\"summary\">\n<h2>Summary</h2>\n<table "
       "class=\"kv\">\n<tr><th>Input</th><td id=\"input\">";
  append_xml_escaped(o, clean_text(file == "-" ? "standard input" : file));
  put(o, "</td></tr>\n<tr><th>Chains</th><td id=\"chain-total\">", num(r.chains()),
      "</td></tr>\n<tr><th>Residues</th><td id=\"residue-total\">", num(r.residues()),
      "</td></tr>\n<tr><th>Outputs</th><td>");
  for (int j = 0; j < r.outputs(); ++j) put(o, (j > 0 ? " " : ""), xml_escape(output_name(classes, j)));
  o += r.has_sdevs() ? " (means and deviations)" : " (means)";
  put(o, "</td></tr>\n<tr><th>Written</th><td>", date_text(), "</td></tr>\n</table>\n");
  o += "<h3>Classes</h3>\n<table "
       "class=\"counts\">\n<tr><th>class</th><th>predicted</th><th>share</th>";
  if (labelled) o += "<th>labelled</th><th>share</th>";
  o += "</tr>\n";
  std::int64_t labels = 0;
  for (std::int64_t n : r.label_counts()) labels += n;
  for (std::size_t k = 0; k < classes.size(); ++k) {
    put(o, "<tr><td>", class_name(classes, k), "</td><td>", num(r.predicted_counts()[k]), "</td><td>",
        share(r.predicted_counts()[k], r.residues()), "</td>");
    if (labelled) put(o, "<td>", num(r.label_counts()[k]), "</td><td>", share(r.label_counts()[k], labels), "</td>");
    o += "</tr>\n";
  }
  o += "</table>\n";
  if (r.left_out() > 0) {
    put(o, "<p>", num(r.left_out()),
        " residues have a label that is no class; the accuracy figures leave them out.</p>\n");
  }
  put(o, "<h3>Predictor</h3>\n<pre class=\"header-lines\">", option_lines(r.header()), "</pre>\n</section>\n");
  if (!labelled) return o;

  const int k = m.classes();
  put(o, "<section id=\"accuracy\">\n<h2>Accuracy</h2>\n<p class=\"q\">Q", num(k), " <strong id=\"q-value\">",
      figure(m.accuracy()), "</strong> on ", num(m.total()), " labelled residues</p>\n");
  put(o, "<p class=\"q\">SOV <strong id=\"sov-value\">", figure(sov.pooled().score()),
      "</strong> pooled over the chains, <span id=\"sov-mean\">", figure(sov.mean()),
      "</span> as the mean over chains</p>\n<div class=\"figures\">\n");
  o += "<div><h3>Per class</h3>\n<table "
       "class=\"per-class\">\n<tr><th>class</th><th>precision</th><th>recall</th><th>MCC</th><th>SOV</th><th>SOV "
       "mean</th></tr>\n";
  for (int c = 0; c < k; ++c) {
    put(o, "<tr><td>", class_name(classes, static_cast<std::size_t>(c)), "</td><td>", figure(m.precision(c)),
        "</td><td>", figure(m.recall(c)), "</td><td>", figure(m.mcc(c)), "</td><td>", figure(sov.pooled().score(c)),
        "</td><td>", figure(sov.mean(c)), "</td></tr>\n");
  }
  o += "</table></div>\n<div><h3>Confusion matrix</h3>\n<table "
       "class=\"confusion\">\n"
       "<caption>rows: true class, columns: predicted class</caption>\n<tr><th></th>";
  for (int p = 0; p < k; ++p) put(o, "<th>", class_name(classes, static_cast<std::size_t>(p)), "</th>");
  o += "</tr>\n";
  for (int t = 0; t < k; ++t) {
    std::int64_t row = 0;
    for (int p = 0; p < k; ++p) row += m.count(t, p);
    put(o, "<tr><th>", class_name(classes, static_cast<std::size_t>(t)), "</th>");
    for (int p = 0; p < k; ++p) {
      const long shade =
          row == 0 ? 0 : std::lround(10.0 * static_cast<double>(m.count(t, p)) / static_cast<double>(row));
      put(o, "<td class=\"s", num(shade), "\">", num(m.count(t, p)), "</td>");
    }
    o += "</tr>\n";
  }
  put(o, "</table></div>\n</div>\n<div class=\"figures\">\n<div><h3>Accuracy per chain</h3>\n",
      histogram_svg(chain_bins), "</div>\n<div><h3>Reliability</h3>\n", reliability_svg(r.reliability()),
      "</div>\n</div>\n</section>\n");
  return o;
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
      case 'o':
        output = arg;
        break;
      case 'c':
        classes = arg;
        check_classes(classes, "report", "--classes");
        break;
      case 'w':
        width = width_option("report", arg);
        break;
    }
  });
  if (first < 0) return 0;
  if (argc - first > 1) fatal_err("Error. respred-prep report: one prediction file at most, not %d\n", argc - first);
  const std::string file = argc - first == 1 ? argv[first] : "-";
  refuse_output_among_inputs(output, {file});

  if (output.empty() && isatty(STDOUT_FILENO) == 1) {
    fatal_err("Error. respred-prep report writes an HTML page, not text for a terminal: give -o FILE.html (or "
              "send standard output to a file)\n");
  }
  ChainReader reader(file, classes, "report");
  OutputFile out(output);
  std::FILE* fp = out.get();
  Template page(kReportHtml);
  page.write_to(fp, "CSP");
  const std::string csp = "default-src 'none'; script-src '" + csp_hash(kReportJs) + "'; style-src '" +
                          csp_hash(kReportCss) + "'; img-src data:; base-uri 'none'; form-action 'none'";
  std::fputs(csp.c_str(), fp);
  page.write_to(fp, "TITLE");
  std::fputs(("Prediction report: " + xml_escape(clean_text(file == "-" ? "standard input" : file))).c_str(), fp);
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
    if (!overlap) overlap.emplace(static_cast<int>(reader.classes().size()));
    const SegmentOverlap chain_sov = chain_overlap(c.labels, c.predicted, reader.classes());
    overlap->add_chain(chain_sov);
    const std::string line = data_line(c);
    std::fwrite(line.data(), 1, line.size(), data.get());
    index += index.empty() ? "[" : ",[";
    append_json_string(index, clean_text(c.name));
    put(index, ",", num(c.ordinal), ",", num(static_cast<std::int64_t>(c.size())), ",", num(c.labelled), ",",
        num(c.correct));
    std::vector<std::int64_t> counts(reader.classes().size(), 0);
    for (char p : c.predicted) ++counts[reader.classes().find(p)];
    for (std::int64_t n : counts) put(index, ",", num(n));
    put(index, ",", std::isnan(chain_sov.score()) ? "null" : figure(chain_sov.score()), "]");
    if (c.labelled > 0) {
      ++chain_bins[static_cast<std::size_t>(
          Reliability::bin(static_cast<double>(c.correct) / static_cast<double>(c.labelled)))];
    }
  }
  page.write_to(fp, "SUMMARY");
  const std::string summary = summary_html(reader, file, chain_bins, *overlap);
  std::fwrite(summary.data(), 1, summary.size(), fp);
  page.write_to(fp, "INDEX");
  std::string head = "{\"classes\":[";
  for (std::size_t k = 0; k < reader.classes().size(); ++k) {
    if (k > 0) head += ',';
    append_json_chars(head, reader.classes().substr(k, 1));
  }
  put(head, "],\"outputs\":", num(reader.outputs()), ",\"sdevs\":", (reader.has_sdevs() ? "true" : "false"),
      ",\"width\":", num(width), ",\"labelled\":", (reader.confusion().total() > 0 ? "true" : "false"),
      ",\"chains\":[");
  std::fputs(head.c_str(), fp);
  std::fwrite(index.data(), 1, index.size(), fp);
  std::fputs("]}", fp);
  page.write_to(fp, "SCRIPT");
  std::fwrite(kReportJs.data(), 1, kReportJs.size(), fp);
  page.write_to(fp, "DATA");
  if (std::fflush(data.get()) != 0 || std::ferror(data.get()) || std::fseek(data.get(), 0, SEEK_SET) != 0) {
    fatal_err("Error. Cannot write a temporary file: %s\n", std::strerror(errno));
  }
  std::vector<char> buffer(1 << 20);
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), data.get())) > 0;) {
    std::fwrite(buffer.data(), 1, n, fp);
  }
  if (std::ferror(data.get())) fatal_err("Error. Cannot read a temporary file: %s\n", std::strerror(errno));
  page.write_rest(fp);
  out.commit();
  return 0;
}

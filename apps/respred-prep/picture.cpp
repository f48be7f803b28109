/*
 * Builds one chain's picture as an SVG string. Residues wrap into rows of s.width. Each row stacks
 * a chart of the output means, with levels 0 to kLevels-1 at two pixels each, then tick numbers,
 * then text lines of the letters and predicted classes. When the chain has labels, the row adds
 * the true labels, with mismatches shaded. Each output takes its colour from output_colour by
 * index, and a class letter takes the colour of its position in s.classes, so a class and its
 * output match. Means and deviations are read from flat arrays with m entries per residue.
 */
#include "picture.h"

#include <algorithm>

#include "web_text.h"

namespace {

constexpr int kCell = 8;   // pixels per residue
constexpr int kLeft = 56;  // room for the axis and track names
constexpr int kRight = 16;
constexpr int kMinWidth = 480;
// Level 0 lies on the chart's bottom edge and level kLevels-1 on its top edge.
constexpr int kChart = 2 * (kLevels - 1);  // two pixels per level
constexpr int kTop = 52;                   // below the title and legend
constexpr const char* kMissColour = "#f6b3b3";
constexpr const char* kOtherColour = "#777777";

const char* const kPalette[] = {"#d62728", "#1f77b4", "#555555", "#2ca02c", "#9467bd",
                                "#ff7f0e", "#8c564b", "#e377c2", "#17becf", "#bcbd22"};

std::string n(int v) { return std::to_string(v); }

}  // namespace

// Class letters name the first outputs, and an index past them falls back to a 1-based name: with
// classes "HE", j=2 gives "output 3".
std::string output_name(const std::string& classes, int j) {
  if (static_cast<std::size_t>(j) < classes.size())
    return clean_char(static_cast<unsigned char>(classes[static_cast<std::size_t>(j)]));
  return "output " + n(j + 1);
}

// The palette wraps after ten entries, so output 10 shares output 0's colour.
const char* output_colour(int j) { return kPalette[j % 10]; }

std::string chain_svg(const Chain& c, const PictureStyle& s) {
  const int len = static_cast<int>(c.size());
  const int m = s.outputs;
  // cols only sets the drawn width, which is still at least kMinWidth. rows is a ceiling: len 250
  // with width 100 gives 3 rows of 100, 100 and 50 residues.
  const int cols = std::min(s.width, len);
  const int rows = (len + s.width - 1) / s.width;
  const bool show_true = c.labelled > 0;
  // Each row holds the chart, the seq and pred lines and a gap; the true line adds 14 pixels (66
  // against 52).
  const int row_height = kChart + (show_true ? 66 : 52) + 16;
  const int w = std::max(kLeft + cols * kCell + kRight, kMinWidth);
  const int h = kTop + rows * row_height;
  // Any character outside s.classes is drawn in grey.
  const auto colour_of = [&](char ch) {
    const std::size_t k = s.classes.find(ch);
    return k == std::string::npos ? kOtherColour : output_colour(static_cast<int>(k));
  };
  // Residue i, output j sits at i*m+j. The operands are widened to size_t before multiplying so
  // long chains do not overflow int.
  const auto at = [](const std::vector<unsigned char>& v, int i, int m_, int j) {
    return static_cast<int>(
        v[static_cast<std::size_t>(i) * static_cast<std::size_t>(m_) + static_cast<std::size_t>(j)]);
  };

  std::string o;
  o += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  put(o, "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"", n(w), "\" height=\"", n(h),
      "\" viewBox=\"0 0 ", n(w), " ", n(h), "\" font-family=\"monospace\" font-size=\"11\">\n");
  put(o, "<rect width=\"", n(w), "\" height=\"", n(h), "\" fill=\"#ffffff\"/>\n");
  o += "<text class=\"title\" x=\"8\" y=\"18\" font-size=\"13\" "
       "font-weight=\"bold\">";
  append_xml_escaped(o, clean_text(c.title()));
  put(o, ": ", n(len), " residues</text>\n");

  o += "<g class=\"legend\">";
  // Legend entries are 64 pixels apart, and the deviation and mismatch keys follow the last
  // output.
  int x = kLeft;
  for (int j = 0; j < m; ++j, x += 64) {
    put(o, "<line x1=\"", n(x), "\" y1=\"34\" x2=\"", n(x + 18), "\" y2=\"34\" stroke=\"", output_colour(j),
        "\" stroke-width=\"2\"/><text x=\"", n(x + 22), "\" y=\"38\">");
    append_xml_escaped(o, output_name(s.classes, j));
    o += "</text>";
  }
  if (s.sdevs) {
    put(o, "<rect x=\"", n(x),
        "\" y=\"29\" width=\"18\" height=\"10\" fill=\"#888888\" "
        "fill-opacity=\"0.25\"/><text x=\"",
        n(x + 22), "\" y=\"38\">mean \xC2\xB1 sdev</text>");
    x += 120;
  }
  if (show_true) {
    put(o, "<rect x=\"", n(x), "\" y=\"29\" width=\"18\" height=\"10\" fill=\"", kMissColour, "\"/><text x=\"",
        n(x + 22), "\" y=\"38\">mismatch</text>");
  }
  o += "</g>\n";

  for (int r = 0; r < rows; ++r) {
    const int t = kTop + r * row_height;
    const int first = r * s.width;
    const int end = std::min(len, first + s.width);
    const int span = (end - first) * kCell;
    // cx is the centre of residue i's cell within the row. y turns a level into a height so that
    // higher levels sit higher: level kLevels-1 maps to t and level 0 to t+kChart.
    const auto cx = [&](int i) { return kLeft + (i - first) * kCell + kCell / 2; };
    const auto y = [&](int l) { return t + 2 * (kLevels - 1 - l); };
    o += "<g class=\"row\">\n";
    put(o, "<rect x=\"", n(kLeft), "\" y=\"", n(t), "\" width=\"", n(span), "\" height=\"", n(kChart),
        "\" fill=\"none\" stroke=\"#bbbbbb\"/>\n");
    put(o, "<line x1=\"", n(kLeft), "\" y1=\"", n(t + kChart / 2), "\" x2=\"", n(kLeft + span), "\" y2=\"",
        n(t + kChart / 2), "\" stroke=\"#dddddd\" stroke-dasharray=\"4 3\"/>\n");
    put(o, "<text x=\"", n(kLeft - 4), "\" y=\"", n(t + 4), "\" text-anchor=\"end\">1</text><text x=\"", n(kLeft - 4),
        "\" y=\"", n(t + kChart / 2 + 4), "\" text-anchor=\"end\">0.5</text><text x=\"", n(kLeft - 4), "\" y=\"",
        n(t + kChart + 4), "\" text-anchor=\"end\">0</text>\n");
    o += "<g class=\"ticks\" font-size=\"9\" text-anchor=\"middle\">";
    for (int i = first; i < end; ++i) {
      // Ticks fall on every tenth residue and on the row's first residue. With width 100, row 2 is
      // numbered 101, 110, 120 and so on.
      if ((i + 1) % 10 != 0 && i != first) continue;
      put(o, "<line x1=\"", n(cx(i)), "\" y1=\"", n(t + kChart), "\" x2=\"", n(cx(i)), "\" y2=\"", n(t + kChart + 4),
          "\" stroke=\"#888888\"/><text x=\"", n(cx(i)), "\" y=\"", n(t + kChart + 14), "\">", n(i + 1), "</text>");
    }
    o += "</g>\n";
    if (s.sdevs) {
      for (int j = 0; j < m; ++j) {
        // The upper edge runs left to right and the lower edge right to left, so the points close
        // into one outline. mean±sdev is clamped to 0..kLevels-1 so the band stays inside the
        // chart.
        o += "<polygon class=\"band\" points=\"";
        for (int i = first; i < end; ++i) {
          if (i > first) o += ' ';
          put(o, n(cx(i)), ",", n(y(std::min(kLevels - 1, at(c.means, i, m, j) + at(c.sdevs, i, m, j)))));
        }
        for (int i = end - 1; i >= first; --i) {
          put(o, " ", n(cx(i)), ",", n(y(std::max(0, at(c.means, i, m, j) - at(c.sdevs, i, m, j)))));
        }
        put(o, std::string("\" fill=\""), output_colour(j), "\" fill-opacity=\"0.2\"/>\n");
      }
    }
    for (int j = 0; j < m; ++j) {
      o += "<polyline class=\"mean\" points=\"";
      for (int i = first; i < end; ++i) {
        if (i > first) o += ' ';
        put(o, n(cx(i)), ",", n(y(at(c.means, i, m, j))));
      }
      put(o, std::string("\" fill=\"none\" stroke=\""), output_colour(j), "\" stroke-width=\"1.5\"/>\n");
    }
    // The 30-pixel gap below the chart leaves room for the tick numbers drawn at +14.
    const int seq_y = t + kChart + 30;
    put(o, "<text x=\"", n(kLeft - 4), "\" y=\"", n(seq_y), "\" text-anchor=\"end\">seq</text><text x=\"", n(kLeft - 4),
        "\" y=\"", n(seq_y + 14), "\" text-anchor=\"end\">pred</text>");
    if (show_true) put(o, "<text x=\"", n(kLeft - 4), "\" y=\"", n(seq_y + 28), "\" text-anchor=\"end\">true</text>");
    o += "\n<g class=\"seq\" text-anchor=\"middle\" fill=\"#333333\">";
    for (int i = first; i < end; ++i) {
      put(o, "<text x=\"", n(cx(i)), "\" y=\"", n(seq_y), "\">");
      append_xml_escaped(o, clean_char(static_cast<unsigned char>(c.letters[static_cast<std::size_t>(i)])));
      o += "</text>";
    }
    o += "</g>\n<g class=\"pred\" text-anchor=\"middle\">";
    for (int i = first; i < end; ++i) {
      const char p = c.predicted[static_cast<std::size_t>(i)];
      put(o, "<text x=\"", n(cx(i)), "\" y=\"", n(seq_y + 14), "\" fill=\"", colour_of(p), "\">");
      append_xml_escaped(o, clean_char(static_cast<unsigned char>(p)));
      o += "</text>";
    }
    o += "</g>\n";
    if (show_true) {
      put(o, "<g class=\"miss\" fill=\"", std::string(kMissColour), "\">");
      for (int i = first; i < end; ++i) {
        const char l = c.labels[static_cast<std::size_t>(i)];
        // Only labels that are class letters can mismatch, so other label characters get no box.
        // The box, at seq_y+18 and 13 pixels high, sits behind the true letter at seq_y+28.
        if (s.classes.find(l) == std::string::npos || l == c.predicted[static_cast<std::size_t>(i)]) continue;
        put(o, "<rect x=\"", n(cx(i) - kCell / 2), "\" y=\"", n(seq_y + 18), "\" width=\"", n(kCell),
            "\" height=\"13\"/>");
      }
      o += "</g>\n<g class=\"true\" text-anchor=\"middle\">";
      for (int i = first; i < end; ++i) {
        const char l = c.labels[static_cast<std::size_t>(i)];
        put(o, "<text x=\"", n(cx(i)), "\" y=\"", n(seq_y + 28), "\" fill=\"", colour_of(l), "\">");
        append_xml_escaped(o, clean_char(static_cast<unsigned char>(l)));
        o += "</text>";
      }
      o += "</g>\n";
    }
    o += "</g>\n";
  }
  o += "</svg>\n";
  return o;
}

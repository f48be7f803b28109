/*
 * Holds the built-in BLOSUM62 matrix, parsed from embedded text on first use, and serves scores
 * and fixed-width value strings from it. parse_score_matrix fills a 128 by 128 table indexed by
 * ASCII codes and leaves INT_MIN where the text has no entry. blosum62_score uses that marker to
 * fall back to the X row or column. blosum62_values caches, for every ASCII code, the twenty
 * transformed scores of its row as one string.
 */
#include "blosum.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "blosum62_text.h"
#include "fatal.h"
#include "strutils.h"

namespace {

// The profile's column order; blosum62_values writes one value per letter in this order.
constexpr std::string_view kProfileColumns = "ARNDCQEGHILKMFPSTWYV";

const ScoreMatrix& blosum62() {
  // A function-local static is built once, on the first call, and its initialisation is
  // thread-safe under C++11 rules.
  static const std::unique_ptr<ScoreMatrix> matrix = std::make_unique<ScoreMatrix>(parse_score_matrix(kBlosum62Text));
  return *matrix;
}

// Codes from 128 up (negative in a signed char) map to X, so the result always indexes the table.
int index_of(char c) { return static_cast<unsigned char>(c) < 128 ? c : 'X'; }

}  // namespace

ScoreMatrix parse_score_matrix(std::string_view text) {
  ScoreMatrix m;
  for (auto& row : m.score)
    for (int& s : row) s = INT_MIN;
  std::vector<std::string> columns;
  std::vector<std::string> words;
  int rows = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line[0] == '#') continue;
    if (gsplit(line, words) == 0) continue;
    // The first non-comment line that holds words is the header of column letters; every later one
    // is a row.
    if (columns.empty()) {
      columns = words;
      for (const std::string& c : columns) {
        if (c.size() != 1 || static_cast<unsigned char>(c[0]) >= 128) {
          fatal_err("Error. Score matrix: column '%s' is not one character\n", c.c_str());
        }
      }
      continue;
    }
    // A row is its letter followed by exactly one score per header column.
    if (words.size() != columns.size() + 1 || words[0].size() != 1 || static_cast<unsigned char>(words[0][0]) >= 128) {
      fatal_err("Error. Score matrix: row '%s' does not hold a letter and %zu scores\n", std::string(line).c_str(),
                columns.size());
    }
    for (std::size_t j = 0; j < columns.size(); ++j) {
      const char* p = words[j + 1].c_str();
      int v = 0;
      // The check on *p rejects a word that has text left after its number.
      if (!scan_d(p, v) || *p != '\0') fatal_err("Error. Score matrix: '%s' is not a score\n", words[j + 1].c_str());
      m.score[static_cast<int>(words[0][0])][static_cast<int>(columns[j][0])] = v;
    }
    ++rows;
  }
  if (rows == 0) fatal_err("Error. Score matrix: no rows\n");
  return m;
}

int blosum62_score(char row, char column) {
  const ScoreMatrix& m = blosum62();
  int r = index_of(row);
  int c = index_of(column);
  constexpr int kA = 'A';  // every row and column of the matrix has an A entry
  if (m.score[r][kA] == INT_MIN) r = 'X';
  if (m.score[kA][c] == INT_MIN) c = 'X';
  return m.score[r][c];
}

const std::string& blosum62_values(char letter) {
  static const std::unique_ptr<std::array<std::string, 128>> texts = [] {
    auto t = std::make_unique<std::array<std::string, 128>>();
    for (int c = 0; c < 128; ++c) {
      std::string& s = (*t)[static_cast<std::size_t>(c)];
      for (char col : kProfileColumns) {
        const double score = blosum62_score(static_cast<char>(c), col);
        char num[32];
        // The logistic of s/2: a score of 0 gives 0.5000, 4 gives 0.8808 and -4 gives 0.1192.
        std::snprintf(num, sizeof num, " %.4f", 1.0 / (1.0 + std::exp(-score / 2.0)));
        s += num;
      }
    }
    return t;
  }();
  const auto u = static_cast<unsigned char>(letter);
  // Lower-case letters and the rest have no row: X's (index_of maps the upper half).
  return (*texts)[u < 128 ? u : static_cast<unsigned char>('X')];
}

/*
 * Reads one DSSP assignment and streams its residues to a callback, choosing the format from the
 * first non-blank line. The classic path skips to the residue table and reads fixed columns of
 * each line. The mmCIF path feeds every line to CifReader, which groups tokens into rows per
 * category and hands them to one handler; that handler collects sequence residues, first-model
 * backbone atoms and _struct_conf ranges, and residues are emitted only once the whole file has
 * been read. DsspMap reduces states to classes, and dssp_stem derives a chain name from a file
 * name.
 */
#include "dssp_reader.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include "fatal.h"
#include "strutils.h"

namespace {

// The line without its line end (LF or CRLF).
void chomp(std::string& line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

// Only `text` is lowered, so `prefix` must already be lower case; "DATA_1abc" matches "data_".
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Classic format

// Column layout of a residue line (0-based): 5-9 the author's number, 10 the
// insertion code, 11 the chain, 13 the amino acid ('!' on a break line,
// lowercase for the partners of an SS bridge), 16 the state.
constexpr std::size_t kChainCol = 11;
constexpr std::size_t kLetterCol = 13;
constexpr std::size_t kStateCol = 16;

// `line` is the caller's buffer, already past the header marker; every later line of the file is
// consumed here.
void read_classic(TextInput& in, const std::string& filename, std::string& line,
                  const std::function<void(const DsspResidue&)>& emit) {
  // Skip the header up to the residue table's own header line.
  bool table = false;
  while (in.next(line)) {
    // rfind from position 0 tests only the prefix.
    if (line.rfind("  #  RESIDUE", 0) == 0) {
      table = true;
      break;
    }
  }
  // With no table, the number reported is the last line read, at the end of the input.
  if (!table)
    fatal_err("Error. %s line %ld: no residue table (a line starting '  #  RESIDUE')\n", filename.c_str(),
              in.line_no());
  std::string chain;
  long count = 0;
  while (in.next(line)) {
    const long line_no = in.line_no();
    chomp(line);
    if (line.empty()) continue;
    // The break test comes before the length check, so a break line needs only reach the letter
    // column.
    if (line.size() > kLetterCol && line[kLetterCol] == '!') continue;  // a break
    if (line.size() <= kStateCol)
      fatal_err("Error. %s line %ld: residue line too short (%zu characters)\n", filename.c_str(), line_no,
                line.size());
    char letter = line[kLetterCol];
    // Lower-case letters name SS-bridge partners, so 'a' and 'b' both become 'C'.
    if (letter >= 'a' && letter <= 'z') {
      letter = 'C';  // a cysteine, named by its SS bridge
    } else if (!(letter >= 'A' && letter <= 'Z')) {
      fatal_err("Error. %s line %ld: '%c' in the amino-acid column is no residue letter\n", filename.c_str(), line_no,
                letter);
    }
    char state = line[kStateCol];
    // A blank state becomes '-', which kDsspStates holds.
    if (state == ' ') state = '-';
    if (kDsspStates.find(state) == std::string_view::npos)
      fatal_err("Error. %s line %ld: '%c' in the structure column is no DSSP state\n", filename.c_str(), line_no,
                state);
    // DsspResidue keeps only a view of `chain`, which the next line overwrites, so `emit` must
    // copy the chain to keep it.
    chain.assign(1, line[kChainCol]);
    if (chain == " ") chain.clear();
    emit(DsspResidue{chain, letter, state, line_no});
    ++count;
  }
  if (count == 0) fatal_err("Error. %s line %ld: no residues in the residue table\n", filename.c_str(), in.line_no());
}

// ---------------------------------------------------------------------------
// mmCIF

// The one-letter codes of the residue names mkdssp assigns; others are X.
char one_letter(std::string_view name) {
  // Built once; the string_view keys point at literals and stay valid. MSE, a modified methionine,
  // maps to M.
  static const std::unordered_map<std::string_view, char> table = {
      {"ALA", 'A'}, {"ARG", 'R'}, {"ASN", 'N'}, {"ASP", 'D'}, {"CYS", 'C'}, {"GLN", 'Q'}, {"GLU", 'E'},
      {"GLY", 'G'}, {"HIS", 'H'}, {"ILE", 'I'}, {"LEU", 'L'}, {"LYS", 'K'}, {"MET", 'M'}, {"PHE", 'F'},
      {"PRO", 'P'}, {"SER", 'S'}, {"THR", 'T'}, {"TRP", 'W'}, {"TYR", 'Y'}, {"VAL", 'V'}, {"MSE", 'M'},
      {"SEC", 'U'}, {"PYL", 'O'}, {"ASX", 'B'}, {"GLX", 'Z'}};
  auto it = table.find(name);
  return it == table.end() ? 'X' : it->second;
}

// The DSSP state of an mkdssp _struct_conf type; 0 for an unknown type.
char conf_state(std::string_view type) {
  if (type == "HELX_RH_AL_P") return 'H';
  if (type == "HELX_RH_3T_P") return 'G';
  if (type == "HELX_RH_PI_P") return 'I';
  if (type == "STRN") return 'E';  // strands and isolated bridges alike
  if (type == "TURN_TY1_P") return 'T';
  if (type == "BEND") return 'S';
  if (type == "HELX_LH_PP_P") return 'P';
  if (type == "OTHER") return '-';
  // The caller treats 0 as a fatal error.
  return 0;
}

// One row of a category, as the tokenizer assembled it: the item names (lower
// case, without the category) and their values. `table` changes whenever a
// new loop or group of items starts, so a handler can look its columns up once.
struct CifRow {
  std::string_view category;
  // Both refer to the reader's own vectors and are valid only during the on_row_ call; values_ is
  // cleared after each loop row.
  const std::vector<std::string>& items;
  const std::vector<std::string>& values;
  long line;
  // The reader's table counter, which Columns compares to decide when to look its names up again.
  long table;
};

// A streaming reader of the CIF syntax mmCIF files use: data blocks, loops,
// item-value pairs, quoted values, text fields and comments.
class CifReader {
 public:
  // filename_ is a reference, so the caller's string must outlive the reader.
  CifReader(const std::string& filename, std::function<void(const CifRow&)> on_row)
      : filename_(filename), on_row_(std::move(on_row)) {}

  // Lines must arrive in file order; finish must then be called once, after the last line.
  void feed_line(std::string& line, long line_no);
  void finish(long line_no);

 private:
  void token(std::string_view tok, bool quoted, long line_no);
  void flush(long line_no);
  void start_table(long line_no);
  [[noreturn]] void fail(long line_no, const char* what) const {
    fatal_err("Error. %s line %ld: %s\n", filename_.c_str(), line_no, what);
  }

  // none between tables; loop_items collects names after "loop_"; loop_values collects rows; pairs
  // collects name-value pairs of one category.
  enum class Mode { none, loop_items, loop_values, pairs };
  const std::string& filename_;
  std::function<void(const CifRow&)> on_row_;
  Mode mode_ = Mode::none;
  bool seen_block_ = false;
  // Set while inside a ';' text field, which spans lines until a line starting with ';'.
  bool in_text_ = false;
  long text_line_ = 0;
  std::string text_;
  std::string category_;
  std::string pending_item_;  // a pair's name waiting for its value
  std::vector<std::string> items_;
  std::vector<std::string> values_;
  // Line of the current loop row's first value, or of the table's start for pairs.
  long row_line_ = 0;
  long table_ = 0;
};

void CifReader::feed_line(std::string& line, long line_no) {
  chomp(line);
  std::string_view rest = line;
  // Inside a text field, only a ';' in the first column ends it; the rest of that line is then
  // tokenized as usual.
  if (in_text_) {
    if (!rest.empty() && rest[0] == ';') {
      in_text_ = false;
      // The value carries the line where the field opened.
      token(text_, true, text_line_);
      rest.remove_prefix(1);
    } else {
      // Lines are joined with '\n': ";abc", "def", ";" give "abc\ndef".
      if (!text_.empty()) text_ += '\n';
      text_.append(rest);
      return;
    }
  } else if (!rest.empty() && rest[0] == ';') {
    in_text_ = true;
    text_line_ = line_no;
    text_.assign(rest.substr(1));
    return;
  }
  std::size_t i = 0;
  while (i < rest.size()) {
    const char c = rest[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    // '#' starts a comment only at the start of a token; inside an unquoted token it stays part of
    // the value.
    if (c == '#') return;  // a comment to the end of the line
    if (c == '\'' || c == '"') {
      // Quoted: ends at the same quote followed by a blank or the line's end.
      std::size_t j = i + 1;
      // A quote not followed by a blank belongs to the value: 'it's x' gives it's x.
      while (j < rest.size() && !(rest[j] == c && (j + 1 == rest.size() || rest[j + 1] == ' ' || rest[j + 1] == '\t')))
        ++j;
      if (j >= rest.size()) fail(line_no, "quoted value without its closing quote");
      token(rest.substr(i + 1, j - i - 1), true, line_no);
      // Passes over the closing quote.
      i = j + 1;
      continue;
    }
    std::size_t j = i;
    while (j < rest.size() && rest[j] != ' ' && rest[j] != '\t') ++j;
    token(rest.substr(i, j - i), false, line_no);
    i = j;
  }
}

// Bumping table_ makes every Columns rebind on the table's next row.
void CifReader::start_table(long line_no) {
  items_.clear();
  values_.clear();
  category_.clear();
  row_line_ = line_no;
  ++table_;
}

// Ends the current table: it fails on an unfinished name, a partial loop row or an empty loop, and
// delivers a pair group as one row.
void CifReader::flush(long line_no) {
  if (!pending_item_.empty()) fail(line_no, "an item without its value");
  // For example, four items with six values leave two values over, which fails here.
  if (mode_ == Mode::loop_values && !values_.empty()) fail(line_no, "a loop ends inside a row (values missing)");
  if (mode_ == Mode::loop_items) fail(line_no, "a loop without values");
  if (mode_ == Mode::pairs && !items_.empty()) on_row_(CifRow{category_, items_, values_, row_line_, table_});
  mode_ = Mode::none;
}

void CifReader::token(std::string_view tok, bool quoted, long line_no) {
  // Reserved words count only unquoted and ignore case.
  if (!quoted && starts_with_nocase(tok, "data_")) {
    flush(line_no);
    if (seen_block_) fail(line_no, "a second data block (one structure per file)");
    seen_block_ = true;
    return;
  }
  // Any token before "data_" is an error.
  if (!seen_block_) fail(line_no, "no data block ('data_' line) before the data");
  if (!quoted && starts_with_nocase(tok, "loop_")) {
    flush(line_no);
    start_table(line_no);
    mode_ = Mode::loop_items;
    return;
  }
  // Names are lowered and split at the first dot: "_atom_site.Label_Seq_Id" gives category
  // atom_site and item label_seq_id.
  if (!quoted && !tok.empty() && tok[0] == '_') {
    std::string name(tok.substr(1));
    for (char& ch : name)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    const std::size_t dot = name.find('.');
    std::string category = dot == std::string::npos ? name : name.substr(0, dot);
    std::string item = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    if (mode_ == Mode::loop_items) {
      if (!items_.empty() && category != category_) fail(line_no, "a loop mixes categories");
      category_ = category;
      items_.push_back(std::move(item));
      return;
    }
    // A name after loop values ends the loop.
    if (mode_ == Mode::loop_values) flush(line_no);
    if (!pending_item_.empty()) fail(line_no, "an item without its value");
    // Consecutive pairs of one category form one row; a new category flushes the group and opens a
    // new table.
    if (mode_ != Mode::pairs || category != category_) {
      flush(line_no);
      start_table(line_no);
      category_ = category;
      mode_ = Mode::pairs;
    }
    // A name without an item part still wants its value.
    pending_item_ = item.empty() ? std::move(category) : std::move(item);
    return;
  }
  switch (mode_) {
    // The first value ends the list of names.
    case Mode::loop_items: mode_ = Mode::loop_values; [[fallthrough]];
    case Mode::loop_values:
      // Records the line of each row's first value.
      if (values_.empty()) row_line_ = line_no;
      values_.emplace_back(tok);
      // A row is complete when it has one value per name: three names and nine values give three
      // rows.
      if (values_.size() == items_.size()) {
        on_row_(CifRow{category_, items_, values_, row_line_, table_});
        values_.clear();
      }
      return;
    case Mode::pairs:
      if (pending_item_.empty()) fail(line_no, "a value without an item name");
      items_.push_back(std::move(pending_item_));
      pending_item_.clear();
      values_.emplace_back(tok);
      return;
    // A value outside any loop or pair has no name.
    case Mode::none: fail(line_no, "a value without an item name");
  }
}

void CifReader::finish(long line_no) {
  // An unclosed text field is reported at the line that opened it.
  if (in_text_) fail(text_line_, "a text field (';') without its end");
  // Delivers a last pending pair group.
  flush(line_no);
  if (!seen_block_) fail(line_no, "no data block ('data_' line)");
}

// Column indices of one table, found once per table.
class Columns {
 public:
  // Looks the names up when `row` starts a new table; a missing name gives -1.
  void bind(const CifRow& row, std::initializer_list<const char*> names) {
    // Rows of the same table reuse the indices found on its first row.
    if (row.table == table_) return;
    table_ = row.table;
    index_.clear();
    for (const char* n : names) {
      int found = -1;
      for (std::size_t i = 0; i < row.items.size(); ++i)
        if (row.items[i] == n) found = static_cast<int>(i);
      index_.push_back(found);
    }
  }
  // `k` indexes the names in the order given to bind.
  int operator[](std::size_t k) const { return index_[k]; }

 private:
  long table_ = -1;
  std::vector<int> index_;
};

struct PolyResidue {
  std::string asym;    // label_asym_id
  long seq;            // label_seq_id
  std::string strand;  // the author's chain identifier
  char letter;
  long line;
};

struct ConfRange {
  std::string asym;
  long begin;
  long end;
  char state;
};

// The whole text must parse, so "12A", "?" and "" fail.
bool to_long(std::string_view text, long& value) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && ptr == text.data() + text.size();
}

bool is_null(std::string_view v) { return v == "?" || v == "."; }

void read_mmcif(TextInput& in, const std::string& filename, std::string& line,
                const std::function<void(const DsspResidue&)>& emit) {
  std::vector<PolyResidue> residues;
  std::vector<ConfRange> ranges;
  // Backbone atoms (bits N, CA, C, O) per residue "asym seq" of the first model.
  std::unordered_map<std::string, unsigned> backbone;
  bool have_atoms = false;
  // The model number of the first atom row; atoms of any other model are skipped.
  std::optional<std::string> first_model;
  Columns poly_cols;
  Columns atom_cols;
  Columns conf_cols;
  std::string key;

  // Fails when the table lacks the column; the view points into the row and is valid only during
  // the callback.
  auto need = [&](const Columns& cols, std::size_t k, const CifRow& row, const char* name) {
    if (cols[k] < 0)
      fatal_err("Error. %s line %ld: _%.*s has no item %s\n", filename.c_str(), row.line,
                static_cast<int>(row.category.size()), row.category.data(), name);
    return std::string_view(row.values[static_cast<std::size_t>(cols[k])]);
  };

  CifReader cif(filename, [&](const CifRow& row) {
    if (row.category == "pdbx_poly_seq_scheme") {
      poly_cols.bind(row, {"asym_id", "seq_id", "mon_id", "pdb_strand_id"});
      PolyResidue r;
      r.asym = need(poly_cols, 0, row, "asym_id");
      if (!to_long(need(poly_cols, 1, row, "seq_id"), r.seq))
        fatal_err("Error. %s line %ld: _pdbx_poly_seq_scheme.seq_id '%s' is no whole number\n", filename.c_str(),
                  row.line, row.values[static_cast<std::size_t>(poly_cols[1])].c_str());
      r.letter = one_letter(need(poly_cols, 2, row, "mon_id"));
      // With no pdb_strand_id column, or a null value, the chain name falls back to the asym id.
      std::string_view strand = poly_cols[3] < 0 ? std::string_view("?") : need(poly_cols, 3, row, "pdb_strand_id");
      r.strand = is_null(strand) ? r.asym : std::string(strand);
      r.line = row.line;
      residues.push_back(std::move(r));
    } else if (row.category == "atom_site") {
      atom_cols.bind(row, {"label_asym_id", "label_seq_id", "label_atom_id", "pdbx_pdb_model_num"});
      have_atoms = true;
      // Without a model column, every atom counts.
      if (atom_cols[3] >= 0) {
        std::string_view model = row.values[static_cast<std::size_t>(atom_cols[3])];
        if (!first_model) first_model = std::string(model);
        if (model != *first_model) return;
      }
      std::string_view atom = need(atom_cols, 2, row, "label_atom_id");
      unsigned bit = atom == "N" ? 1u : atom == "CA" ? 2u : atom == "C" ? 4u : atom == "O" ? 8u : 0u;
      if (bit == 0) return;
      // The key is "asym seq", e.g. "A 12", built from seq_id as written.
      key.assign(need(atom_cols, 0, row, "label_asym_id"));
      key += ' ';
      key.append(need(atom_cols, 1, row, "label_seq_id"));
      backbone[key] |= bit;
    } else if (row.category == "struct_conf") {
      conf_cols.bind(
          row, {"conf_type_id", "beg_label_asym_id", "beg_label_seq_id", "end_label_asym_id", "end_label_seq_id"});
      std::string_view type = need(conf_cols, 0, row, "conf_type_id");
      const char state = conf_state(type);
      if (state == 0)
        fatal_err("Error. %s line %ld: _struct_conf type '%.*s' is none mkdssp writes (not DSSP output?)\n",
                  filename.c_str(), row.line, static_cast<int>(type.size()), type.data());
      ConfRange r;
      r.asym = need(conf_cols, 1, row, "beg_label_asym_id");
      // A range must stay within one chain.
      if (need(conf_cols, 3, row, "end_label_asym_id") != r.asym)
        fatal_err("Error. %s line %ld: a _struct_conf range spans two chains\n", filename.c_str(), row.line);
      if (!to_long(need(conf_cols, 2, row, "beg_label_seq_id"), r.begin) ||
          !to_long(need(conf_cols, 4, row, "end_label_seq_id"), r.end))
        fatal_err("Error. %s line %ld: a _struct_conf range without whole residue numbers\n", filename.c_str(),
                  row.line);
      r.state = state;
      ranges.push_back(std::move(r));
    }
  });

  // read_dssp has already read the "data_" line, so it is fed first.
  cif.feed_line(line, in.line_no());  // the "data_" line already read
  while (in.next(line)) cif.feed_line(line, in.line_no());
  const long line_no = in.line_no();
  cif.finish(line_no);
  if (residues.empty()) fatal_err("Error. %s line %ld: no _pdbx_poly_seq_scheme residues\n", filename.c_str(), line_no);
  if (!have_atoms)
    fatal_err("Error. %s line %ld: no _atom_site records (which residues have coordinates?)\n", filename.c_str(),
              line_no);

  // Only residues with a whole backbone take part in the assignment (the
  // classic format leaves the others out, with a break).
  const PolyResidue* previous = nullptr;
  for (const PolyResidue& r : residues) {
    // Rows repeating a residue (alternative residue types at one place) give it once.
    const bool repeat = previous != nullptr && previous->seq == r.seq && previous->asym == r.asym;
    previous = &r;
    if (repeat) continue;
    key.assign(r.asym);
    key += ' ';
    // This key uses the number reformatted in decimal, so it meets the atom key only when seq_id
    // is written in that plain form.
    key += std::to_string(r.seq);
    auto it = backbone.find(key);
    // Residues without all four backbone atoms are passed over, as in a classic break.
    if (it == backbone.end() || it->second != 15u) continue;
    char state = '-';
    // A later range covering the same residue overrides an earlier one; no range leaves '-'.
    for (const ConfRange& c : ranges)
      if (c.asym == r.asym && r.seq >= c.begin && r.seq <= c.end) state = c.state;
    // r.strand is owned by `residues`, which lives until this function returns.
    emit(DsspResidue{r.strand, r.letter, state, r.line});
  }
}

}  // namespace

DsspFormat read_dssp(TextInput& in, const std::string& filename, const std::function<void(const DsspResidue&)>& emit,
                     const std::function<void(long)>& mmcif_check) {
  std::string line;
  while (in.next(line)) {
    std::string_view text = line;
    // Trimming affects only the format test; `line` keeps its text for the reader.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
      text.remove_suffix(1);
    if (text.empty()) continue;
    if (text.rfind("==== Secondary Structure Definition", 0) == 0) {
      read_classic(in, filename, line, emit);
      return DsspFormat::classic;
    }
    if (starts_with_nocase(text, "data_")) {
      // The check runs before any residue is emitted.
      if (mmcif_check) mmcif_check(in.line_no());
      read_mmcif(in, filename, line, emit);
      return DsspFormat::mmcif;
    }
    // The first non-blank line decides; any other content ends the search.
    break;
  }
  const long line_no = in.line_no();
  // line_no 0 means that no line was read at all.
  if (line_no == 0 || line.empty()) fatal_err("Error. %s: empty input\n", filename.c_str());
  fatal_err(
      "Error. %s line %ld: not DSSP output (neither the classic format's '==== Secondary Structure Definition' line "
      "nor an mmCIF 'data_' line)\n",
      filename.c_str(), line_no);
}

DsspMap::DsspMap() {
  cls_.fill(0);
  for (char s : kDsspStates) cls_[static_cast<unsigned char>(s)] = 'C';
  for (char s : {'H', 'G', 'I'}) cls_[static_cast<unsigned char>(s)] = 'H';
  for (char s : {'E', 'B'}) cls_[static_cast<unsigned char>(s)] = 'E';
}

bool DsspMap::parse(std::string_view text, std::string& error) {
  // Built locally, so a failed parse leaves the current mapping untouched.
  std::array<char, 256> cls{};
  char rest = 'C';
  bool have_rest = false;
  std::size_t start = 0;
  // `<=` parses the entry after the final comma, so an empty text or a trailing comma gives an
  // empty entry, which fails.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view entry = text.substr(start, end - start);
    const std::size_t colon = entry.find(':');
    // Each entry is at least one state, a colon and exactly one class: "HGI:H" passes, while
    // "H:HH" and ":H" fail.
    if (colon == std::string_view::npos || colon == 0 || colon + 2 != entry.size()) {
      error = "entry '" + std::string(entry) + "' is not STATES:CLASS";
      return false;
    }
    const char c = entry[colon + 1];
    if (c <= ' ' || c > '~') {
      error = "class of '" + std::string(entry) + "' is no printable, non-blank character";
      return false;
    }
    for (char s : entry.substr(0, colon)) {
      // Example: "HGI:H,EB:E,*:X" sends T S P and '-' to X.
      if (s == '*') {
        if (have_rest) {
          error = "'*' given twice";
          return false;
        }
        have_rest = true;
        rest = c;
        continue;
      }
      if (kDsspStates.find(s) == std::string_view::npos) {
        error = std::string("'") + s + "' is no DSSP state (HBEGITSP, or - for none)";
        return false;
      }
      char& slot = cls[static_cast<unsigned char>(s)];
      if (slot != 0) {
        error = std::string("state '") + s + "' given twice";
        return false;
      }
      slot = c;
    }
    start = end + 1;
  }
  // States named nowhere take the '*' class, or C when no '*' appears.
  for (char s : kDsspStates) {
    char& slot = cls[static_cast<unsigned char>(s)];
    if (slot == 0) slot = rest;
  }
  cls_ = cls;
  return true;
}

std::string dssp_stem(std::string_view filename) {
  const std::size_t slash = filename.rfind('/');
  std::string_view base = slash == std::string_view::npos ? filename : filename.substr(slash + 1);
  std::string_view stem = base;
  for (std::string_view suffix : {".gz", ".Z"}) {
    // Stripped only when something remains, so a name that is just ".gz" keeps it.
    if (stem.size() > suffix.size() && stem.substr(stem.size() - suffix.size()) == suffix) {
      stem.remove_suffix(suffix.size());
      break;
    }
  }
  const std::size_t dot = stem.rfind('.');
  // dot > 0 keeps a leading-dot name such as ".dssp" whole; "/data/1abc.dssp.gz" gives "1abc".
  if (dot != std::string_view::npos && dot > 0) stem = stem.substr(0, dot);
  return std::string(stem.empty() ? base : stem);
}

// Line lists: files held in memory as chains of their meaningful lines.
#include "lstutils.h"

#include <utility>

#include "alloc.h"
#include "fatal.h"
#include "scan.h"
#include "streams.h"
#include "readerr.h"
#include "strutils.h"

// Only namelist_read, linelist_read and linelist_pread check this flag before printing their count
// line. Every other reader in this file prints its count unconditionally.
int list_verbose = 1;

// Any nonzero value turns the count lines back on, because the readers test the flag only for
// truth.
void set_list_verbose(int verbose) { list_verbose = verbose; }

namespace {

// Reads the chain and counts its nodes; no report.
std::unique_ptr<LONGLINELIST> read_chain(std::FILE* fp, int* count) {
  // Unlike read_nodes, this reader keeps each meaningful line whole with no length cap. It also
  // skips a line that is exactly "\n" itself, instead of leaving that to a maker.
  std::unique_ptr<LONGLINELIST> head;
  LONGLINELIST* tail = nullptr;
  int n = 0;
  std::string text;
  while (read_line(fp, text)) {
    // Comments, empty lines and a lone newline carry nothing.
    if (text.empty() || text[0] == '#' || text == "\n") continue;
    // The line runs up to its first newline, or to the end when the text has none, as a last line
    // may not. For example, "abc\n" gives len 3 and stores "abc". A line of blanks is not skipped
    // and is stored as its blanks.
    std::size_t len = text.find('\n');
    if (len == std::string::npos) len = text.size();
    // A failed allocation ends the process with this message, so a node returned here is never
    // null.
    std::unique_ptr<LONGLINELIST> node = allocate([] { return std::make_unique<LONGLINELIST>(); },
                                                  "Error. Cannot allocate longlinelist. Exit\n");
    // The copy into node->line is itself an allocation. It goes through allocate so that a failure
    // reports the length that could not be stored.
    allocate([&] { node->line.assign(text, 0, len); },
             [len] { return cformat("Cannot allocate cvector %i %i\n", 0, static_cast<int>(len)); });
    chain_append(head, tail, std::move(node));
    // The count is written to *count only after the loop, so it covers exactly the nodes that were
    // linked.
    ++n;
  }
  *count = n;
  return head;
}

}  // namespace

// The path is taken by non-const reference because stream_input may expand "$" references in it in
// place. The count line then shows the expanded form.
std::unique_ptr<LONGLINELIST> longlinelist_read(std::string& path, MessageSink& msg) {
  int is_pipe = 0;
  int compression = 0;
  // stream_close needs the is_pipe value filled in here to close the stream the right way. The
  // compression value is not used further in this function.
  InputStream in = stream_input(path, &is_pipe, &compression);
  int n = 0;
  std::unique_ptr<LONGLINELIST> head = read_chain(in.get(), &n);
  stream_close(in, is_pipe, path);
  msg.print("# Read %i elements on longlinelist %s\n", n, path.c_str());
  return head;
}

// The caller keeps ownership of fp. It is read to its end but never closed here.
std::unique_ptr<LONGLINELIST> longlinelist_read_fp(std::FILE* fp, const std::string& name, MessageSink& msg) {
  int n = 0;
  std::unique_ptr<LONGLINELIST> head = read_chain(fp, &n);
  msg.print("# Read %i elements on longlinelist %s\n", n, name.c_str());
  return head;
}

// Resetting the head releases the whole chain, because each node's destructor releases its
// successors.
void longlinelist_free(std::unique_ptr<LONGLINELIST>& head) { head.reset(); }

std::unique_ptr<LONGLINELIST> longlinelist_alloc() {
  return allocate_or_null([] { return std::make_unique<LONGLINELIST>(); });
}

std::vector<LONGLINELIST*> longlinelist_table(int n) {
  // A negative n is refused before any allocation is tried. An n of 0 gives an empty table.
  if (n < 0) fatal("Error. Cannot allocate LONGLINELIST TABLE %i\n", n);
  return allocate([n] { return std::vector<LONGLINELIST*>(static_cast<std::size_t>(n), nullptr); },
                  [n] { return cformat("Error. Cannot allocate LONGLINELIST TABLE %i\n", n); });
}

// ---------------------------------------------------------------------------
// Name, line and pair lists

namespace {

// A word or line that does not fit its field is refused, never cut.
void check_fits(const std::string& text, std::size_t cap, const char* what, const char* list,
                const std::string& source) {
  // The cap counts a terminator, so with LIST_WORD_CAP 56 a 55-character word passes and a
  // 56-character word ends the process. The message reports cap - 1, that is 55, as the limit.
  if (text.size() >= cap) {
    fatal("Error. %s of %zu characters in %s %s is too long (at most %zu)\n", what, text.size(), list, source.c_str(),
          cap - 1);
  }
}

// Allocates a node or ends the process with `message`.
template <class Node>
std::unique_ptr<Node> new_node(const char* message) {
  return allocate([] { return std::make_unique<Node>(); }, message);
}

// Reads the lines of `fp`, each whole; passes over comments and empty lines
// and hands every other line to `make`, which returns its node or null when
// the line does not give what the list needs. Returns the chain in file order.
template <class Node, class Make>
std::unique_ptr<Node> read_nodes(std::FILE* fp, Make&& make, int* count) {
  std::unique_ptr<Node> head;
  Node* tail = nullptr;
  int n = 0;
  std::string text;
  while (read_line(fp, text)) {
    // A lone "\n" is not skipped here; it is passed to make. name_maker and pair_maker find no
    // word in it, and line_maker finds len 0, so all three return null for it.
    if (text.empty() || text[0] == '#') continue;
    std::unique_ptr<Node> node = make(text);
    // A line the maker rejects is neither linked nor counted.
    if (!node) continue;
    chain_append(head, tail, std::move(node));
    ++n;
  }
  *count = n;
  return head;
}

// Reads a list from a file opened with stream_input.
template <class Node, class Make>
std::unique_ptr<Node> read_file_list(std::string& path, Make&& make, int* count) {
  int is_pipe = 0;
  int compression = 0;
  // The is_pipe value set here is handed back to stream_close so it can close the stream the way
  // it was opened.
  InputStream in = stream_input(path, &is_pipe, &compression);
  std::unique_ptr<Node> head = read_nodes<Node>(in.get(), make, count);
  stream_close(in, is_pipe, path);
  return head;
}

// The output of a shell command; closed (and the command waited for) when it
// goes out of scope, also when a refused line ends the process.
struct CommandPipe {
  std::FILE* fp;
  // The "e" in the mode sets close-on-exec on the pipe descriptor, which is a glibc extension to
  // popen. This keeps later child processes from inheriting it.
  explicit CommandPipe(const std::string& command) : fp(popen(command.c_str(), "re")) {
    // Line lists read from a command also report NAMELIST in this message.
    if (fp == nullptr) fatal("Error. Cannot read NAMELIST from process %s. Exit\n", command.c_str());
    stream_name_set(fp, command);
  }
  ~CommandPipe() {
    // The name registered for fp is forgotten before pclose, so no registration outlives the
    // stream.
    stream_name_forget(fp);
    pclose(fp);
  }
  // Copies are deleted so that pclose runs exactly once per opened pipe.
  CommandPipe(const CommandPipe&) = delete;
  CommandPipe& operator=(const CommandPipe&) = delete;
};

template <class Node, class Make>
std::unique_ptr<Node> read_command_list(const std::string& command, Make&& make, int* count) {
  // The pipe outlives read_nodes. It is closed, and the command waited for, only after the chain
  // has been built.
  CommandPipe pipe(command);
  return read_nodes<Node>(pipe.fp, make, count);
}

// "%s": the line's first word.
auto name_maker(const std::string& source) {
  // The lambda holds source by reference, so the path or command it refers to must outlive the
  // read. Each caller below passes its own argument, which does.
  return [&source](const std::string& line) -> std::unique_ptr<NAMELIST> {
    const char* p = line.c_str();
    std::string word;
    // A line with no word, such as blanks followed by a newline, yields null and is skipped.
    if (!scan_s(p, word)) return nullptr;
    check_fits(word, LIST_WORD_CAP, "Word", "namelist", source);
    auto node = new_node<NAMELIST>("Error. Cannot allocate namelist. Exit\n");
    node->name = std::move(word);
    return node;
  };
}

// "%[^\n]": the line up to its newline, at least one character.
auto line_maker(const std::string& source) {
  return [&source](const std::string& line) -> std::unique_ptr<LINELIST> {
    std::size_t len = line.find('\n');
    // len is 0 only for a line that starts with a newline. When there is no newline at all, npos
    // makes substr take the whole text.
    if (len == 0) return nullptr;
    std::string text = line.substr(0, len);
    check_fits(text, LIST_LINE_CAP, "Line", "linelist", source);
    auto node = new_node<LINELIST>("Error. Cannot allocate linelist. Exit\n");
    node->line = std::move(text);
    return node;
  };
}

// "%s %s": the line's first two words.
template <class Node>
auto pair_maker(const std::string& source, std::size_t cap2, const char* list) {
  // cap2 limits only the second word: LIST_WORD_CAP for PAIRLIST and LIST_LONGWORD_CAP for
  // PAIRLISTLONG. Any words after the second are ignored.
  return [&source, cap2, list](const std::string& line) -> std::unique_ptr<Node> {
    const char* p = line.c_str();
    std::string w1;
    std::string w2;
    // A line with fewer than two words yields null, so it is skipped.
    if (!scan_s(p, w1) || !scan_s(p, w2)) return nullptr;
    check_fits(w1, LIST_WORD_CAP, "Word", list, source);
    check_fits(w2, cap2, "Word", list, source);
    auto node = new_node<Node>("Error. Cannot allocate pairlist. Exit\n");
    node->name1 = std::move(w1);
    node->name2 = std::move(w2);
    return node;
  };
}

// A table of n null references, or the end of the process with
// "Error. Cannot allocate <NAME> TABLE n".
template <class Node>
std::vector<Node*> make_table(int n, const char* name) {
  if (n < 0) fatal("Error. Cannot allocate %s TABLE %i\n", name, n);
  return allocate([n] { return std::vector<Node*>(static_cast<std::size_t>(n), nullptr); },
                  [n, name] { return cformat("Error. Cannot allocate %s TABLE %i\n", name, n); });
}

// The list appends: `tail` refers to the node appended itself afterwards.
template <class Node>
Node* append_node(std::unique_ptr<Node>& head, std::unique_ptr<Node> node, Node*& tail) {
  // The raw pointer is taken before the move, because node is empty once it has been handed to
  // chain_append.
  Node* added = node.get();
  chain_append(head, tail, std::move(node));
  // The tail is set here explicitly, so after any append it refers to the node just added.
  tail = added;
  // For a chain that was empty before the call, the returned head is the appended node itself.
  return head.get();
}

}  // namespace

std::unique_ptr<NAMELIST> namelist_alloc() {
  return allocate_or_null([] { return std::make_unique<NAMELIST>(); });
}
std::unique_ptr<LINELIST> linelist_alloc() {
  return allocate_or_null([] { return std::make_unique<LINELIST>(); });
}
std::unique_ptr<PAIRLIST> pairlist_alloc() {
  return allocate_or_null([] { return std::make_unique<PAIRLIST>(); });
}
std::unique_ptr<PAIRLISTLONG> pairlistlong_alloc() {
  return allocate_or_null([] { return std::make_unique<PAIRLISTLONG>(); });
}

std::vector<NAMELIST*> namelist_table(int n) { return make_table<NAMELIST>(n, "NAMELIST"); }
std::vector<LINELIST*> linelist_table(int n) { return make_table<LINELIST>(n, "LINELIST"); }

NAMELIST* namelist_append(std::unique_ptr<NAMELIST>& head, std::unique_ptr<NAMELIST> node, NAMELIST*& tail) {
  return append_node(head, std::move(node), tail);
}

LINELIST* linelist_append(std::unique_ptr<LINELIST>& head, std::unique_ptr<LINELIST> node, LINELIST*& tail) {
  return append_node(head, std::move(node), tail);
}

NAMELIST* namelist_find(NAMELIST* head, const std::string& name) {
  for (NAMELIST* p = head; p != nullptr; p = p->next.get()) {
    // This is a linear, exact, case-sensitive comparison that returns the first match. A null head
    // returns null at once.
    if (p->name == name) return p;
  }
  return nullptr;
}

PAIRLISTLONG* pairlistlong_find(PAIRLISTLONG* head, const std::string& name) {
  for (PAIRLISTLONG* p = head; p != nullptr; p = p->next.get()) {
    // Only name1 is compared; name2 is never searched.
    if (p->name1 == name) return p;
  }
  return nullptr;
}

LINELIST* linelist_find(LINELIST* head, const std::string& pattern) {
  for (LINELIST* p = head; p != nullptr; p = p->next.get()) {
    // This is a substring test, so an empty pattern matches the first node, because find("")
    // returns 0.
    if (p->line.find(pattern) != std::string::npos) return p;
  }
  return nullptr;
}

void linelist_split(LINELIST* head) {
  for (LINELIST* p = head; p != nullptr; p = p->next.get()) {
    // Calling this again overwrites earlier words, and nword always equals the size of wordlist.
    p->wordlist = split(p->line);
    p->nword = static_cast<int>(p->wordlist.size());
  }
}

void namelist_free(std::unique_ptr<NAMELIST>& head) { head.reset(); }
void linelist_free(std::unique_ptr<LINELIST>& head) { head.reset(); }
void pairlist_free(std::unique_ptr<PAIRLIST>& head) { head.reset(); }
void pairlistlong_free(std::unique_ptr<PAIRLISTLONG>& head) { head.reset(); }

std::unique_ptr<NAMELIST> namelist_read(std::string& path, MessageSink& msg) {
  int n = 0;
  auto head = read_file_list<NAMELIST>(path, name_maker(path), &n);
  // The count line here is gated by list_verbose, while namelist_pread below always prints its
  // count.
  if (list_verbose) msg.print("# Read %i elements on namelist %s\n", n, path.c_str());
  return head;
}

std::unique_ptr<NAMELIST> namelist_pread(const std::string& command, MessageSink& msg) {
  int n = 0;
  auto head = read_command_list<NAMELIST>(command, name_maker(command), &n);
  msg.print("# Read %i elements on namelist %s\n", n, command.c_str());
  return head;
}

std::unique_ptr<LINELIST> linelist_read(std::string& path, MessageSink& msg) {
  int n = 0;
  auto head = read_file_list<LINELIST>(path, line_maker(path), &n);
  if (list_verbose) msg.print("# Read %i elements on linelist %s\n", n, path.c_str());
  return head;
}

std::unique_ptr<LINELIST> linelist_pread(const std::string& command, MessageSink& msg) {
  int n = 0;
  auto head = read_command_list<LINELIST>(command, line_maker(command), &n);
  if (list_verbose) msg.print("# Read %i elements on linelist %s\n", n, command.c_str());
  return head;
}

std::unique_ptr<PAIRLIST> pairlist_read(std::string& path, MessageSink& msg) {
  int n = 0;
  // Both words of a PAIRLIST share the same 55-character limit.
  auto head = read_file_list<PAIRLIST>(path, pair_maker<PAIRLIST>(path, LIST_WORD_CAP, "pairlist"), &n);
  msg.print("# Read %i elements on pairlist %s\n", n, path.c_str());
  return head;
}

std::unique_ptr<PAIRLISTLONG> pairlistlong_read(std::string& path, MessageSink& msg) {
  int n = 0;
  // Only the second word gets the long cap of 49,999 characters; the first keeps the 55-character
  // limit.
  auto head = read_file_list<PAIRLISTLONG>(path, pair_maker<PAIRLISTLONG>(path, LIST_LONGWORD_CAP, "pairlistlong"), &n);
  msg.print("# Read %i elements on pairlistlong %s\n", n, path.c_str());
  return head;
}

// ---------------------------------------------------------------------------
// Prediction lists

namespace {

// Scans "ID %s pep %s epep %s aff %f cle %f{ncle} tap %f ISEPI %i", and with
// `closing` an optional closing word, into a new record; null when the line
// does not give every item.
std::unique_ptr<PREDLIST> scan_pred(const std::string& line, int ncle, bool closing, const std::string& source) {
  const char* p = line.c_str();
  std::string id;
  std::string pep;
  std::string epep;
  float aff = 0.0f;
  float tap = 0.0f;
  int isepi = 0;
  // The values are gathered in a temporary vector and copied into the record only after the whole
  // line has scanned. A line that fails partway therefore allocates no record.
  std::vector<float> cle(static_cast<std::size_t>(ncle));
  bool ok = scan_lit(p, "ID ") && scan_s(p, id) && scan_lit(p, " pep ") && scan_s(p, pep) && scan_lit(p, " epep ") &&
            scan_s(p, epep) && scan_lit(p, " aff ") && scan_f(p, aff) && scan_lit(p, " cle ");
  // Each of the ncle values is read as a " " literal followed by a float. The loop stops at the
  // first failure, which leaves ok false.
  for (std::size_t i = 0; ok && i < cle.size(); ++i) ok = scan_lit(p, " ") && scan_f(p, cle[i]);
  ok = ok && scan_lit(p, " tap ") && scan_f(p, tap) && scan_lit(p, " ISEPI ") && scan_i(p, isepi);
  // Any missing or malformed item makes the line a non-match, so it is skipped and not counted.
  if (!ok) return nullptr;
  std::string extra;
  // When closing is false, anything after the ISEPI value is ignored. When no closing word is
  // present, extra keeps its default "UNDEF".
  bool has_extra = closing && scan_s(p, extra);

  // Lengths are checked only after a line has fully matched. A valid line with an overlong id,
  // pep, epep or extra word still ends the process.
  for (const std::string* w : {&id, &pep, &epep}) check_fits(*w, LIST_WORD_CAP, "Word", "predlist", source);
  if (has_extra) check_fits(extra, LIST_WORD_CAP, "Word", "predlist", source);

  auto rec = new_node<PREDLIST>("Error. Cannot allocate predlist. Exit\n");
  rec->id = std::move(id);
  rec->pep = std::move(pep);
  rec->epep = std::move(epep);
  rec->aff = aff;
  rec->tap = tap;
  rec->isepi = isepi;
  rec->ncle = ncle;
  // The values are indexed 0 to ncle - 1, for example 0 to 8 for the nine values of the long form.
  rec->cle = fvector(0, ncle - 1);
  for (int i = 0; i < ncle; ++i) rec->cle[i] = cle[static_cast<std::size_t>(i)];
  if (has_extra) rec->extra = std::move(extra);
  return rec;
}

template <class Make>
std::unique_ptr<PREDLIST> read_predlist(std::string& path, Make&& make, MessageSink& msg) {
  int n = 0;
  auto head = read_file_list<PREDLIST>(path, make, &n);
  // This count line is always printed; list_verbose is not consulted.
  msg.print("# Read %i elements on predlist %s\n", n, path.c_str());
  return head;
}

}  // namespace

std::unique_ptr<PREDLIST> predlist_alloc() {
  return allocate_or_null([] { return std::make_unique<PREDLIST>(); });
}

std::vector<PREDLIST*> predlist_table(int n) { return make_table<PREDLIST>(n, "PREDLIST"); }

std::unique_ptr<PREDLIST> predlistshort_read(std::string& path, MessageSink& msg) {
  // The short form reads one cle value and ignores any closing word.
  return read_predlist(
      path, [&path](const std::string& line) { return scan_pred(line, 1, false, path); }, msg);
}

std::unique_ptr<PREDLIST> predlist_read(std::string& path, MessageSink& msg) {
  // The long form reads nine cle values and stores an optional closing word in extra.
  return read_predlist(
      path, [&path](const std::string& line) { return scan_pred(line, 9, true, path); }, msg);
}

void predlist_free(std::unique_ptr<PREDLIST>& head) { head.reset(); }

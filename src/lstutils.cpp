// Line lists: files held in memory as chains of their meaningful lines.
#include "lstutils.h"

#include <new>

#include "fatal.h"
#include "strutils.h"

int list_verbose = 1;

void set_list_verbose(int verbose) { list_verbose = verbose; }

namespace {

// Reads the chain and counts its nodes; no report.
std::unique_ptr<LONGLINELIST> read_chain(std::FILE* fp, int* count) {
  std::unique_ptr<LONGLINELIST> head;
  // Appending at the tail keeps the file's line order.
  LONGLINELIST* tail = nullptr;  // appending here keeps the reading linear
  int n = 0;
  std::string text;
  while (read_line(fp, text)) {
    // Comments, empty lines and a lone newline carry nothing.
    if (text.empty() || text[0] == '#' || text == "\n") continue;
    // read_line keeps the newline, so the stored line stops before it.
    std::size_t len = text.find('\n');
    if (len == std::string::npos) len = text.size();
    std::unique_ptr<LONGLINELIST> node(new (std::nothrow) LONGLINELIST);
    if (!node) fatal("Error. Cannot allocate longlinelist. Exit\n");
    try {
      node->line.assign(text, 0, len);
    } catch (const std::bad_alloc&) {
      fatal("Cannot allocate cvector %i %i\n", 0, static_cast<int>(len));
    }
    // The raw pointer is taken before the move empties `node`.
    LONGLINELIST* raw = node.get();
    if (tail == nullptr) {
      head = std::move(node);
    } else {
      tail->next = std::move(node);
    }
    // `tail` always points at the last node, which is owned by its predecessor or by `head`.
    tail = raw;
    ++n;
  }
  *count = n;
  return head;
}

}  // namespace

std::unique_ptr<LONGLINELIST> longlinelist_read(std::string& path) {
  int is_pipe = 0;
  int compression = 0;
  InputStream in = stream_input(path, &is_pipe, &compression);
  int n = 0;
  std::unique_ptr<LONGLINELIST> head = read_chain(in.get(), &n);
  // For a decompressor pipe this may end the process before the count is printed.
  stream_close(in, is_pipe, path);
  outf("# Read %i elements on longlinelist %s\n", n, path.c_str());
  return head;
}

std::unique_ptr<LONGLINELIST> longlinelist_read_fp(std::FILE* fp, const std::string& name) {
  int n = 0;
  std::unique_ptr<LONGLINELIST> head = read_chain(fp, &n);
  outf("# Read %i elements on longlinelist %s\n", n, name.c_str());
  return head;
}

// The node destructor walks the chain iteratively, so even a long list is freed without deep
// recursion.
void longlinelist_free(std::unique_ptr<LONGLINELIST>& head) { head.reset(); }

std::unique_ptr<LONGLINELIST> longlinelist_alloc() {
  // Returns null when memory is exhausted, so callers must check.
  return std::unique_ptr<LONGLINELIST>(new (std::nothrow) LONGLINELIST);
}

std::vector<LONGLINELIST*> longlinelist_table(int n) {
  // A negative n would wrap in the size_t cast, so it is refused first.
  if (n < 0) fatal("Error. Cannot allocate LONGLINELIST TABLE %i\n", n);
  try {
    return std::vector<LONGLINELIST*>(static_cast<std::size_t>(n), nullptr);
  } catch (const std::bad_alloc&) {
    fatal("Error. Cannot allocate LONGLINELIST TABLE %i\n", n);
  }
}

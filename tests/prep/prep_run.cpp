/*
 * Helpers that run the prep and respred binaries for the tests and check what they print.
 * run_prep_cases drives table rows: each row gets a fresh TempDir holding the input and any extra
 * files, and the input may be gzipped in place. "IN" in the arguments becomes the input's path,
 * and run_prep gets the same text on standard input. Standard error is then compared with that
 * path turned back into "IN". run_pipeline wraps both binaries as shell functions so that
 * pipelines can call them by name.
 */
#include "prep_run.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "test_util.h"

// An embedded quote closes the quote, adds an escaped quote and reopens, so a'b becomes 'a'\''b'.
std::string shell_quote(const std::string& word) {
  std::string q;
  q.reserve(word.size() + 2);
  q.push_back('\'');
  for (char c : word) {
    if (c == '\'') {
      q.append("'\\''");
    } else {
      q.push_back(c);
    }
  }
  q.push_back('\'');
  return q;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  // The search resumes after the inserted text, so a `to` that contains `from`, as in crlf, is not
  // replaced again: "a\nb" gives "a\r\nb" once.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string top_folder() { return std::filesystem::canonical(std::string(DATA_DIR) + "/../..").string(); }

RunResult run_pipeline(const std::string& pipeline, const std::string& folder) {
  std::string cmd = "prep() { ";
  cmd.append(shell_quote(PREP_BIN)).append(" \"$@\"; }");
  cmd.append(" && respred() { ").append(shell_quote(RESPRED_BIN)).append(" \"$@\"; }");
  cmd.append(" && ").append(pipeline);
  return run_script(cmd, {.folder = folder});
}

RunResult run_prep(const std::vector<std::string>& args, const std::string& input, const std::string& folder) {
  std::vector<std::string> argv = {PREP_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv, {.input = input, .folder = folder});
}

RunResult run_on_held_out_predictions(const std::string& consumer) {
  return run_pipeline("respred -slist -pc -a examples/test.act.gz examples/nets_seq.lst | " + consumer, top_folder());
}

std::string two_residues_each(const std::vector<std::string>& names) {
  std::string t;
  for (const std::string& n : names) {
    t += "H A " + n + " 1 0.800000 0.100000 0.100000 H\n";
    t += "E C " + n + " 2 0.200000 0.300000 0.500000 C\n";
  }
  return t;
}

void run_prep_cases(const char* subcommand, const std::vector<PrepCase>& cases) {
  for (const PrepCase& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    const std::string in = dir.write("in", c.input);
    for (const auto& [name, text] : c.more) dir.write(name, text);
    if (c.gzip) {
      // gzip -n leaves the name and time out of the archive; moving the .gz back keeps the path
      // the row's arguments refer to.
      ASSERT_EQ(run_shell("gzip -n " + shell_quote(in) + " && mv " + shell_quote(in) + ".gz " + shell_quote(in)), 0);
    }
    std::vector<std::string> args = {subcommand};
    for (const std::string& a : c.args) args.push_back(a == "IN" ? in : a);
    const RunResult r = run_prep(args, c.input, dir.path().string());
    EXPECT_EQ(r.status, c.want.status);
    EXPECT_EQ(r.out, c.want.out);
    // The temp folder's path differs on each run, so it is mapped back to "IN" before the
    // comparison.
    EXPECT_EQ(replace_all(r.err, in, "IN"), c.want.err);
  }
}

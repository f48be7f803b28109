#include "prep_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "test_util.h"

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
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string top_folder() { return std::filesystem::canonical(std::string(DATA_DIR) + "/../..").string(); }

namespace {

// Runs `cmd` through bash with `input` on standard input.
RunResult run_bash(const std::string& cmd, const std::string& input) {
  TempDir tmp;
  const std::string in = tmp.write("stdin", input);
  const std::string out = (tmp.path() / "stdout").string();
  const std::string err = (tmp.path() / "stderr").string();
  std::string line = "bash -c ";
  line.append(shell_quote(cmd));
  line.append(" <").append(shell_quote(in));
  line.append(" >").append(shell_quote(out));
  line.append(" 2>").append(shell_quote(err));
  RunResult r;
  const int status = std::system(line.c_str());
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

}  // namespace

RunResult run_pipeline(const std::string& pipeline, const std::string& folder) {
  std::string cmd = "cd ";
  cmd.append(shell_quote(folder));
  cmd.append(" && prep() { ").append(shell_quote(PREP_BIN)).append(" \"$@\"; }");
  cmd.append(" && respred() { ").append(shell_quote(RESPRED_BIN)).append(" \"$@\"; }");
  cmd.append(" && ").append(pipeline);
  return run_bash(cmd, "");
}

RunResult run_prep(const std::vector<std::string>& args, const std::string& input, const std::string& folder) {
  std::string cmd = "cd ";
  cmd.append(shell_quote(folder)).append(" && exec ").append(shell_quote(PREP_BIN));
  for (const std::string& a : args) cmd.append(" ").append(shell_quote(a));
  return run_bash(cmd, input);
}

void run_prep_cases(const char* subcommand, const std::vector<PrepCase>& cases) {
  for (const PrepCase& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    const std::string in = dir.write("in", c.input);
    for (const auto& [name, text] : c.more) dir.write(name, text);
    if (c.gzip) {
      ASSERT_EQ(run_shell("gzip -n " + shell_quote(in) + " && mv " + shell_quote(in) + ".gz " + shell_quote(in)), 0);
    }
    std::vector<std::string> args = {subcommand};
    for (const std::string& a : c.args) args.push_back(a == "IN" ? in : a);
    const RunResult r = run_prep(args, c.input, dir.path().string());
    EXPECT_EQ(r.status, c.want.status);
    EXPECT_EQ(r.out, c.want.out);
    EXPECT_EQ(replace_all(r.err, in, "IN"), c.want.err);
  }
}

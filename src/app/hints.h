// Hints: one line on standard error after a message of the predictor that
// does not say what to do, naming the likely fix. They never change
// standard output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fatal.h"
#include "messages.h"
#include "sysutils.h"

// The lines a parser prints, passed on to `to` and kept: when the command
// line cannot be used, the notices among them (the lines that are not "#"
// lines: "Unrecognized parameter: ...", "Caution, ...") belong to the error.
class RecordingSink final : public MessageSink {
 public:
  explicit RecordingSink(MessageSink& to) : to_(to) {}
  void write(std::string_view text) override {
    to_.write(text);
    text_.append(text);
  }
  std::string notices() const {
    std::string kept;
    std::size_t at = 0;
    while (at < text_.size()) {
      std::size_t end = text_.find('\n', at);
      end = end == std::string::npos ? text_.size() : end + 1;
      if (text_[at] != '#') kept.append(text_, at, end - at);
      at = end;
    }
    return kept;
  }

 private:
  MessageSink& to_;
  std::string text_;
};

// What the hints need to know of a run: the words as given and the files.
struct Invocation {
  std::vector<std::string> words;  // the command line as given, program name first
  std::string net;                 // the weight file or list
  bool list = false;               // -slist
  std::string act, prof;           // -a and -p as given
};

// The hint for a command line the parser refused (`notices`: the lines it
// printed that are not "#" lines), or "".
std::string parser_hint(const ProcessExit& e, const std::string& notices, const Invocation& inv,
                        const std::vector<PARAM>& table);

// The hint for an error of the run (the networks or the residue files), or "".
std::string run_hint(const ProcessExit& e, const Invocation& inv);

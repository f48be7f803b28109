// Message sinks: where a reader or a list operation puts its "#" lines,
// listings and warnings. The caller chooses: the output channel (the
// default), a string (a buffer per sequence, or a test), or nowhere. Errors
// that end the process do not come here; they go through fatal.h.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

class MessageSink {
 public:
  MessageSink() = default;
  MessageSink(const MessageSink&) = delete;
  MessageSink& operator=(const MessageSink&) = delete;
  virtual ~MessageSink() = default;

  // Takes `text` as it is, every byte of it.
  virtual void write(std::string_view text) = 0;
  // Takes the texts one after the other; a sink that writes to a file may
  // write them in one call.
  virtual void write_all(std::span<const std::string_view> texts) {
    for (const std::string_view t : texts) write(t);
  }

  // Formats as printf does and writes the result.
  [[gnu::format(printf, 2, 3)]] void print(const char* fmt, ...);
};

// Writes to the current output channel (out_stream() of fatal.h, so a
// redirected channel is followed), exactly as outf() would.
class StdoutSink final : public MessageSink {
 public:
  void write(std::string_view text) override;
  // Writes the texts after what the channel holds and flushes it, in one
  // write call where the system takes it so. A failed write ends the run
  // ("Error. Cannot write to standard output").
  void write_all(std::span<const std::string_view> texts) override;
};

// Collects the messages in a string.
class StringSink final : public MessageSink {
 public:
  void write(std::string_view text) override { text_.append(text); }
  const std::string& str() const { return text_; }
  // Gives the text collected so far and starts again empty.
  std::string take() { return std::exchange(text_, std::string()); }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

// Drops every message.
class NullSink final : public MessageSink {
 public:
  void write(std::string_view) override {}
};

// The process-wide sinks: the output channel, and nowhere.
MessageSink& stdout_sink();
MessageSink& null_sink();

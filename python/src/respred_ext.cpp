// respred._respred: the prediction engine for Python. The package's Python
// part (respred/__init__.py) takes the caller's sequences apart and wraps
// what this module returns; everything that decides a value is the library's.
//
// Errors the library throws (ProcessExit) become respred.Error with the
// message the command line prints. While the engine runs the interpreter
// lock is released; the sequences' source takes it back between sequences to
// look for signals (Ctrl-C), so a KeyboardInterrupt ends a long run there.
#include <Python.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "actutils.h"
#include "chain.h"
#include "chain_reader.h"
#include "engine.h"
#include "fasta_reader.h"
#include "fatal.h"
#include "messages.h"
#include "nnutils.h"
#include "picture.h"
#include "respred_version.h"
#include "web_text.h"
#include "xyzutils.h"

namespace py = pybind11;

namespace {

// respred.Error, and the error raised for an argument of the wrong type
// (both respred.Error and TypeError).
PyObject* error_type = nullptr;
// Both stay null until the module is imported; the exception translator reads them, and
// raise_error then creates instances of them.
PyObject* type_error_type = nullptr;

// An error of this module's own checks: the same kind of message as the
// library's, raised as respred.Error.
[[noreturn]] void fail(std::string message) { throw ProcessExit{1, std::move(message) + "\n", Channel::out}; }

// Thrown for an argument of the wrong Python type. The translator raises it as
// respred.InputTypeError with status 1, so a caller can catch it either as respred.Error or as
// TypeError.
struct WrongType {
  std::string message;
};

// Thrown by a source when a signal handler raised an exception; the Python
// error is still set on the thread that checked.
struct Interrupted {};

// Thrown by a handler whose reader has gone: ends the run quietly.
struct Cancelled {};

// Builds an instance of `type` from the message with its final newlines stripped (fail and the
// library end messages with one) and sets the exit status as its attribute `status`. It then
// leaves that instance as the pending Python error. It creates Python objects, so the interpreter
// lock must be held.
void raise_error(PyObject* type, const std::string& message, int status) {
  std::string text = message;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  py::object e = py::reinterpret_borrow<py::object>(type)(text);
  e.attr("status") = status;
  PyErr_SetObject(type, e.ptr());
}

// The class letter of each residue: the first largest mean, as -pc prints it.
char class_of(const float* mean, int K, const std::string& alphabet) {
  // An index past the alphabet's end gives '?' instead of reading outside the string. For example,
  // with 4 outputs, a 3-letter alphabet and the largest mean at index 3, the class is '?'.
  const int k = listfmax(mean, K);
  return static_cast<std::size_t>(k) < alphabet.size() ? alphabet[static_cast<std::size_t>(k)] : '?';
}

// One sequence's predictions as the handler copies them (no Python objects:
// the handler runs without the interpreter lock).
struct Result {
  // Taken from the record of the first predicted residue; it stays empty when the prediction has
  // no records.
  std::string name;
  std::string letters;
  std::string labels;
  // One letter per residue, from class_of over that residue's row of means.
  std::string classes;
  std::vector<int> numbers;  // the residue numbers respred prints, from 1
  std::vector<float> means;  // residues x outputs
  // Has the same layout as means and is copied whether or not deviations were asked for; to_python
  // decides whether they reach Python.
  std::vector<float> sdev;
};

// Copies only the residues listed in p.residues, in their order. Each index selects a record and
// its K values, so residue i's means are p.means[i*K] to p.means[i*K+K-1]. The number reported is
// the index plus 1: residues {0, 2, 3} give the numbers 1, 3, 4.
Result copy_prediction(const SequencePrediction& p, const std::string& alphabet) {
  Result r;
  const std::size_t K = static_cast<std::size_t>(p.outputs);
  const std::size_t n = p.residues.size();
  // With no residues listed, the name still comes from record 0, provided any record exists.
  if (!p.records.empty()) r.name = p.records[p.residues.empty() ? 0 : static_cast<std::size_t>(p.residues[0])]->name;
  r.letters.reserve(n);
  r.labels.reserve(n);
  r.classes.reserve(n);
  r.numbers.reserve(n);
  // The n*K reservations let each insert in the loop append without reallocating.
  r.means.reserve(n * K);
  r.sdev.reserve(n * K);
  for (const int i : p.residues) {
    const std::size_t at = static_cast<std::size_t>(i);
    const ACTLIST& rec = *p.records[at];
    r.letters += rec.letter;
    r.labels += rec.label;
    r.numbers.push_back(i + 1);
    const float* mean = p.means.data() + at * K;
    r.means.insert(r.means.end(), mean, mean + K);
    // The deviations use the same offset as the means, which needs p.sdev to be as long as
    // p.means.
    r.sdev.insert(r.sdev.end(), p.sdev.data() + at * K, p.sdev.data() + (at + 1) * K);
    r.classes += class_of(mean, p.outputs, alphabet);
  }
  return r;
}

// A vector handed to numpy without a copy.
template <class T>
py::array_t<T> to_array(std::vector<T>&& v, std::vector<py::ssize_t> shape) {
  // The vector is moved to the heap, and the capsule owns it. The numpy array points at its
  // buffer, and the capsule deletes the vector when the array is released, so no element is
  // copied.
  auto* owned = new std::vector<T>(std::move(v));
  py::capsule base(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>(std::move(shape), owned->data(), base);
}

// (name, letters, labels, classes, numbers, means, sdev or None)
py::tuple to_python(Result&& r, int K, bool sdev) {
  // n counts the residues; the means and sdev vectors hold n*K values, so the shape {n, K} covers
  // each of them exactly.
  const auto n = static_cast<py::ssize_t>(r.numbers.size());
  py::object dev = py::none();
  if (sdev) dev = to_array(std::move(r.sdev), {n, K});
  // Names and labels are passed as bytes and decoded here. Invalid UTF-8 in a name is replaced
  // instead of raising, and latin-1 decodes any label byte to one character.
  return py::make_tuple(py::bytes(r.name).attr("decode")("utf-8", "replace"), py::str(r.letters),
                        py::bytes(r.labels).attr("decode")("latin-1"), py::str(r.classes),
                        to_array(std::move(r.numbers), {n}), to_array(std::move(r.means), {n, K}), dev);
}

// ---------------------------------------------------------------------------
// Sequences from Python strings

// The residue letters of a sequence as respred-prep fasta reads a record's
// lines (append_residue_letters on each line, a line ending at "\n" or
// "\r\n"), with the one '*' that ends it (a stop) dropped; a sequence
// without residues is refused.
std::string residue_letters(std::string_view text, const std::string& name) {
  std::string letters;
  letters.reserve(text.size());
  // Each pass takes one line up to the next '\n'; a last line without one is taken whole and ends
  // the loop.
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Dropping a '\r' before the newline makes Windows line ends read like Unix ones.
    if (line.ends_with('\r')) line.remove_suffix(1);
    // A returned character is one this line holds that is not a residue letter, and the first such
    // line fails the whole sequence.
    if (const std::optional<char> bad = append_residue_letters(line, letters)) {
      fail("Error. " + shown(*bad) + " in the sequence of " + name + " is not a residue letter");
    }
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  // This check comes before the stop is dropped, so empty text and a lone '*' get different
  // messages.
  if (letters.empty()) fail("Error. the record " + name + " has no residues");
  if (letters.ends_with('*')) letters.pop_back();  // a stop, not a residue
  if (letters.empty()) fail("Error. the sequence of " + name + " is only a stop ('*')");
  return letters;
}

// Values given for a sequence: a two-dimensional float array, one row per residue.
struct Values {
  // Keeps the converted array alive, because data points into it.
  py::array_t<float, py::array::c_style | py::array::forcecast> array;
  const float* data = nullptr;
  int columns = -99;  // -99: none given
};

// None gives columns -99. Anything that is neither an array nor a sequence, or a sequence numpy
// cannot turn into floats, is a wrong type. Shape faults are plain respred errors: for example, a
// 5-residue sequence with a 4x20 array fails on its row count.
Values take_values(const py::handle& given, std::size_t residues, const std::string& name, const char* what) {
  Values v;
  if (given.is_none()) return v;
  if (!py::isinstance<py::array>(given) && !py::isinstance<py::sequence>(given)) {
    throw WrongType{"Error. the " + std::string(what) + " of " + name + " is not an array"};
  }
  try {
    // forcecast converts other numeric types to float32, and c_style asks for row-major layout, so
    // row r and column c sit at data[r*columns + c].
    v.array = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(given);
  } catch (const py::error_already_set&) {
    v.array = {};
  }
  if (!v.array) {
    // The Python error that conversion may leave set is cleared, so that only the WrongType
    // reaches the caller.
    PyErr_Clear();
    throw WrongType{"Error. the " + std::string(what) + " of " + name + " is not an array of numbers"};
  }
  if (v.array.ndim() != 2) {
    fail("Error. the " + std::string(what) + " of " + name + " has " + std::to_string(v.array.ndim()) +
         " dimensions; it needs two (residues x values)");
  }
  if (static_cast<std::size_t>(v.array.shape(0)) != residues) {
    fail("Error. the " + std::string(what) + " of " + name + " has " + std::to_string(v.array.shape(0)) + " rows for " +
         std::to_string(residues) + " residues");
  }
  // Bounds the column count before it is narrowed to int.
  if (v.array.shape(1) > 1000000) fail("Error. the " + std::string(what) + " of " + name + " has too many values");
  v.data = v.array.data();
  v.columns = static_cast<int>(v.array.shape(1));
  return v;
}

// One checked sequence. It is built under the interpreter lock in predict and later only read by
// the source, while the lock is released.
struct StringInput {
  std::string name;
  std::string letters;
  // A columns value of -99 in either means that array was not given.
  Values prof, act;
  bool letters_only = false;  // no array at all: an activity block of letters without values
};

// One block of residue records: the letters, and `values` (columns each) when given.
std::unique_ptr<ACTLIST> make_block(const StringInput& in, char label, const Values* values) {
  // Builds one record per letter, at positions 1, 2, 3 and so on, all with the same name and
  // label. With values, the record at position pos takes row pos-1, so a 3x20 profile gives three
  // records with na 20.
  std::unique_ptr<ACTLIST> head;
  ACTLIST* tail = nullptr;
  int pos = 0;
  for (const char letter : in.letters) {
    std::unique_ptr<ACTLIST> rec = actlist_new();
    rec->label = label;
    rec->letter = letter;
    rec->name = in.name;
    rec->pos = ++pos;
    if (values != nullptr) {
      const auto n = static_cast<std::size_t>(values->columns);
      rec->na = values->columns;
      rec->act.reset(0, n);
      const float* row = values->data + static_cast<std::size_t>(pos - 1) * n;
      std::copy(row, row + n, rec->act.begin());
    }
    tail = chain_append(head, tail, std::move(rec));
  }
  return head;
}

// Looks for signals with the interpreter lock taken back, once per sequence.
void check_signals() {
  // The source runs with the lock released, so the lock must be taken back before asking Python
  // about signals. A handler that raised leaves its exception set, and Interrupted carries the run
  // out of the engine.
  py::gil_scoped_acquire gil;
  if (PyErr_CheckSignals() != 0) throw Interrupted{};
}

// Hands the engine the prepared inputs one at a time, in order. It keeps a reference, so the
// vector must outlive the run, as it does in predict.
class StringSource final : public SequenceSource {
 public:
  StringSource(const std::vector<StringInput>& inputs, char label) : inputs_(inputs), label_(label) {}
  bool at_end() override {
    // checked_ remembers the index already checked, so repeated at_end calls before a read check
    // signals once per sequence. Its starting value, the largest size_t, makes the very first call
    // check as well.
    if (checked_ != next_) {
      check_signals();
      checked_ = next_;
    }
    return next_ >= inputs_.size();
  }
  void read(std::unique_ptr<ACTLIST>& prof, std::unique_ptr<ACTLIST>& act, MessageSink&) override {
    const StringInput& in = inputs_.at(next_++);
    // A profile block is built only when a profile array was given.
    prof = in.prof.columns >= 0 ? make_block(in, label_, &in.prof) : nullptr;
    if (in.act.columns >= 0) {
      act = make_block(in, label_, &in.act);
    } else if (in.letters_only) {
      act = make_block(in, label_, nullptr);
    } else {
      act = nullptr;
    }
  }

 private:
  const std::vector<StringInput>& inputs_;
  char label_;
  std::size_t next_ = 0;
  std::size_t checked_ = static_cast<std::size_t>(-1);
};

int threads_for(const py::object& threads) {
  // None takes the thread count from the environment, as the command line would.
  if (threads.is_none()) {
    RunOptions o;
    read_environment(o);
    return o.threads;
  }
  // bool is a subclass of Python's int, so it is refused explicitly: threads=True is a wrong type,
  // not 1.
  if (!py::isinstance<py::int_>(threads) || py::isinstance<py::bool_>(threads)) {
    throw WrongType{"Error. threads must be a whole number"};
  }
  const long n = threads.cast<long>();
  if (n < 1 || n > 1024) fail("Error. threads must be a number from 1 to 1024, not " + std::to_string(n));
  return static_cast<int>(n);
}

// ---------------------------------------------------------------------------
// The ensemble

class Model {
 public:
  // The string label is picked to differ from the skip character: with skip '?' every residue is
  // labelled '.', and with any other skip it is labelled '?'.
  Model(std::shared_ptr<const Engine> engine, std::string source)
      : engine_(std::move(engine)), source_(std::move(source)) {
    const char skip = engine_->options().skipchar;
    label_ = skip == '?' ? '.' : '?';
  }

  const std::shared_ptr<const Engine>& engine() const { return engine_; }
  const std::string& source() const { return source_; }
  char label() const { return label_; }

  py::list predict(const py::list& names, const py::list& sequences, const py::list& profiles,
                   const py::list& activities, bool sdev, const py::object& threads) const;

 private:
  std::shared_ptr<const Engine> engine_;
  std::string source_;
  char label_;  // the label of every residue of a string: never the skip label
};

// The fields given from Python are set first and read_environment is called last, so any field it
// sets replaces the value set above. A skip of '' or '..' is refused.
RunOptions options_of(float imin, float imax, int z, const std::string& skip) {
  if (skip.size() != 1) fail("Error. skip must be one character, not '" + skip + "'");
  RunOptions o;
  o.imin = imin;
  o.imax = imax;
  o.maxsize = z;
  o.skipchar = skip[0];
  o.printclass = true;  // every prediction has its classes, as with -pc
  read_environment(o);
  return o;
}

std::unique_ptr<Model> model_from_list(const std::string& path, float imin, float imax, int z,
                                       const std::string& skip) {
  RunOptions o = options_of(imin, imax, z, skip);
  std::shared_ptr<const Engine> engine;
  {
    // The list file is read with the lock released, so other Python threads can run meanwhile.
    py::gil_scoped_release nogil;
    engine = std::make_shared<const Engine>(o, path, true, null_sink());
  }
  return std::make_unique<Model>(std::move(engine), path);
}

// Each path is paired with the weight at the same index. source joins the paths with ', ', so two
// files give 'a.syn, b.syn'.
std::unique_ptr<Model> model_from_networks(const std::vector<std::string>& paths, const std::vector<float>& weights,
                                           float imin, float imax, int z, const std::string& skip) {
  RunOptions o = options_of(imin, imax, z, skip);
  if (paths.empty()) fail("Error. No network given");
  if (weights.size() != paths.size()) {
    fail("Error. " + std::to_string(weights.size()) + " weights for " + std::to_string(paths.size()) + " networks");
  }
  std::shared_ptr<const Engine> engine;
  std::string source;
  for (const std::string& p : paths) source += (source.empty() ? "" : ", ") + p;
  {
    py::gil_scoped_release nogil;
    // Each file read and weighted as a list line names it.
    std::unique_ptr<SYNAPS_ZEL> head;
    SYNAPS_ZEL* tail = nullptr;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      std::string name = paths[i];
      // The networks already appended are owned by head, so a throw from a later read frees them
      // when head goes out of scope.
      std::unique_ptr<SYNAPS_ZEL> net = synaps_zel_read_file_new2(name, null_sink());
      net->filename = name;
      net->weight = weights[i];
      tail = chain_append(head, tail, std::move(net));
    }
    engine = std::make_shared<const Engine>(o, std::move(head), source, null_sink());
  }
  return std::make_unique<Model>(std::move(engine), source);
}

// Works in two phases. Under the lock, each input is checked and converted into a StringInput, and
// no Python object is touched after that. The engine then runs without the lock, collecting
// Results, and Python objects are built only once the lock is back.
py::list Model::predict(const py::list& names, const py::list& sequences, const py::list& profiles,
                        const py::list& activities, bool sdev, const py::object& threads) const {
  const std::size_t n = names.size();
  // The four lists are indexed together, one entry per sequence.
  if (sequences.size() != n || profiles.size() != n || activities.size() != n) fail("Error. inputs of unequal length");
  const int nthreads = threads_for(threads);
  std::vector<StringInput> inputs(n);
  for (std::size_t i = 0; i < n; ++i) {
    StringInput& in = inputs[i];
    const py::handle name = names[i];
    if (!py::isinstance<py::str>(name))
      throw WrongType{"Error. the name of sequence " + std::to_string(i + 1) + " is not a string"};
    in.name = name.cast<std::string>();
    // An empty fault means the name is accepted.
    const std::string fault = chain_name_fault(in.name);
    if (!fault.empty()) fail("Error. sequence " + std::to_string(i + 1) + ": " + fault);
    const py::handle seq = sequences[i];
    if (!py::isinstance<py::str>(seq)) {
      throw WrongType{"Error. the sequence of " + in.name + " is not a string but " +
                      py::str(py::type::handle_of(seq).attr("__name__")).cast<std::string>()};
    }
    in.letters = residue_letters(seq.cast<std::string>(), in.name);
    in.prof = take_values(profiles[i], in.letters.size(), in.name, "profile");
    in.act = take_values(activities[i], in.letters.size(), in.name, "activity values");
    // Marks a sequence with neither profile nor activity values, so the source still sends its
    // letters.
    in.letters_only = in.prof.columns < 0 && in.act.columns < 0;
  }

  std::vector<Result> results;
  results.reserve(n);
  // A reference into the engine, which the model keeps alive for the whole run.
  const std::string& alphabet = engine_->output_alphabet();
  try {
    py::gil_scoped_release nogil;
    StringSource source(inputs, label_);
    engine_->run(
        source, null_sink(), [&](const SequencePrediction& p) { results.push_back(copy_prediction(p, alphabet)); },
        nthreads);
  } catch (const Interrupted&) {
    // Interrupted means the error raised by the signal handler is still pending; error_already_set
    // takes it up and raises it unchanged, for example KeyboardInterrupt after Ctrl-C.
    throw py::error_already_set();
  }
  py::list out;
  const int K = engine_->outputs();
  // sdev decides only whether the deviations are handed to Python.
  for (Result& r : results) out.append(to_python(std::move(r), K, sdev));
  return out;
}

// ---------------------------------------------------------------------------
// Residue files predicted as a stream

// The engine runs on a thread of its own over a FileSource; the caller takes
// the sequences' predictions one at a time from a short queue, so memory
// holds a few sequences, not the file.
class FileRun {
 public:
  FileRun(std::shared_ptr<const Engine> engine, std::string profile, std::string activity, int threads, bool sdev)
      : engine_(std::move(engine)), sdev_(sdev) {
    // The worker starts at once. The file names are moved into the lambda, so they live as long as
    // the thread needs them.
    worker_ = std::thread([this, profile = std::move(profile), activity = std::move(activity), threads] {
      work(profile, activity, threads);
    });
  }
  // Destroying a run that has not finished cancels it and waits for the worker, so the thread
  // never outlives the object it uses.
  ~FileRun() { close(); }
  FileRun(const FileRun&) = delete;
  FileRun& operator=(const FileRun&) = delete;

  // Waits in 50 ms slices with the lock released, taking it back between slices to check for
  // signals. A queued result is returned first, even after the worker is done; the iteration ends
  // only when the queue is empty and done_ is set.
  py::tuple next() {
    for (;;) {
      std::optional<Result> r;
      bool finished = false;
      {
        py::gil_scoped_release nogil;
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return !queue_.empty() || done_; });
        if (!queue_.empty()) {
          r = std::move(queue_.front());
          queue_.pop_front();
          // Wakes the worker, which may be waiting for room in a full queue.
          cv_.notify_all();
        } else if (done_) {
          finished = true;
        }
      }
      if (r) return to_python(std::move(*r), engine_->outputs(), sdev_);
      if (finished) {
        join();
        // The worker's error is raised once; exchange clears it, so a later call finds the thread
        // joined and ends with a plain StopIteration.
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
        throw py::stop_iteration();
      }
      // A signal handler that raised ends the run: the pending error is captured, the worker is
      // stopped, and the error is raised to the caller.
      if (PyErr_CheckSignals() != 0) {
        py::error_already_set e;
        close();
        throw e;
      }
    }
  }

  // Stops the run (after the sequence in hand) and waits for its thread.
  void close() {
    {
      std::lock_guard lock(mu_);
      // cancel_ makes the worker's next hand-off throw Cancelled, and the results no one will read
      // are dropped. close may run more than once, because join does nothing once the thread is
      // joined.
      cancel_ = true;
      queue_.clear();
    }
    cv_.notify_all();
    join();
  }

 private:
  // PyGILState_Check tells whether this thread holds the interpreter lock; gil_scoped_release
  // needs it held, so the lock is released only in that case.
  void join() {
    if (!worker_.joinable()) return;
    if (PyGILState_Check() != 0) {
      py::gil_scoped_release nogil;
      worker_.join();
    } else {
      worker_.join();
    }
  }

  // Runs the whole file through the engine, copying each prediction into the queue. Every way out,
  // whether finishing, cancelling or failing, sets done_ under the lock and wakes the reader.
  // Errors other than Cancelled are kept for next to raise.
  void work(const std::string& profile, const std::string& activity, int threads) {
    std::exception_ptr error;
    try {
      FileSource source(profile, activity);
      const std::string& alphabet = engine_->output_alphabet();
      engine_->run(
          source, null_sink(),
          [this, &alphabet](const SequencePrediction& p) {
            Result r = copy_prediction(p, alphabet);
            std::unique_lock lock(mu_);
            // Holds the engine back while the caller lags, so at most kQueued results wait in
            // memory.
            cv_.wait(lock, [this] { return queue_.size() < kQueued || cancel_; });
            // Throwing out of the callback is what stops the run early; Cancelled is caught below
            // and reported as nothing.
            if (cancel_) throw Cancelled{};
            queue_.push_back(std::move(r));
            cv_.notify_all();
          },
          threads);
    } catch (const Cancelled&) {
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(mu_);
      error_ = error;
      done_ = true;
    }
    cv_.notify_all();
  }

  // At most four results wait in the queue.
  static constexpr std::size_t kQueued = 4;
  std::shared_ptr<const Engine> engine_;
  bool sdev_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Result> queue_;
  bool done_ = false;
  bool cancel_ = false;
  std::exception_ptr error_;
  std::thread worker_;  // last: started once everything else is set
};

// ---------------------------------------------------------------------------
// Residue files read chain by chain

class ResidueReader {
 public:
  explicit ResidueReader(const std::string& path) {
    // The separators are set before the file is opened, which happens without the interpreter
    // lock.
    in_.separators = &blank_separators();
    py::gil_scoped_release nogil;
    in_.open_file(path);
  }
  ~ResidueReader() = default;
  ResidueReader(const ResidueReader&) = delete;
  ResidueReader& operator=(const ResidueReader&) = delete;

  // (name, letters, labels, positions, values: residues x values)
  py::tuple next() {
    std::unique_ptr<ACTLIST> chain;
    // Once the end has been reached, each call ends the iteration without touching the closed
    // input.
    if (done_) throw py::stop_iteration();
    {
      py::gil_scoped_release nogil;
      in_.read_ahead();
      // A chain is read only when read_ahead reports more input; no chain means the end, which
      // closes the file.
      if (in_.more) chain = in_.read(null_sink());
    }
    if (!chain) {
      done_ = true;
      in_.close();
      throw py::stop_iteration();
    }
    std::string name = chain->name, letters, labels;
    std::vector<int> positions;
    // The first record's na sets the column count for the whole chain, and a negative na counts as
    // 0. Shorter records are padded with 0 and longer ones cut: with a first na of 3, a record
    // with 2 values gives [a0, a1, 0].
    const int na = chain->na < 0 ? 0 : chain->na;
    std::vector<float> values;
    for (const ACTLIST* r = chain.get(); r != nullptr; r = r->next.get()) {
      letters += r->letter;
      labels += r->label;
      positions.push_back(r->pos);
      for (int j = 0; j < na; ++j) values.push_back(j < r->na ? r->act[j] : 0.0f);
    }
    actlist_free(chain);
    const auto n = static_cast<py::ssize_t>(positions.size());
    return py::make_tuple(py::bytes(name).attr("decode")("utf-8", "replace"),
                          py::bytes(letters).attr("decode")("latin-1"), py::bytes(labels).attr("decode")("latin-1"),
                          to_array(std::move(positions), {n}), to_array(std::move(values), {n, na}));
  }

 private:
  ActlistInput in_;
  bool done_ = false;  // the file was read to its end and closed
};

// ---------------------------------------------------------------------------
// The picture of respred-prep plot

std::string picture(const std::string& name, const std::string& letters, const std::string& predicted,
                    const std::string& labels,
                    const py::array_t<float, py::array::c_style | py::array::forcecast>& means, const py::object& sdev,
                    const std::string& classes, int width) {
  if (width < 10 || width > 1000) fail("Error. width must be from 10 to 1000 residues a row");
  const std::size_t n = letters.size();
  // Every per-residue input needs n = len(letters) entries and the means need n rows; a 5-letter
  // chain with 4 rows of means is refused.
  if (means.ndim() != 2 || static_cast<std::size_t>(means.shape(0)) != n || predicted.size() != n ||
      labels.size() != n) {
    fail("Error. the picture needs one row of means, one class and one label per residue");
  }
  const int K = static_cast<int>(means.shape(1));
  py::array_t<float, py::array::c_style | py::array::forcecast> dev;
  const bool has_dev = !sdev.is_none();
  if (has_dev) {
    // An sdev that cannot be converted gives an empty array, which the shape check refuses.
    dev = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(sdev);
    if (!dev || dev.ndim() != 2 || dev.shape(0) != means.shape(0) || dev.shape(1) != means.shape(1)) {
      fail("Error. the deviations must have the shape of the means");
    }
  }
  // Levels of the values as respred prints them, so that the picture is the
  // one respred-prep plot draws from respred's output.
  auto printed_level = [](float v) {
    // Each value goes to "%f" text and back, so it is rounded to 6 decimals before level maps it:
    // 0.1234567 becomes 0.123457.
    return static_cast<unsigned char>(level(std::strtod(cformat("%f", static_cast<double>(v)).c_str(), nullptr)));
  };
  Chain c;
  c.name = name;
  c.letters = letters;
  c.predicted = predicted;
  c.labels = labels;
  const float* m = means.data();
  // The levels are stored flat and row-major, K per residue, n*K in all.
  for (std::size_t i = 0; i < n * static_cast<std::size_t>(K); ++i) c.means.push_back(printed_level(m[i]));
  if (has_dev) {
    const float* d = dev.data();
    for (std::size_t i = 0; i < n * static_cast<std::size_t>(K); ++i) c.sdevs.push_back(printed_level(d[i]));
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Residues whose label is not one of the classes count neither as labelled nor as correct.
    // With classes "HE", labels "H-E" and predicted "HHH", labelled is 2 and correct is 1.
    if (classes.find(labels[i]) == std::string::npos) continue;
    ++c.labelled;
    if (labels[i] == predicted[i]) ++c.correct;
  }
  const PictureStyle style{classes, K, has_dev, width};
  return chain_svg(c, style);
}

}  // namespace

PYBIND11_MODULE(_respred, m) {
  m.doc() = "The respred prediction engine (used through the respred package).";
  // The exception types are created first, because the translator needs them.
  error_type = PyErr_NewExceptionWithDoc(
      "respred.Error",
      "An error of respred: the message is the one the command line prints (without its final newline);\n"
      "`status` is the exit status the command line would end with.",
      PyExc_Exception, nullptr);
  if (error_type == nullptr) throw py::error_already_set();
  m.add_object("Error", py::handle(error_type));
  py::tuple bases = py::make_tuple(py::handle(error_type), py::handle(PyExc_TypeError));
  // InputTypeError subclasses both respred.Error and TypeError.
  type_error_type = PyErr_NewExceptionWithDoc("respred.InputTypeError",
                                              "An argument of the wrong type: both a respred.Error and a TypeError.",
                                              bases.ptr(), nullptr);
  if (type_error_type == nullptr) throw py::error_already_set();
  m.add_object("InputTypeError", py::handle(type_error_type));
  m.attr("__version__") = RESPRED_VERSION;

  // ProcessExit keeps its status and WrongType always gets 1. Interrupted keeps the error already
  // pending and sets KeyboardInterrupt only when none is. Other exceptions fall through to
  // pybind11's own translators.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const ProcessExit& e) {
      raise_error(error_type, e.message, e.status);
    } catch (const WrongType& e) {
      raise_error(type_error_type, e.message, 1);
    } catch (const Interrupted&) {
      if (PyErr_Occurred() == nullptr) PyErr_SetNone(PyExc_KeyboardInterrupt);
    }
  });

  py::class_<Model>(m, "Model")
      .def_static("from_list", &model_from_list, py::arg("path"), py::arg("imin"), py::arg("imax"), py::arg("z"),
                  py::arg("skip"))
      .def_static("from_networks", &model_from_networks, py::arg("paths"), py::arg("weights"), py::arg("imin"),
                  py::arg("imax"), py::arg("z"), py::arg("skip"))
      .def_property_readonly("outputs", [](const Model& md) { return md.engine()->outputs(); })
      .def_property_readonly("alphabet", [](const Model& md) { return md.engine()->output_alphabet(); })
      .def_property_readonly("input_alphabet", [](const Model& md) { return md.engine()->networks().alphain; })
      .def_property_readonly("networks",
                             [](const Model& md) {
                               py::list nets;
                               // Walks the network chain through next, one tuple of file name and
                               // weight per network.
                               for (const SYNAPS_ZEL* n = &md.engine()->networks(); n != nullptr; n = n->next.get()) {
                                 nets.append(py::make_tuple(n->filename, n->weight));
                               }
                               return nets;
                             })
      .def_property_readonly("source", &Model::source)
      .def_property_readonly("label", [](const Model& md) { return std::string(1, md.label()); })
      .def_property_readonly("settings",
                             [](const Model& md) {
                               const RunOptions& o = md.engine()->options();
                               py::dict d;
                               d["imin"] = o.imin;
                               d["imax"] = o.imax;
                               d["z"] = o.maxsize;
                               d["skip"] = std::string(1, o.skipchar);
                               return d;
                             })
      .def("predict", &Model::predict, py::arg("names"), py::arg("sequences"), py::arg("profiles"),
           py::arg("activities"), py::arg("sdev"), py::arg("threads"))
      .def(
          "stream",
          [](const Model& md, const std::string& profile, const std::string& activity, bool sdev,
             const py::object& threads) {
            // The thread count is checked before the worker starts, so a bad count never starts a
            // thread.
            return std::make_unique<FileRun>(md.engine(), profile, activity, threads_for(threads), sdev);
          },
          py::arg("profile"), py::arg("activity"), py::arg("sdev"), py::arg("threads"));

  // A FileRun is its own iterator; __next__ blocks until a result arrives or the run ends.
  py::class_<FileRun>(m, "FileRun")
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &FileRun::next)
      .def("close", &FileRun::close);

  py::class_<ResidueReader>(m, "ResidueReader")
      .def(py::init<const std::string&>(), py::arg("path"))
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &ResidueReader::next);

  m.def("picture", &picture, py::arg("name"), py::arg("letters"), py::arg("predicted"), py::arg("labels"),
        py::arg("means"), py::arg("sdev"), py::arg("classes"), py::arg("width") = 100);
}

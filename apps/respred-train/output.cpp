/*
 * Writes the trainer's results and checks them by reading them back. write_weights prints one
 * network as a text weight file: comment lines, then the header lines fixing the encoding and
 * layer sizes, then one line of weights per unit, committed only at the end. weight_file_name
 * picks each network's path, and write_list names the finished files. predict_back must run after
 * the files are written, because it loads them through the predictor's reader and scores the
 * validation chains with the weights as stored.
 */
#include "output.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "ensemble.h"
#include "fastnet.h"
#include "messages.h"
#include "nnutils.h"
#include "numfmt.h"
#include "outfile.h"
#include "xyzutils.h"

namespace train {

// With three networks, OUT "nets/ss.syn" gives "nets/ss_1.syn" for index 0, and "ss" gives
// "ss_1.syn". Requiring more than four characters keeps an OUT of exactly ".syn" whole, giving
// ".syn_1.syn".
std::string weight_file_name(const Options& o, int index) {
  if (o.networks == 1) return o.output;
  std::string stem = o.output;
  if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".syn") == 0) stem.resize(stem.size() - 4);
  return stem + "_" + std::to_string(index + 1) + ".syn";
}

void make_folder_of(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  // Any failure is kept in ec and not reported here.
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
}

std::string as_file(const std::string& path) { return path == "-" ? "./-" : path; }

void write_weights(const Options& o, const Encoding& enc, const Result& r, const std::string& path, std::size_t n_train,
                   std::size_t n_valid) {
  make_folder_of(path);
  OutputFile out(as_file(path));
  std::FILE* fp = out.get();
  std::fprintf(fp, "# respred-train: %s\n", o.command_line.c_str());
  std::fprintf(fp, "# data: %s%s%s%s\n", o.act.empty() ? "" : "activity ", o.act.c_str(),
               o.prof.empty() ? "" : (o.act.empty() ? "profile " : ", profile "), o.prof.c_str());
  std::fprintf(fp, "# %zu training residues, %zu validation residues\n", n_train, n_valid);
  std::fprintf(fp,
               "# seed %llu, %s hidden units, rate %g, momentum %g, batch %d, best epoch %d of %d, "
               "validation accuracy %.4f\n",
               static_cast<unsigned long long>(r.seed), layers_text(r.hidden).c_str(), o.rate, o.momentum, o.batch,
               r.best_epoch, r.epochs, r.valid_acc);
  std::fprintf(fp, "# give respred -imin %g -imax %g -z %d when they differ from its defaults\n",
               static_cast<double>(o.imin), static_cast<double>(o.imax), o.maxsize);
  std::fprintf(fp, "IN: %s OUT: %s\n", o.alphabet.c_str(), o.classes.c_str());
  // Layer 1 is the input layer of enc.inputs units. Each weight matrix then adds a layer, numbered
  // from 2, whose size is its row count: one row per unit.
  std::fprintf(fp, "%9d LAYER: %d\n", enc.inputs, 1);
  for (std::size_t l = 0; l < r.net.w.size(); ++l) {
    std::fprintf(fp, "%9d LAYER: %zu\n", static_cast<int>(r.net.w[l].rows()), l + 2);
  }
  std::fprintf(fp, "0 NWSIZE %d\n", o.window);
  std::fprintf(fp, "%d :LENPOS %d :LSIZE %d :LCOMPO\n", o.lenpos, o.lsize, o.lcompo);
  std::fprintf(fp, "%d :NIALPH %d :INPUT\n", enc.nialph, enc.inputs);
  std::fprintf(fp, "%.9g :PFAC %d :IACT %d :IPROF\n", static_cast<double>(o.pfac), enc.iact, enc.iprof);
  std::fprintf(fp, "-1 :IHOLEL -1 :IHOLER\n");
  // Each row is one unit: its weights on the layer below in order, then its bias in the last
  // column, as forward() lays it out. %.9g keeps enough digits to restore each float exactly.
  for (const Matrix& w : r.net.w) {
    for (Eigen::Index i = 0; i < w.rows(); ++i) {
      for (Eigen::Index j = 0; j < w.cols(); ++j) {
        std::fprintf(fp, j == 0 ? "%.9g" : " %.9g", static_cast<double>(w(i, j)));
      }
      std::fputc('\n', fp);
    }
  }
  // The commit comes after the last write, once the whole file has been printed.
  out.commit();
}

void write_list(const Options& o, const std::vector<Result>& results) {
  make_folder_of(o.list);
  OutputFile out(as_file(o.list));
  std::FILE* fp = out.get();
  std::fprintf(fp, "# respred-train ensemble of %zu networks: %s\n", results.size(), o.command_line.c_str());
  for (const Result& r : results) {
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(r.file, ec);
    // Each line is a path and the weight 1.0; if absolute() fails, the path is written as given.
    std::fprintf(fp, "%s 1.0\n", (ec ? r.file : abs.lexically_normal().string()).c_str());
  }
  out.commit();
}

double predict_back(const Options& o, const std::vector<Chain>& chains, std::vector<Result>& results,
                    std::string& text) {
  std::vector<std::unique_ptr<SYNAPS_ZEL>> nets;
  std::vector<FastNet> fast;
  for (Result& r : results) {
    std::string path = r.file;
    nets.push_back(synaps_zel_read_file_new2(path, null_sink()));
    fast.emplace_back(*nets.back());
  }
  const int K = static_cast<int>(o.classes.size());
  // Holds one counter per network plus a last one for the ensemble mean.
  std::vector<std::size_t> right(results.size() + 1, 0);
  std::size_t labelled = 0;
  for (const Chain& c : chains) {
    if (!c.valid) continue;
    const int N = static_cast<int>(c.labels.size());
    const int nin = fast[0].inputs();
    std::vector<int> rows;
    // Residues labelled '-' are left out entirely. Other labels outside --classes are still
    // predicted and written, but not scored.
    for (int r = 0; r < N; ++r) {
      if (c.labels[static_cast<std::size_t>(r)] != '-') rows.push_back(r);
    }
    if (rows.empty()) continue;
    // The chain's input rows are gathered into one contiguous block, so each network evaluates the
    // whole chain in one call.
    std::vector<float> x(rows.size() * static_cast<std::size_t>(nin));
    for (std::size_t b = 0; b < rows.size(); ++b) {
      std::copy_n(c.x.data() + static_cast<std::size_t>(rows[b]) * nin, nin, x.data() + b * nin);
    }
    const std::size_t n_out = rows.size() * static_cast<std::size_t>(K);
    std::vector<float> sum(n_out, 0.0f), sq(n_out, 0.0f), y(n_out);
    float W = 0.0f;
    for (std::size_t n = 0; n < fast.size(); ++n) {
      fast[n].evaluate(x.data(), static_cast<int>(rows.size()), nin, y.data());
      const float w = nets[n]->weight;
      ensemble_add(sum, sq, y, w);
      for (std::size_t b = 0; b < rows.size(); ++b) {
        const char lab = c.labels[static_cast<std::size_t>(rows[b])];
        if (o.classes.find(lab) == std::string::npos) continue;
        // listfmax gives the index of the largest output; the network is right when that class
        // letter equals the label.
        if (o.classes[static_cast<std::size_t>(listfmax(y.data() + b * K, K))] == lab) ++right[n];
      }
      W += w;
    }
    // After this call, sum is read as the weighted ensemble mean of each residue's K outputs.
    ensemble_finish(sum.data(), sq.data(), sq.data(), n_out, W);
    for (std::size_t b = 0; b < rows.size(); ++b) {
      const float* m = sum.data() + b * K;
      const int r = rows[b];
      const char lab = c.labels[static_cast<std::size_t>(r)];
      const char cls = o.classes[static_cast<std::size_t>(listfmax(m, K))];
      if (o.classes.find(lab) != std::string::npos) {
        // Each scored residue is counted once, here. The count serves as the denominator for every
        // network and for the ensemble, which all scored the same residues.
        ++labelled;
        if (cls == lab) ++right.back();
      }
      append_prediction_line(text, {.label = lab,
                                    .letter = c.letters[static_cast<std::size_t>(r)],
                                    .name = c.name,
                                    .number = r + 1,
                                    .mean = std::span<const float>(m, static_cast<std::size_t>(K)),
                                    .sdev = {},
                                    .with_class = true,
                                    .klass = cls});
    }
  }
  for (std::size_t n = 0; n < results.size(); ++n) {
    results[n].readback_acc = labelled > 0 ? static_cast<double>(right[n]) / static_cast<double>(labelled) : 0.0;
  }
  // Returns 0 when no residue was scored, instead of dividing by zero.
  return labelled > 0 ? static_cast<double>(right.back()) / static_cast<double>(labelled) : 0.0;
}

}  // namespace train

/*
 * Turns the trainer's command line into an Options record, and ends the run through die() on any
 * bad value. parse() walks argv with GNU getopt_long. It converts each value with parse_long,
 * parse_double, parse_hidden or parse_fold, which check only syntax and each option's own range.
 * check() must run afterwards: it applies the rules that tie options together, fills the defaults
 * that depend on which inputs were given, and sets the Encoding's IACT and IPROF. Both functions
 * stop at the first fault, so each message names one problem.
 */
#include "options.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "data.h"
#include "fatal.h"

namespace train {

// Printed as it stands on -h. The defaults it states match the Options initialisers and check(),
// so changing a default means changing both the text and the code.
const char* const kHelp =
    "Usage: respred-train [OPTION]... -o OUT (-a ACTFILE | -p PROFFILE | both)\n"
    "Trains feed-forward networks on labelled residue files (the label is the\n"
    "first column) and writes weight files that respred reads.\n"
    "\n"
    "Input (plain, gzip or compress data; '-' or '--' for standard input):\n"
    "  -a, --act FILE            activity file (letters; labels)\n"
    "  -p, --prof FILE           profile file (values per residue; labels)\n"
    "\n"
    "Validation set (one of these; chains are never split):\n"
    "      --validation FILE     a residue file of the same kind as the input\n"
    "                            (only with -a or -p alone)\n"
    "      --validation-names FILE  chain names, one per line; a line\n"
    "                            'CHAIN FAMILY SET ...' puts the chain in the\n"
    "                            validation set when SET is 'valid', in the\n"
    "                            training set otherwise, and names its family\n"
    "      --validation-fraction F  this share of the chains, chosen by the seed\n"
    "                            (default 0.1 when no other is given)\n"
    "\n"
    "Network (the header of the weight file):\n"
    "      --window N            window size, odd (default 15)\n"
    "      --hidden N[,N...]     hidden units; a list gives network i of an\n"
    "                            ensemble the i-th entry, cycling (default 50);\n"
    "                            an entry N:M[:...] gives that network several\n"
    "                            hidden layers, the input side first (60:30)\n"
    "      --classes LETTERS     output alphabet, the classes in output order\n"
    "                            (default HEC); other labels are not trained on\n"
    "      --alphabet LETTERS    input alphabet (default ACDEFGHIKLMNPQRSTVWYX\n"
    "                            with -a alone, ACDEFGHIKLMNPQRSTVWY with -p)\n"
    "      --lenpos N, --lsize N, --lcompo N  position, size and composition\n"
    "                            units when N > 0 (default 1 each)\n"
    "      --iprof N             1: letters one-hot coded from the activity\n"
    "                            file; 3: profile values (default 3 with -p,\n"
    "                            else 1)\n"
    "      --pfac F              factor applied to profile values (default 1)\n"
    "      --imin F, --imax F    low and high values of the encoding (default\n"
    "                            0 and 1; give respred the same -imin/-imax)\n"
    "  -z N                      divisor of the relative size (default 1000;\n"
    "                            give respred the same -z)\n"
    "\n"
    "Training:\n"
    "      --seed N              random seed (default 1); network i of an\n"
    "                            ensemble uses N+i-1\n"
    "      --epochs N            most epochs (default 80)\n"
    "      --rate F              learning rate (default 0.05)\n"
    "      --rate-fall F         learning rate factor after each epoch (default 0.95)\n"
    "      --momentum F          momentum (default 0.9)\n"
    "      --decay F             weight decay (default 1e-5)\n"
    "      --batch N             mini-batch size; 1 trains online (default 128)\n"
    "      --patience N          epochs without a better validation accuracy\n"
    "                            before stopping (default 8)\n"
    "      --balance             weight the classes equally\n"
    "      --family-power F      a residue counts 1/(residues of its family)^F\n"
    "                            (families from --validation-names; default 0.5)\n"
    "      --chain-weights FILE  'CHAIN WEIGHT' lines: a training chain's residues\n"
    "                            count WEIGHT times (>= 0; chains not named: 1)\n"
    "\n"
    "Folds (level-1 outputs for a second level from networks that never saw\n"
    "the chains they predict):\n"
    "      --fold I/K            split the training chains into K folds by the\n"
    "                            families of --validation-names (a family never\n"
    "                            in two folds; largest families first, each to\n"
    "                            the fold with the fewest residues) and leave\n"
    "                            fold I out; the validation chains stay\n"
    "      --fold-chains FILE    the names of fold I's chains, one a line, in\n"
    "                            input order\n"
    "\n"
    "Output:\n"
    "  -o, --output OUT          the weight file; for an ensemble OUT_1.syn ...\n"
    "                            OUT_K.syn (a trailing .syn of OUT dropped)\n"
    "  -k, --networks K          networks in the ensemble (default 1)\n"
    "  -l, --list FILE           the list file for respred -slist, naming the\n"
    "                            weight files by absolute paths\n"
    "      --predictions FILE    the validation set predicted by the networks as\n"
    "                            read back, in respred -pc's lines\n"
    "  -j, --threads N           networks trained at once (default 2)\n"
    "      --log FILE            the reader's '#' lines (default: dropped)\n"
    "  -q, --quiet               no per-epoch lines\n"
    "  -h, --help                this help\n"
    "      --version             the version, and nothing else\n"
    "\n"
    "Progress goes to standard error: one line per epoch and network (on a\n"
    "terminal one line drawn in place; RESPRED_PROGRESS=0 prints none there),\n"
    "then a summary. Every file is written whole or not at all. Exit status 0\n"
    "after a complete run, 1 on an error, 130 or 143 when SIGINT or SIGTERM\n"
    "stops it (the line before says where).\n";

// Formats into a fixed 2048-byte buffer, so vsnprintf cuts a longer message short instead of
// overrunning it. The text then gets the "Error. " prefix and is handed on with status 1 on the
// error channel.
void die(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char buf[2048];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  std::string text = "Error. ";
  text.append(buf);
  end_process(1, text, Channel::err);
}

namespace {

// Reads a base-10 whole number and dies unless all of the text is used and the value lies in [lo,
// hi]. errno catches values beyond long, end == text catches an empty or digitless value, and *end
// catches trailing text, so "12x" and "" fail while "12" passes. errno is cleared first because
// strtol sets it only on failure.
long parse_long(const char* text, const char* option, long lo, long hi) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) {
    die("%s needs a whole number from %ld to %ld, not '%s'\n", option, lo, hi, text);
  }
  return v;
}

// Applies the same checks as parse_long, plus isfinite, which rejects the "inf" and "nan" that
// strtod accepts. An overflowing value such as "1e999" fails through ERANGE.
double parse_double(const char* text, const char* option) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v))
    die("%s needs a number, not '%s'\n", option, text);
  return v;
}

// --hidden N[:N...][,N[:N...]...]: the hidden layers of each network in turn,
// commas between networks, colons between one network's layers.
std::vector<std::vector<int>> parse_hidden(const char* text) {
  // Starts with one empty network so the first number has a list to join. Each ',' opens the next
  // network, while ':' only ends a number; for example "60:30,40" gives {{60,30},{40}}. Every
  // separator and the end of the text parse the collected digits, so an empty entry such as
  // "60,,40" or a trailing comma reaches parse_long as "" and ends the run.
  std::vector<std::vector<int>> hidden(1);
  std::string part;
  for (const char* p = text;; ++p) {
    if (*p == ',' || *p == ':' || *p == '\0') {
      hidden.back().push_back(static_cast<int>(parse_long(part.c_str(), "--hidden", 1, 100000)));
      part.clear();
      if (*p == '\0') break;
      if (*p == ',') hidden.emplace_back();
    } else {
      part.push_back(*p);
    }
  }
  return hidden;
}

// --fold I/K: fold I (from 1) of K (at least 2).
void parse_fold(const char* text, Options& o) {
  const std::string s = text;
  const std::size_t slash = s.find('/');
  if (slash == std::string::npos) die("--fold needs I/K, fold I of K folds, not '%s'\n", text);
  o.folds = static_cast<int>(parse_long(s.substr(slash + 1).c_str(), "--fold's K", 2, 1000));
  o.fold = static_cast<int>(parse_long(s.substr(0, slash).c_str(), "--fold's I", 1, o.folds));
}

// The codes of the long-only options start at 256, above every value a short option letter
// returns, so the switch in parse() can tell the two kinds apart.
enum {
  kWindow = 256,
  kHidden,
  kClasses,
  kAlphabet,
  kLenpos,
  kLsize,
  kLcompo,
  kIprof,
  kPfac,
  kImin,
  kImax,
  kSeed,
  kEpochs,
  kRate,
  kRateFall,
  kMomentum,
  kDecay,
  kBatch,
  kPatience,
  kBalance,
  kFamilyPower,
  kChainWeights,
  kValidation,
  kValidationNames,
  kValidationFraction,
  kPredictions,
  kLog,
  kVersion,
  kFold,
  kFoldChains
};
// Each long option that has a short form returns that letter, so both spellings reach the same
// case. The all-zero entry ends the table, as getopt_long requires.
const option kLongOptions[] = {{"act", required_argument, nullptr, 'a'},
                               {"prof", required_argument, nullptr, 'p'},
                               {"output", required_argument, nullptr, 'o'},
                               {"networks", required_argument, nullptr, 'k'},
                               {"list", required_argument, nullptr, 'l'},
                               {"threads", required_argument, nullptr, 'j'},
                               {"quiet", no_argument, nullptr, 'q'},
                               {"help", no_argument, nullptr, 'h'},
                               {"window", required_argument, nullptr, kWindow},
                               {"hidden", required_argument, nullptr, kHidden},
                               {"classes", required_argument, nullptr, kClasses},
                               {"alphabet", required_argument, nullptr, kAlphabet},
                               {"lenpos", required_argument, nullptr, kLenpos},
                               {"lsize", required_argument, nullptr, kLsize},
                               {"lcompo", required_argument, nullptr, kLcompo},
                               {"iprof", required_argument, nullptr, kIprof},
                               {"pfac", required_argument, nullptr, kPfac},
                               {"imin", required_argument, nullptr, kImin},
                               {"imax", required_argument, nullptr, kImax},
                               {"seed", required_argument, nullptr, kSeed},
                               {"epochs", required_argument, nullptr, kEpochs},
                               {"rate", required_argument, nullptr, kRate},
                               {"rate-fall", required_argument, nullptr, kRateFall},
                               {"momentum", required_argument, nullptr, kMomentum},
                               {"decay", required_argument, nullptr, kDecay},
                               {"batch", required_argument, nullptr, kBatch},
                               {"patience", required_argument, nullptr, kPatience},
                               {"balance", no_argument, nullptr, kBalance},
                               {"family-power", required_argument, nullptr, kFamilyPower},
                               {"chain-weights", required_argument, nullptr, kChainWeights},
                               {"validation", required_argument, nullptr, kValidation},
                               {"validation-names", required_argument, nullptr, kValidationNames},
                               {"validation-fraction", required_argument, nullptr, kValidationFraction},
                               {"predictions", required_argument, nullptr, kPredictions},
                               {"log", required_argument, nullptr, kLog},
                               {"version", no_argument, nullptr, kVersion},
                               {"fold", required_argument, nullptr, kFold},
                               {"fold-chains", required_argument, nullptr, kFoldChains},
                               {nullptr, 0, nullptr, 0}};

}  // namespace

Options parse(int argc, char** argv, bool& help) {
  Options o;
  // The arguments, joined by single spaces, become command_line, which the weight and list files
  // record in their comment lines.
  for (int i = 1; i < argc; ++i) {
    if (i > 1) o.command_line.push_back(' ');
    o.command_line.append(argv[i]);
  }
  // opterr 0 keeps getopt from printing its own messages. The leading ':' in the option string
  // makes a missing value return ':' instead of '?', so the two failures get different messages
  // below.
  opterr = 0;
  optind = 0;  // 0, not 1: GNU getopt then starts over completely, also inside a word of short options
  int c;
  while ((c = getopt_long(argc, argv, ":a:p:o:k:l:j:z:qh", kLongOptions, nullptr)) != -1) {
    // The word getopt has just moved past; it is used only to name the option in the two error
    // messages.
    const char* name = argv[optind - 1];
    switch (c) {
      case 'a': o.act = optarg; break;
      case 'p': o.prof = optarg; break;
      case 'o': o.output = optarg; break;
      case 'k': o.networks = static_cast<int>(parse_long(optarg, "--networks", 1, 1000)); break;
      case 'l': o.list = optarg; break;
      case 'j': o.threads = static_cast<int>(parse_long(optarg, "--threads", 1, 256)); break;
      case 'z': o.maxsize = static_cast<int>(parse_long(optarg, "-z", 1, INT_MAX)); break;
      case 'q': o.quiet = true; break;
      // -h and --version return at once, so options after them are neither read nor checked.
      case 'h': help = true; return o;
      case kVersion: o.version = true; return o;
      // Zero and negative windows get through here so that check() reports them with its message
      // about odd windows; 10001 is the largest accepted.
      case kWindow: o.window = static_cast<int>(parse_long(optarg, "--window", INT_MIN + 1, 10001)); break;
      case kHidden: o.hidden = parse_hidden(optarg); break;
      case kClasses: o.classes = optarg; break;
      case kAlphabet: o.alphabet = optarg; break;
      case kLenpos: o.lenpos = static_cast<int>(parse_long(optarg, "--lenpos", 0, 1)); break;
      case kLsize: o.lsize = static_cast<int>(parse_long(optarg, "--lsize", 0, 1)); break;
      case kLcompo: o.lcompo = static_cast<int>(parse_long(optarg, "--lcompo", 0, 1)); break;
      // 2 is accepted here; check() then rejects it with the message naming the two allowed
      // values.
      case kIprof: o.iprof = static_cast<int>(parse_long(optarg, "--iprof", 1, 3)); break;
      case kPfac: o.pfac = static_cast<float>(parse_double(optarg, "--pfac")); break;
      case kImin: o.imin = static_cast<float>(parse_double(optarg, "--imin")); break;
      case kImax: o.imax = static_cast<float>(parse_double(optarg, "--imax")); break;
      case kSeed: o.seed = static_cast<std::uint64_t>(parse_long(optarg, "--seed", 0, LONG_MAX)); break;
      case kEpochs: o.epochs = static_cast<int>(parse_long(optarg, "--epochs", 1, 1000000)); break;
      case kRate: o.rate = parse_double(optarg, "--rate"); break;
      case kRateFall: o.rate_fall = parse_double(optarg, "--rate-fall"); break;
      case kMomentum: o.momentum = parse_double(optarg, "--momentum"); break;
      case kDecay: o.decay = parse_double(optarg, "--decay"); break;
      case kBatch: o.batch = static_cast<int>(parse_long(optarg, "--batch", 1, 1000000)); break;
      case kPatience: o.patience = static_cast<int>(parse_long(optarg, "--patience", 1, 1000000)); break;
      case kBalance: o.balance = true; break;
      case kFamilyPower: o.family_power = parse_double(optarg, "--family-power"); break;
      case kChainWeights: o.chain_weights = optarg; break;
      case kValidation: o.validation = optarg; break;
      case kValidationNames: o.validation_names = optarg; break;
      case kValidationFraction: o.validation_fraction = parse_double(optarg, "--validation-fraction"); break;
      case kPredictions: o.predictions = optarg; break;
      case kLog: o.log = optarg; break;
      case kFold: parse_fold(optarg, o); break;
      case kFoldChains: o.fold_chains = optarg; break;
      case ':': die("%s needs a value (respred-train -h lists the options)\n", name);
      default: die("Unknown option %s (respred-train -h lists the options)\n", name);
    }
  }
  // optind marks the first word left over after the options, and any such word is an error.
  if (optind < argc) die("Unexpected argument '%s' (respred-train -h lists the options)\n", argv[optind]);
  // "-" is standard input, as "--" is.
  if (o.act == "-") o.act = "--";
  if (o.prof == "-") o.prof = "--";
  // A prefix of "--" marks standard input, which after the mapping above also covers "-". An
  // option that was never given stays empty and does not match, so one reader of standard input
  // passes, while for example -a - -p -- dies here.
  if (o.act.starts_with("--") && o.prof.starts_with("--")) {
    die("-a and -p cannot both read standard input: give one of them a file\n");
  }
  return o;
}

void check(Options& o, Encoding& enc) {
  if (o.act.empty() && o.prof.empty()) die("Give a residue file to train on: -a ACTFILE, -p PROFFILE or both\n");
  if (o.output.empty()) die("Give the weight file to write: -o OUT\n");
  // 15 passes, while 14 or 0 dies.
  if (o.window < 1 || o.window % 2 == 0) die("The window must be odd and at least 1, not %d\n", o.window);
  if (o.classes.size() < 2) die("--classes needs at least two classes, not '%s'\n", o.classes.c_str());
  if (o.classes.size() > 55) die("--classes allows 55 classes at most\n");
  for (std::size_t i = 0; i < o.classes.size(); ++i) {
    // find returns the first occurrence, so a position other than i means the letter appeared
    // earlier; "HEH" dies at i = 2.
    if (std::isspace(static_cast<unsigned char>(o.classes[i])) || o.classes.find(o.classes[i]) != i) {
      die("--classes needs distinct letters without blanks, not '%s'\n", o.classes.c_str());
    }
  }
  // The default depends on -p: with a profile file, alone or beside -a, the letters without the
  // trailing X are used, otherwise the ones with X.
  if (o.alphabet.empty()) o.alphabet = o.prof.empty() ? "ACDEFGHIKLMNPQRSTVWYX" : "ACDEFGHIKLMNPQRSTVWY";
  // Only the size and blanks are checked; repeated letters are not rejected here.
  if (o.alphabet.size() > 55 || o.alphabet.find_first_of(" \t\n") != std::string::npos) {
    die("--alphabet needs at most 55 letters without blanks, not '%s'\n", o.alphabet.c_str());
  }
  // The default of -1 marks the fraction as not given, so only a value of 0 or more counts as a
  // source.
  const int sources = (o.validation.empty() ? 0 : 1) + (o.validation_names.empty() ? 0 : 1) +
                      (o.validation_fraction >= 0 ? 1 : 0);
  if (sources > 1) die("Give one of --validation, --validation-names and --validation-fraction\n");
  // With no source given, a tenth of the chains becomes the default; it then passes the range
  // check below.
  if (sources == 0) o.validation_fraction = 0.1;
  // The range check applies only when a fraction is in use, and refuses 0 and 1 themselves. For
  // example, "--validation-fraction 0" dies here rather than meaning no validation set.
  if (o.validation_fraction >= 0 && !(o.validation_fraction > 0 && o.validation_fraction < 1)) {
    die("--validation-fraction needs a share above 0 and below 1, not %g\n", o.validation_fraction);
  }
  if (!o.validation.empty() && !o.act.empty() && !o.prof.empty()) {
    die("--validation takes one residue file: with both -a and -p give --validation-names\n");
  }
  // parse_double has already refused non-finite values, so this compares two finite floats; equal
  // values die too.
  if (!(o.imin < o.imax)) die("--imin must be below --imax\n");
  if (o.folds > 0 && o.validation_names.empty()) {
    die("--fold needs --validation-names: its families keep each family in one fold\n");
  }
  if (!o.fold_chains.empty() && o.folds == 0) die("--fold-chains needs --fold I/K\n");
  // o.iprof keeps -1 when not given, while enc.iprof gets the derived value: 3 whenever -p is
  // given, else 1. IACT is 1 exactly when an activity file is given, so -a together with -p
  // defaults to IPROF 3 and IACT 1.
  enc.iprof = o.iprof > 0 ? o.iprof : (o.prof.empty() ? 1 : 3);
  enc.iact = o.act.empty() ? 0 : 1;
  // These checks come after the derivation, so they also catch an explicit --iprof that
  // contradicts the inputs, such as --iprof 1 with -p.
  if (enc.iprof == 3 && o.prof.empty()) die("IPROF 3 needs a profile file (-p)\n");
  if (enc.iprof == 1 && o.act.empty()) die("IPROF 1 needs an activity file (-a)\n");
  if (enc.iprof == 1 && !o.prof.empty()) die("IPROF 1 codes the letters of an activity file alone: leave out -p\n");
  if (enc.iprof == 2) die("--iprof takes 1 (letters) or 3 (profile values)\n");
}

}  // namespace train

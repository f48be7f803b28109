// Residue records made and shown by the tests of the residue-list module.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "actutils.h"
#include "fatal.h"
#include "strutils.h"
#include "test_util.h"

// One record as text: "label letter name pos : values", or ": none(-99)"
// for a record without values; a value vector of another size than na shows.
inline std::string describe(const ACTLIST* r) {
  std::string s = cformat("%c %c %s %i :", r->label, r->letter, r->name.c_str(), r->pos);
  if (r->na < 0) return s + cformat(" none(%i)", r->na);
  if (r->act.size() != static_cast<std::size_t>(r->na)) s += cformat(" [size %zu]", r->act.size());
  for (float v : r->act) s += cformat(" %g", static_cast<double>(v));
  return s;
}

inline std::vector<std::string> describe_list(const ACTLIST* list) {
  std::vector<std::string> out;
  for (const ACTLIST* r = list; r; r = r->next.get()) out.push_back(describe(r));
  return out;
}

// A record of make_list: its letter and values; `has_values` false gives a
// record without values (na -99).
struct RecFields {
  char letter;
  std::vector<float> values;
  bool has_values = true;
};

// A list of one sequence labelled 'L', positions from 1.
inline std::unique_ptr<ACTLIST> make_list(const std::string& name, const std::vector<RecFields>& fields) {
  std::unique_ptr<ACTLIST> head;
  ACTLIST* last = nullptr;
  int pos = 1;
  for (const RecFields& s : fields) {
    auto r = std::make_unique<ACTLIST>();
    r->label = 'L';
    r->letter = s.letter;
    r->name = name;
    r->pos = pos++;
    if (s.has_values) {
      r->na = static_cast<int>(s.values.size());
      r->act = fvector(0, r->na - 1);
      for (int i = 0; i < r->na; ++i) r->act[i] = s.values[static_cast<std::size_t>(i)];
    }
    chain_append(head, last, std::move(r));
  }
  return head;
}

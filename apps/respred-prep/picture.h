// The picture of one chain as SVG 1.1, the one drawing of `plot` and of the
// report (whose script, report.js, draws the same text from the same levels;
// change both together). Every coordinate is a whole number of pixels.
// tests/data/prep/picture holds its exact output for two small predictions.
#pragma once

#include <string>

#include "chain_reader.h"

struct PictureStyle {
  std::string classes;  // class letters in output order
  int outputs = 0;      // means per residue
  bool sdevs = false;   // deviations present
  int width = 100;      // residues per row
};

// The legend's name of output j: its class letter, or "output J+1" past the
// letters.
std::string output_name(const std::string& classes, int j);
// The colour of output (or class) j.
const char* output_colour(int j);

// The whole SVG file of chain c: a line per output mean, the band mean ±
// deviation when there are deviations, the letters, the predicted classes
// and, when some label is a class, the labels with the mismatches marked;
// rows of `width` residues numbered from 1.
std::string chain_svg(const Chain& c, const PictureStyle& style);

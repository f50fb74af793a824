// One entry point for every outline file: the reader is chosen by the
// file's extension, compared without regard to case.
//   .svg              ReadSvgFile
//   .json, .geojson   ReadGeoJsonFile
//   .txt, .outline    ReadTextOutlineFile (docs/text_format.md)
// Fonts hold many glyphs and need a character or text to pick from, so they
// are read through font_reader.h instead.
#pragma once

#include <string>
#include <vector>

#include "outline_input/flatten.h"
#include "outline_input/geojson_reader.h"
#include "outline_input/input_error.h"
#include "outline_input/outline.h"

namespace outline_input {

struct ReadOptions {
  CurveFlattening flattening;  // SVG curves and arcs
  double sizeTolerance = 0.0;  // SVG: see SvgOptions::sizeTolerance
  bool flipY = true;           // SVG: output (x, -y), see svg_reader.h
  // When given, SVG path data is drawn up to a fault, as renderers draw it,
  // and a message naming the file, line and character is added here.
  std::vector<std::string>* warnings = nullptr;
  // GeoJSON: the features are read on the threads this loop runs on.
  ParallelLoop parallel;
};

// Throws InputError for an unknown extension as for any fault in the file.
Outline ReadOutlineFile(const std::string& path, const ReadOptions& options = {});

}  // namespace outline_input

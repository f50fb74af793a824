/*
 * Picks a reader from the file name's extension alone, without looking at the content, and passes
 * on the options that reader takes. SVG gets the flattening, size, flip and warning settings,
 * GeoJSON only the parallel loop, and text files none.
 */
#include "outline_input/read_outline_file.h"

#include <algorithm>
#include <filesystem>

#include "outline_input/geojson_reader.h"
#include "outline_input/svg_reader.h"
#include "outline_input/text_format.h"

namespace outline_input {

Outline ReadOutlineFile(const std::string& path, const ReadOptions& options) {
  std::string extension = std::filesystem::path(path).extension().string();
  // Lowers only A to Z, independent of the locale, so ".SVG" matches ".svg" and other bytes stay
  // as they are.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  if (extension == ".svg") {
    SvgOptions svg;
    svg.flattening = options.flattening;
    svg.sizeTolerance = options.sizeTolerance;
    svg.flipY = options.flipY;
    svg.warnings = options.warnings;
    return ReadSvgFile(path, svg);
  }
  if (extension == ".json" || extension == ".geojson") return ReadGeoJsonFile(path, options.parallel);
  if (extension == ".txt" || extension == ".outline") return ReadTextOutlineFile(path);
  if (extension == ".ttf" || extension == ".otf" || extension == ".ttc")
    throw InputError(path, {}, "a font holds glyphs, not one outline: read it with a character or text");
  // A name without an extension also ends here, with empty quotes in the message.
  throw InputError(path, {},
                   "unknown file type \"" + extension + "\" (expected .svg, .json, .geojson, .txt or .outline)");
}

}  // namespace outline_input

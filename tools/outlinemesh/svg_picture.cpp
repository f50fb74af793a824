/*
 * Writes a picture as SVG text: a background rectangle, then one group per layer with a polygon
 * for each triangle. Paint is set on the group and inherited by its polygons, which need only
 * their points.
 */
#include <charconv>
#include <cstdio>

#include "tools/outlinemesh/picture.h"

namespace outlinemesh::cli {
namespace {

// Starts with a space so that it can follow a tag's earlier attributes. A fill with alpha 200 gets
// a fill-opacity of 0.784, from 200 / 255.
std::string Paint(const char* property, Rgba colour) {
  char text[96];
  std::snprintf(text, sizeof text, " %s=\"#%02x%02x%02x\" %s-opacity=\"%.3g\"", property, colour.r, colour.g,
                colour.b, property, colour.a / 255.0);
  return text;
}

// A pixel coordinate with two decimals, as "%.2f" writes it (to_chars
// rounds the same way and takes no locale, which matters for the many
// triangles of a large picture).
void AppendCoordinate(std::string& text, float value) {
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 2).ptr;
  // to_chars writes no terminating zero, so the end pointer sets the length.
  text.append(digits, end);
}

}  // namespace

std::string SvgPicture(const Picture& picture) {
  std::string text;
  char line[256];
  // The viewBox equals the size, so one user unit is one pixel and coordinates and stroke widths
  // need no conversion.
  std::snprintf(line, sizeof line,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n",
                picture.width, picture.height, picture.width, picture.height);
  text += line;
  std::snprintf(line, sizeof line, "<rect width=\"100%%\" height=\"100%%\" fill=\"#%02x%02x%02x\"/>\n",
                picture.background.r, picture.background.g, picture.background.b);
  text += line;
  for (const PictureLayer& layer : picture.layers) {
    text += "<g id=\"" + layer.name + "\"" + Paint("fill", layer.fill);
    // SVG draws no stroke by default, so alpha 0 needs no attribute.
    if (layer.stroke.a > 0) {
      text += Paint("stroke", layer.stroke);
      std::snprintf(line, sizeof line, " stroke-width=\"%.3g\" stroke-linejoin=\"round\"", layer.strokeWidth);
      text += line;
    }
    text += ">\n";
    for (const PictureTriangle& triangle : layer.triangles) {
      text += "<polygon points=\"";
      for (int c = 0; c < 3; ++c) {
        AppendCoordinate(text, triangle.corners[c].x);
        text += ',';
        AppendCoordinate(text, triangle.corners[c].y);
        text += c < 2 ? " " : "\"/>\n";
      }
    }
    text += "</g>\n";
  }
  text += "</svg>\n";
  return text;
}

}  // namespace outlinemesh::cli

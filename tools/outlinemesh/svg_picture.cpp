#include <cstdio>

#include "tools/outlinemesh/picture.h"

namespace outlinemesh::cli {
namespace {

std::string Paint(const char* property, Rgba colour) {
  char text[96];
  std::snprintf(text, sizeof text, " %s=\"#%02x%02x%02x\" %s-opacity=\"%.3g\"", property, colour.r, colour.g,
                colour.b, property, colour.a / 255.0);
  return text;
}

}  // namespace

std::string SvgPicture(const Picture& picture) {
  std::string text;
  char line[256];
  std::snprintf(line, sizeof line,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n",
                picture.width, picture.height, picture.width, picture.height);
  text += line;
  std::snprintf(line, sizeof line, "<rect width=\"100%%\" height=\"100%%\" fill=\"#%02x%02x%02x\"/>\n",
                picture.background.r, picture.background.g, picture.background.b);
  text += line;
  for (const PictureLayer& layer : picture.layers) {
    text += "<g id=\"" + layer.name + "\"" + Paint("fill", layer.fill);
    if (layer.stroke.a > 0) {
      text += Paint("stroke", layer.stroke);
      std::snprintf(line, sizeof line, " stroke-width=\"%.3g\" stroke-linejoin=\"round\"", layer.strokeWidth);
      text += line;
    }
    text += ">\n";
    for (const PictureTriangle& triangle : layer.triangles) {
      std::snprintf(line, sizeof line, "<polygon points=\"%.2f,%.2f %.2f,%.2f %.2f,%.2f\"/>\n", triangle.corners[0].x,
                    triangle.corners[0].y, triangle.corners[1].x, triangle.corners[1].y, triangle.corners[2].x,
                    triangle.corners[2].y);
      text += line;
    }
    text += "</g>\n";
  }
  text += "</svg>\n";
  return text;
}

}  // namespace outlinemesh::cli

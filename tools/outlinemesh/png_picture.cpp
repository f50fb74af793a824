// The picture as PNG, drawn by cairo: antialiased filled paths and strokes,
// and its own PNG encoder.
#include <cairo.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "tools/outlinemesh/picture.h"

namespace outlinemesh::cli {
namespace {

void SetColour(cairo_t* cr, Rgba colour) {
  cairo_set_source_rgba(cr, colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, colour.a / 255.0);
}

// Triangles of one layer are filled (and stroked) in batches, each batch as
// one path of subpaths that all turn the same way, so that the nonzero rule
// fills their union once: a translucent layer does not darken along the
// edges its triangles share. Batches keep each path short, since the cost of
// filling a path grows faster than its length.
constexpr size_t kTrianglesPerPath = 512;

void AddTriangles(cairo_t* cr, const PictureTriangle* first, const PictureTriangle* end) {
  cairo_new_path(cr);
  for (const PictureTriangle* t = first; t != end; ++t) {
    const Vec2 a = t->corners[0];
    Vec2 b = t->corners[1], c = t->corners[2];
    const double turn = (double{b.x} - a.x) * (double{c.y} - a.y) - (double{b.y} - a.y) * (double{c.x} - a.x);
    if (turn < 0) std::swap(b, c);
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    cairo_line_to(cr, c.x, c.y);
    cairo_close_path(cr);
  }
}

void DrawLayer(cairo_t* cr, const PictureLayer& layer) {
  const PictureTriangle* triangles = layer.triangles.data();
  const size_t count = layer.triangles.size();
  for (size_t first = 0; first < count; first += kTrianglesPerPath) {
    AddTriangles(cr, triangles + first, triangles + std::min(count, first + kTrianglesPerPath));
    SetColour(cr, layer.fill);
    if (layer.stroke.a == 0) {
      cairo_fill(cr);
      continue;
    }
    cairo_fill_preserve(cr);
    SetColour(cr, layer.stroke);
    cairo_set_line_width(cr, layer.strokeWidth);
    cairo_stroke(cr);
  }
}

cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void Check(cairo_status_t status) {
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error(std::string("cairo: ") + cairo_status_to_string(status));
}

}  // namespace

std::string PngPicture(const Picture& picture) {
  const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height), cairo_surface_destroy);
  Check(cairo_surface_status(surface.get()));
  const std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()), cairo_destroy);
  cairo_t* cr = context.get();
  Check(cairo_status(cr));
  SetColour(cr, picture.background);
  cairo_paint(cr);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (const PictureLayer& layer : picture.layers) DrawLayer(cr, layer);
  Check(cairo_status(cr));
  cairo_surface_flush(surface.get());
  std::string bytes;
  Check(cairo_surface_write_to_png_stream(surface.get(), AppendToString, &bytes));
  return bytes;
}

}  // namespace outlinemesh::cli

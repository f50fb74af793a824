// The picture as PNG: drawn by the tool's own rasterizer (only filled
// triangles are drawn) at twice the size, averaged down, encoded by libpng.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tools/outlinemesh/picture.h"

namespace outlinemesh::cli {
namespace {

// Drawn at twice the size and averaged down, which smooths the edges.
constexpr int kSupersample = 2;

struct Canvas {
  int width, height;
  std::vector<uint8_t> rgb;

  void Blend(int x, int y, Rgba colour) {
    uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    const int a = colour.a;
    p[0] = static_cast<uint8_t>((colour.r * a + p[0] * (255 - a) + 127) / 255);
    p[1] = static_cast<uint8_t>((colour.g * a + p[1] * (255 - a) + 127) / 255);
    p[2] = static_cast<uint8_t>((colour.b * a + p[2] * (255 - a) + 127) / 255);
  }

  // Every sample whose centre lies inside the triangle or on its border, row
  // by row: each row of samples crossing the triangle is one span between
  // its two sides, so a long thin triangle costs its area and its height,
  // not its bounding box.
  void FillTriangle(std::array<Vec2, 3> t, Rgba colour) {
    std::array<double, 3> x{}, y{};
    for (int c = 0; c < 3; ++c) x[c] = double{t[c].x} * kSupersample, y[c] = double{t[c].y} * kSupersample;
    const double area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    if (area == 0 || !std::isfinite(area)) return;
    // Top to bottom: 0, 1, 2.
    if (y[1] < y[0]) std::swap(x[0], x[1]), std::swap(y[0], y[1]);
    if (y[2] < y[1]) std::swap(x[1], x[2]), std::swap(y[1], y[2]);
    if (y[1] < y[0]) std::swap(x[0], x[1]), std::swap(y[0], y[1]);
    // Sample centres sit at half-integers.
    const int rowFirst = std::max(0, static_cast<int>(std::ceil(y[0] - 0.5)));
    const int rowLast = std::min(height - 1, static_cast<int>(std::floor(y[2] - 0.5)));
    auto across = [](double x0, double y0, double x1, double y1, double at) {
      return y1 == y0 ? x1 : x0 + (at - y0) * (x1 - x0) / (y1 - y0);
    };
    for (int row = rowFirst; row <= rowLast; ++row) {
      const double centre = row + 0.5;
      const double longSide = across(x[0], y[0], x[2], y[2], centre);
      const double shortSide = centre < y[1] ? across(x[0], y[0], x[1], y[1], centre)
                                             : across(x[1], y[1], x[2], y[2], centre);
      const double left = std::min(longSide, shortSide), right = std::max(longSide, shortSide);
      const int first = std::max(0, static_cast<int>(std::ceil(left - 0.5)));
      const int last = std::min(width - 1, static_cast<int>(std::floor(right - 0.5)));
      for (int column = first; column <= last; ++column) Blend(column, row, colour);
    }
  }

  void FillBand(Vec2 p, Vec2 q, double width, Rgba colour) {
    const double dx = q.x - p.x, dy = q.y - p.y, length = std::hypot(dx, dy);
    if (length == 0) return;
    const float nx = static_cast<float>(-dy / length * width / 2), ny = static_cast<float>(dx / length * width / 2);
    const Vec2 a{p.x + nx, p.y + ny}, b{q.x + nx, q.y + ny}, c{q.x - nx, q.y - ny}, d{p.x - nx, p.y - ny};
    FillTriangle({a, b, c}, colour);
    FillTriangle({a, c, d}, colour);
  }
};

void WriteToString(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void FailPng(png_structp, png_const_charp message) { throw std::runtime_error(std::string("libpng: ") + message); }

}  // namespace

std::string PngPicture(const Picture& picture) {
  Canvas canvas{picture.width * kSupersample, picture.height * kSupersample, {}};
  canvas.rgb.resize(static_cast<size_t>(canvas.width) * canvas.height * 3);
  for (size_t i = 0; i < canvas.rgb.size(); i += 3) {
    canvas.rgb[i] = picture.background.r, canvas.rgb[i + 1] = picture.background.g,
    canvas.rgb[i + 2] = picture.background.b;
  }
  for (const PictureLayer& layer : picture.layers) {
    for (const PictureTriangle& t : layer.triangles) canvas.FillTriangle(t.corners, layer.fill);
    if (layer.stroke.a == 0) continue;
    for (const PictureTriangle& t : layer.triangles) {
      for (int k = 0; k < 3; ++k) {
        canvas.FillBand(t.corners[k], t.corners[(k + 1) % 3], layer.strokeWidth, layer.stroke);
      }
    }
  }
  std::vector<uint8_t> image(static_cast<size_t>(picture.width) * picture.height * 3);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int sy = 0; sy < kSupersample; ++sy) {
          for (int sx = 0; sx < kSupersample; ++sx) {
            sum += canvas.rgb[((static_cast<size_t>(y) * kSupersample + sy) * canvas.width + x * kSupersample + sx) * 3 + c];
          }
        }
        image[(static_cast<size_t>(y) * picture.width + x) * 3 + c] =
            static_cast<uint8_t>(sum / (kSupersample * kSupersample));
      }
    }
  }

  std::string bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, FailPng, nullptr);
  if (png == nullptr) throw std::runtime_error("libpng: cannot start a PNG");
  png_infop info = png_create_info_struct(png);
  try {
    if (info == nullptr) throw std::runtime_error("libpng: cannot start a PNG");
    png_set_write_fn(png, &bytes, WriteToString, nullptr);
    // The fastest compression: the picture is for a look, and the default
    // level takes twice as long for files a fifth smaller.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < picture.height; ++y) png_write_row(png, &image[static_cast<size_t>(y) * picture.width * 3]);
    png_write_end(png, info);
  } catch (...) {
    png_destroy_write_struct(&png, &info);
    throw;
  }
  png_destroy_write_struct(&png, &info);
  return bytes;
}

}  // namespace outlinemesh::cli

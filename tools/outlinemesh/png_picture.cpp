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

  // Every sample whose centre lies inside the triangle or on its border.
  void FillTriangle(std::array<Vec2, 3> t, Rgba colour) {
    for (Vec2& c : t) c.x *= kSupersample, c.y *= kSupersample;
    auto edge = [](Vec2 a, Vec2 b, double x, double y) { return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x); };
    const double area = edge(t[0], t[1], t[2].x, t[2].y);
    if (area == 0 || !std::isfinite(area)) return;
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({t[0].x, t[1].x, t[2].x}))));
    const int x1 = std::min(width - 1, static_cast<int>(std::ceil(std::max({t[0].x, t[1].x, t[2].x}))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({t[0].y, t[1].y, t[2].y}))));
    const int y1 = std::min(height - 1, static_cast<int>(std::ceil(std::max({t[0].y, t[1].y, t[2].y}))));
    const double sign = area > 0 ? 1.0 : -1.0;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const double sx = x + 0.5, sy = y + 0.5;
        if (sign * edge(t[0], t[1], sx, sy) >= 0 && sign * edge(t[1], t[2], sx, sy) >= 0 &&
            sign * edge(t[2], t[0], sx, sy) >= 0) {
          Blend(x, y, colour);
        }
      }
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

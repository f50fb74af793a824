// Text through the font reader: shaping (substitutions and positions that
// differ from one glyph per character), lines, glyphs the font lacks, one
// nonzero element per glyph, and font errors in plain words, up to the
// warnings the command-line tool prints. Glyph numbers and metrics are the
// fonts' own (cmap, hhea), read with an independent tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "outline_input/font_reader.h"
#include "tools/outlinemesh/input_loading.h"

namespace oi = outline_input;
namespace fs = std::filesystem;

namespace {

const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kLohit = "/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf";

oi::FontOptions FontUnits() {
  oi::FontOptions options;
  options.units = oi::GlyphUnits::FontUnits;
  options.flattening.segmentsPerCurve = 4;
  return options;
}

std::vector<unsigned> GlyphIndices(const oi::TextLine& text) {
  std::vector<unsigned> indices;
  for (const oi::PlacedGlyph& g : text.glyphs) indices.push_back(g.glyphIndex);
  return indices;
}

std::vector<std::size_t> Clusters(const oi::TextLine& text) {
  std::vector<std::size_t> clusters;
  for (const oi::PlacedGlyph& g : text.glyphs) clusters.push_back(g.cluster);
  return clusters;
}

// An Arabic word is written right to left, its letters joined: the glyphs come
// out in visual order (last letter first) and in their contextual forms, not
// the isolated forms the character map gives; lam followed by alef becomes
// one ligature glyph. Alef does not join the letter after it, so the final
// meem stands in its isolated form.
TEST(Shaping, ArabicIsJoinedAndRunsRightToLeft) {
  const oi::Font font(kDejaVuSans);
  // سلام: seen, lam, alef, meem, two bytes each.
  const oi::TextLine salaam = font.Text("\u0633\u0644\u0627\u0645", FontUnits());
  ASSERT_EQ(salaam.glyphs.size(), 3u) << "lam-alef is one glyph";
  EXPECT_EQ(Clusters(salaam), (std::vector<std::size_t>{6, 2, 0}));
  // The isolated forms from the character map: seen 1377, lam 1389, alef
  // 1365, meem 1390.
  const std::vector<unsigned> indices = GlyphIndices(salaam);
  EXPECT_EQ(indices[0], 1390u);
  for (unsigned isolated : {0u, 1389u, 1365u}) EXPECT_NE(indices[1], isolated);
  for (unsigned isolated : {0u, 1377u}) EXPECT_NE(indices[2], isolated);
  // Visual order: every glyph starts where the one on its left ended.
  for (std::size_t g = 1; g < salaam.glyphs.size(); ++g)
    EXPECT_DOUBLE_EQ(salaam.glyphs[g].originX, salaam.glyphs[g - 1].originX + salaam.glyphs[g - 1].advance);
  EXPECT_EQ(salaam.glyphs[2].code, U'\u0633');
  EXPECT_NE(salaam.outline.elements[1].name.find("'\u0644\u0627' U+0644 U+0627"), std::string::npos)
      << salaam.outline.elements[1].name;
}

// Devanagari: the vowel sign i is drawn before the consonant it follows, and
// ka + virama + ssa is one conjunct glyph.
TEST(Shaping, DevanagariReordersAndFormsConjuncts) {
  const oi::Font font(kLohit);
  const oi::TextLine ki = font.Text("\u0915\u093F", FontUnits());  // कि
  ASSERT_EQ(ki.glyphs.size(), 2u);
  EXPECT_NE(ki.glyphs[0].glyphIndex, 326u);  // not ka first...
  EXPECT_EQ(ki.glyphs[1].glyphIndex, 326u);  // ...but after the sign
  EXPECT_LT(ki.glyphs[0].originX, ki.glyphs[1].originX);

  const oi::TextLine kssa = font.Text("\u0915\u094D\u0937", FontUnits());  // क्ष
  ASSERT_EQ(kssa.glyphs.size(), 1u);
  for (unsigned nominal : {326u, 382u, 360u}) EXPECT_NE(kssa.glyphs[0].glyphIndex, nominal);
  ASSERT_EQ(kssa.outline.elements.size(), 1u);
  EXPECT_EQ(kssa.outline.elements[0].name, "glyph '\u0915\u094D\u0937' U+0915 U+094D U+0937 (character 1)");
}

// Newlines start lines one line advance apart: DejaVu Sans's hhea ascender
// 1901 minus descender -483, line gap 0. A "\r\n" is one newline, an empty
// line still takes its place, and names say the line.
TEST(Lines, NewlinesStartLinesOneLineAdvanceDown) {
  const oi::Font font(kDejaVuSans);
  EXPECT_DOUBLE_EQ(font.LineAdvance(oi::GlyphUnits::FontUnits), 2384.0);
  EXPECT_DOUBLE_EQ(font.LineAdvance(oi::GlyphUnits::Em), 2384.0 / 2048.0);
  struct Case {
    const char* text;
    std::vector<double> x, y;
  };
  const Case cases[] = {
      {"AV\nA", {0, 1401 - 131, 0}, {0, 0, -2384}},
      {"A\r\nB", {0, 0}, {0, -2384}},
      {"A\n\nB", {0, 0}, {0, -2 * 2384}},
      {"\nA\n", {0}, {-2384}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const oi::TextLine text = font.Text(c.text, FontUnits());
    ASSERT_EQ(text.glyphs.size(), c.x.size());
    for (std::size_t g = 0; g < c.x.size(); ++g) {
      EXPECT_EQ(text.glyphs[g].originX, c.x[g]) << g;
      EXPECT_EQ(text.glyphs[g].originY, c.y[g]) << g;
    }
    EXPECT_TRUE(text.warnings.empty());
  }
  // The second line's glyph is the lone glyph moved down, and its name says
  // where it came from.
  const oi::TextLine two = font.Text("A\nB", FontUnits());
  const oi::Outline b = font.Glyph('B', FontUnits());
  ASSERT_EQ(two.glyphs[1].contourCount, b.contours.size());
  const oi::Contour& moved = two.outline.contours[two.glyphs[1].firstContour];
  ASSERT_EQ(moved.points.size(), b.contours[0].points.size());
  for (std::size_t i = 0; i < moved.points.size(); ++i) {
    EXPECT_EQ(moved.points[i].x, b.contours[0].points[i].x);
    EXPECT_EQ(moved.points[i].y, b.contours[0].points[i].y - 2384);
  }
  EXPECT_EQ(two.outline.elements[moved.element].name, "glyph 'B' U+0042 (line 2, character 1)");
  EXPECT_EQ(two.advance, 1405);  // the wider line: B's advance
}

// Each glyph is its own nonzero element holding exactly its contours; the
// space has none and so no element.
TEST(Elements, EveryGlyphIsItsOwnNonzeroElement) {
  const oi::Font font(kDejaVuSans);
  const oi::TextLine text = font.Text("\u00C7a b", FontUnits());
  ASSERT_EQ(text.glyphs.size(), 4u);
  ASSERT_EQ(text.outline.elements.size(), 3u);
  const char* names[] = {"glyph '\u00C7' U+00C7 (character 1)", "glyph 'a' U+0061 (character 2)",
                         "glyph 'b' U+0062 (character 4)"};
  int element = 0;
  for (const oi::PlacedGlyph& g : text.glyphs) {
    if (g.contourCount == 0) {
      EXPECT_EQ(g.code, U' ');
      continue;
    }
    EXPECT_EQ(text.outline.elements[element].name, names[element]);
    EXPECT_EQ(text.outline.elements[element].fillRule, oi::FillRule::NonZero);
    for (std::size_t c = g.firstContour; c < g.firstContour + g.contourCount; ++c)
      EXPECT_EQ(text.outline.contours[c].element, element);
    ++element;
  }
  const oi::Outline single = font.Glyph(U'\u00C7', FontUnits());
  ASSERT_EQ(single.elements.size(), 1u);
  EXPECT_EQ(single.elements[0].name, "glyph '\u00C7' U+00C7");
  EXPECT_EQ(single.elements[0].fillRule, oi::FillRule::NonZero);
}

// A character the font lacks is drawn as .notdef (glyph 0, DejaVu's box of
// two contours) and named once in a warning; the text goes on after it.
TEST(MissingGlyphs, DrawnAsNotdefWithAWarning) {
  const oi::Font font(kDejaVuSans);
  const oi::TextLine text = font.Text("a\u4E00b\u4E00\u4E01", FontUnits());
  ASSERT_EQ(text.glyphs.size(), 5u);
  for (std::size_t g : {1u, 3u, 4u}) {
    EXPECT_EQ(text.glyphs[g].glyphIndex, 0u);
    EXPECT_EQ(text.glyphs[g].contourCount, 2u);
    EXPECT_GT(text.glyphs[g].advance, 0);
  }
  EXPECT_EQ(text.glyphs[2].originX, text.glyphs[1].originX + text.glyphs[1].advance);
  EXPECT_EQ(text.warnings, (std::vector<std::string>{
                               "the font has no glyph for '\u4E00' U+4E00 (2 times): drawn as .notdef",
                               "the font has no glyph for '\u4E01' U+4E01: drawn as .notdef"}));

  std::vector<std::string> warnings;
  const oi::Outline glyph = font.GlyphOrNotdef(U'\u4E00', FontUnits(), warnings);
  EXPECT_EQ(glyph.contours.size(), 2u);
  EXPECT_EQ(warnings, (std::vector<std::string>{"the font has no glyph for '\u4E00' U+4E00: drawn as .notdef"}));
  EXPECT_THROW(font.Glyph(U'\u4E00', FontUnits()), oi::InputError);
}

class FontErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("font_reader_test_" + std::to_string(::getpid()));
    fs::create_directories(folder_ / "fonts");
    std::ofstream(folder_ / "notes.ttf") << "these are notes, not a font\n";
    std::ofstream(folder_ / "empty.otf");
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(FontErrors, SayWhatIsWrongInPlainWords) {
  struct Case {
    std::string path;
    int face;
    std::string message;
  };
  const Case cases[] = {
      {(folder_ / "missing.ttf").string(), 0, "no such file"},
      {(folder_ / "fonts").string(), 0, "is a folder, not a font file"},
      {(folder_ / "notes.ttf").string(), 0, "not a font file"},
      {(folder_ / "empty.otf").string(), 0, "not a font file"},
      {kDejaVuSans, 3, "the font file has no face 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      oi::Font font(c.path, c.face);
      ADD_FAILURE() << "no error";
    } catch (const oi::InputError& e) {
      EXPECT_EQ(e.file(), c.path);
      EXPECT_EQ(e.message(), c.message);
      EXPECT_EQ(std::string(e.what()), c.path + ": " + c.message);
    }
  }
  // Malformed UTF-8 names the byte where it starts.
  try {
    oi::Font(kDejaVuSans).Text("ab\xE2\x82");
    ADD_FAILURE() << "no error";
  } catch (const oi::InputError& e) {
    EXPECT_EQ(e.where().offset, 2);
    EXPECT_EQ(e.message(), "malformed UTF-8");
  }
}

// What the tool loads for --text carries the reader's warnings, and the tool
// prints them.
TEST_F(FontErrors, TheToolPrintsTheMissingGlyphWarning) {
  outlinemesh::cli::InputOptions options;
  options.font = kDejaVuSans;
  options.text = "a\u4E00";
  const outlinemesh::cli::LoadedInput input = outlinemesh::cli::LoadFontInput(options);
  EXPECT_EQ(input.warnings,
            (std::vector<std::string>{"the font has no glyph for '\u4E00' U+4E00: drawn as .notdef"}));
  EXPECT_EQ(input.outline.elements.size(), 2u);

  const fs::path err = folder_ / "err.txt";
  const std::string command = std::string(OUTLINEMESH_CLI) + " --font " + kDejaVuSans +
                              " --text 'a\u4E00' -o " + (folder_ / "text.obj").string() + " >/dev/null 2>" + err.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(err);
  const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(printed.find("warning: " + kDejaVuSans + ": the font has no glyph for '\u4E00' U+4E00"),
            std::string::npos)
      << printed;
  EXPECT_TRUE(fs::exists(folder_ / "text.obj"));
}

}  // namespace

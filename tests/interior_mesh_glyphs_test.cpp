// The interior fill on font outlines: every printable glyph of several
// DejaVu faces, at 4, 8 and 16 chords per curve, in em units and in font
// units, and whole lines of text. Flattened arcs put many nearly cocircular
// points and nearly collinear runs in front of the fill; the library must
// fill every one of them correctly (tests/interior_fill_checks.h says what
// correct means).
//
// The build with literal float32 predicates runs over the same outlines; how
// often it goes wrong is measured and printed, not asserted, but it too must
// return normally and release what it allocates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "outline_input/flat_outline.h"
#include "outline_input/font_reader.h"
#include "tests/interior_fill_checks.h"

namespace outlinemesh {
namespace {

using fill_checks::FillCheck;
using fill_checks::FillInput;
using outline_input::GlyphUnits;

// The first six are the faces the failure rates of the literal build are
// usually quoted for.
const char* const kFaces[] = {
    "DejaVuSans",          "DejaVuSans-Bold",        "DejaVuSerif",
    "DejaVuSerif-Italic",  "DejaVuSansMono",         "DejaVuSans-Oblique",
    "DejaVuSans-BoldOblique", "DejaVuSerif-Bold",    "DejaVuSerif-BoldItalic",
    "DejaVuSansMono-Bold", "DejaVuSansCondensed",    "DejaVuSerifCondensed-Italic",
    "DejaVuSans-ExtraLight",
};
constexpr int kQuotedFaces = 6;
const int kSegments[] = {4, 8, 16};
const GlyphUnits kUnits[] = {GlyphUnits::Em, GlyphUnits::FontUnits};

std::string FontPath(const std::string& face) { return std::string(OUTLINE_INPUT_FONT_DIR) + "/" + face + ".ttf"; }
const char* UnitsName(GlyphUnits units) { return units == GlyphUnits::Em ? "em units" : "font units"; }

// The kernel's input for a glyph or a line: every contour is closed, so edge
// i starts at vertex i.
FillInput FromOutline(const outline_input::Outline& outline) {
  const outline_input::FlatOutline flat = outline_input::ToFlatOutline(outline);
  return FillInput{outline_input::FlatPoints(flat), outline_input::FlatEdges(flat)};
}

// One named outline with what the fill made of it.
struct GlyphResult {
  std::string name;
  FillCheck check;
};

struct Tally {
  int glyphs = 0;
  int failed = 0;
  int64_t sharedEdges = 0;
  int64_t withinMargin = 0;
  // (glyphs, wrong) per chord count, over the first kQuotedFaces faces.
  std::map<int, std::pair<int, int>> quotedBySegments;
  std::vector<GlyphResult> failures;
};

// Every printable glyph of every face at every chord count in `units`.
Tally FillAllGlyphs(const host::Library& library, GlyphUnits units) {
  Tally tally;
  for (int f = 0; f < static_cast<int>(std::size(kFaces)); ++f) {
    const char* face = kFaces[f];
    for (int segments : kSegments) {
      const std::vector<outline_input::Outline> glyphs = outline_input::PrintableGlyphs(FontPath(face), segments, units);
      for (size_t g = 0; g < glyphs.size(); ++g) {
        const FillInput input = FromOutline(glyphs[g]);
        if (input.points.empty()) continue;
        tally.glyphs++;
        FillCheck check = fill_checks::CheckFill(library, input);
        if (f < kQuotedFaces) {
          tally.quotedBySegments[segments].first++;
          tally.quotedBySegments[segments].second += check.passed ? 0 : 1;
        }
        tally.sharedEdges += check.sharedEdges;
        tally.withinMargin += check.withinMargin;
        if (!check.passed) {
          tally.failed++;
          tally.failures.push_back({std::string(face) + " '" + char(0x21 + g) + "' " + std::to_string(segments) +
                                        " chords " + UnitsName(units) + " (" + std::to_string(input.points.size()) +
                                        " points)",
                                    check});
        }
      }
    }
  }
  return tally;
}

// Lines of text at 4, 8 and 16 chords per curve. A line is filled whole
// when it has at most kGroupPoints points; a longer one is cut, between
// glyphs, into groups of at most that many, since the fill's limits (the
// sweep covers the points' convex hull with about two triangles per point,
// and the fan matrix takes at most 15446 triangles) lie near 7700 points.
const char* const kLines[] = {
    "The quick brown fox jumps over the lazy dog.",
    "Sphinx of black quartz, judge my vow!",
    "0123456789 @#$%&*()[]{}<>",
    "Pack my box with five dozen liquor jugs; AVAWAY Te Yo",
    "ggg ooo eee sss @@@ &&& 888 BBB",
};
constexpr size_t kGroupPoints = 6000;
constexpr size_t kLiteralGroupPoints = 600;

std::vector<outline_input::Outline> LineGroups(const outline_input::TextLine& line, size_t groupPoints) {
  std::vector<outline_input::Outline> groups(1);
  size_t points = 0;
  for (const outline_input::PlacedGlyph& glyph : line.glyphs) {
    size_t glyphPoints = 0;
    for (size_t c = glyph.firstContour; c < glyph.firstContour + glyph.contourCount; ++c) {
      glyphPoints += line.outline.contours[c].points.size();
    }
    if (points > 0 && points + glyphPoints > groupPoints) {
      groups.emplace_back();
      points = 0;
    }
    for (size_t c = glyph.firstContour; c < glyph.firstContour + glyph.contourCount; ++c) {
      groups.back().contours.push_back(line.outline.contours[c]);
    }
    points += glyphPoints;
  }
  return groups;
}

std::vector<GlyphResult> FillLines(const host::Library& library, size_t groupPoints, size_t lineLimit,
                                   int* lineCount) {
  std::vector<GlyphResult> failures;
  *lineCount = 0;
  for (const char* face : {"DejaVuSans", "DejaVuSerif-Italic", "DejaVuSansMono-Bold", "DejaVuSans-Bold"}) {
    const outline_input::Font font(FontPath(face));
    for (GlyphUnits units : kUnits) {
      for (int segments : kSegments) {
        outline_input::FontOptions options;
        options.units = units;
        options.flattening.segmentsPerCurve = segments;
        for (size_t l = 0; l < std::size(kLines) && l < lineLimit; ++l) {
          const char* line = kLines[l];
          const std::vector<outline_input::Outline> groups = LineGroups(font.Text(line, options), groupPoints);
          for (size_t g = 0; g < groups.size(); ++g) {
            const FillInput input = FromOutline(groups[g]);
            ++*lineCount;
            const FillCheck check = fill_checks::CheckFill(library, input);
            if (!check.passed) {
              failures.push_back({std::string(face) + " \"" + line + "\" part " + std::to_string(g + 1) + "/" +
                                      std::to_string(groups.size()) + ", " + std::to_string(segments) + " chords " +
                                      UnitsName(units) + " (" + std::to_string(input.points.size()) + " points)",
                                  check});
            }
          }
        }
      }
    }
  }
  return failures;
}

void PrintFailures(const std::vector<GlyphResult>& failures, size_t limit) {
  for (size_t i = 0; i < failures.size() && i < limit; ++i) {
    std::printf("  %s: %s\n", failures[i].name.c_str(), failures[i].check.failure.c_str());
  }
  if (failures.size() > limit) std::printf("  ... and %zu more\n", failures.size() - limit);
  std::fflush(stdout);
}

class InteriorMeshGlyphs : public ::testing::Test {
 protected:
  void SetUp() override { blocksBefore_ = host::Allocations().liveBlocks; }
  void TearDown() override { EXPECT_EQ(host::Allocations().liveBlocks, blocksBefore_) << "host memory leaked"; }
  int64_t blocksBefore_ = 0;
};

TEST_F(InteriorMeshGlyphs, EveryPrintableGlyphFillsCorrectly) {
  for (GlyphUnits units : kUnits) {
    SCOPED_TRACE(UnitsName(units));
    const Tally tally = FillAllGlyphs(host::SharedLibrary(), units);
    std::printf("library build, %s: %d of %d glyph fills wrong; %lld of %lld inner edges inside the in-circle margin\n",
                UnitsName(units), tally.failed, tally.glyphs, static_cast<long long>(tally.withinMargin),
                static_cast<long long>(tally.sharedEdges));
    PrintFailures(tally.failures, 20);
    EXPECT_GE(tally.glyphs, 94 * 3 * 6);
    EXPECT_EQ(tally.failed, 0);
  }
}

TEST_F(InteriorMeshGlyphs, WholeLinesOfTextFillCorrectly) {
  int lines = 0;
  const std::vector<GlyphResult> failures = FillLines(host::SharedLibrary(), kGroupPoints, std::size(kLines), &lines);
  std::printf("library build: %zu of %d line fills wrong\n", failures.size(), lines);
  PrintFailures(failures, 20);
  EXPECT_EQ(failures.size(), 0u);
}

// The glyphs moved where float32 rounding bites harder: rotated (collinear
// runs off the axes), scaled down and up, and far from the origin, where the
// float32 circumcentre of the literal in-circle test loses its digits.
TEST_F(InteriorMeshGlyphs, TransformedGlyphsFillCorrectly) {
  struct Placement {
    double angle, scale, dx, dy;
  };
  const Placement placements[] = {
      {0.3, 1, 0, 0}, {1.1, 1e-3, 0, 0}, {2.5, 1e3, -5e3, 2e3}, {0, 1, 1e4, -1e4}, {0.7, 0.05, 300, 300},
  };
  int glyphs = 0;
  std::vector<GlyphResult> failures;
  for (int f = 0; f < kQuotedFaces; ++f) {
    const std::vector<outline_input::Outline> outlines = outline_input::PrintableGlyphs(FontPath(kFaces[f]), 8);
    for (const Placement& placement : placements) {
      const double c = std::cos(placement.angle) * placement.scale;
      const double s = std::sin(placement.angle) * placement.scale;
      for (size_t g = 0; g < outlines.size(); ++g) {
        outline_input::Outline moved = outlines[g];
        for (outline_input::Contour& contour : moved.contours) {
          for (outline_input::Point& p : contour.points) {
            p = outline_input::Point{c * p.x - s * p.y + placement.dx, s * p.x + c * p.y + placement.dy};
          }
        }
        const FillInput input = FromOutline(moved);
        ++glyphs;
        const FillCheck check = fill_checks::CheckFill(host::SharedLibrary(), input);
        if (!check.passed) {
          failures.push_back({std::string(kFaces[f]) + " '" + char(0x21 + g) + "' angle " +
                                  std::to_string(placement.angle) + " scale " + std::to_string(placement.scale) +
                                  " at " + std::to_string(placement.dx) + ", " + std::to_string(placement.dy),
                              check});
        }
      }
    }
  }
  std::printf("library build: %zu of %d transformed glyph fills wrong\n", failures.size(), glyphs);
  PrintFailures(failures, 20);
  EXPECT_EQ(failures.size(), 0u);
}

// The literal build is measured only: its wrong fills are the fault that the
// sign-exact predicates mend. It must still end every call normally and
// release everything it made.
TEST_F(InteriorMeshGlyphs, LiteralPredicateBuildFailureRate) {
  // OUTLINEMESH_QUICK is set by the sanitizer scripts: instrumented, this
  // measurement alone runs longer than the whole rest of the suite.
  if (const char* quick = std::getenv("OUTLINEMESH_QUICK"); quick != nullptr && *quick != '\0' && *quick != '0') {
    GTEST_SKIP() << "a measurement of the literal build, skipped under OUTLINEMESH_QUICK";
  }
  host::Library literal(OUTLINEMESH_LITERAL_LIBRARY);
  literal.Load();
  for (GlyphUnits units : kUnits) {
    const Tally tally = FillAllGlyphs(literal, units);
    std::map<std::string, int> reasons;
    for (const GlyphResult& failure : tally.failures) {
      const std::string& why = failure.check.failure;
      EXPECT_EQ(why.find("leaked"), std::string::npos) << failure.name;
      EXPECT_EQ(why.find("report"), std::string::npos) << failure.name << ": " << why;
      reasons[why.substr(0, why.find_first_of("0123456789("))]++;
    }
    std::printf("literal build, %s: %d of %d glyph fills wrong (%.2f%%)\n", UnitsName(units), tally.failed,
                tally.glyphs, 100.0 * tally.failed / tally.glyphs);
    for (const auto& [reason, count] : reasons) std::printf("    %5d  %s\n", count, reason.c_str());
    for (const auto& [segments, counts] : tally.quotedBySegments) {
      std::printf("    first %d faces, %2d chords: %d of %d wrong (%.2f%%)\n", kQuotedFaces, segments, counts.second,
                  counts.first, 100.0 * counts.second / counts.first);
    }
    PrintFailures(tally.failures, 8);
    RecordProperty(std::string("literal_wrong_") + (units == GlyphUnits::Em ? "em" : "font_units"), tally.failed);
    RecordProperty(std::string("literal_glyphs_") + (units == GlyphUnits::Em ? "em" : "font_units"), tally.glyphs);
  }
  // A wrong line usually means a flip loop that cycles until its budget of
  // points^2 flips runs out, so the literal build gets shorter groups and
  // only the first two lines.
  int lines = 0;
  const std::vector<GlyphResult> failures = FillLines(literal, kLiteralGroupPoints, 2, &lines);
  std::printf("literal build: %zu of %d line fills wrong\n", failures.size(), lines);
  PrintFailures(failures, 8);
}

}  // namespace
}  // namespace outlinemesh

/*
 * Reads glyphs and laid-out text from a font file as outlines, and chooses faces for a text
 * through fontconfig. A glyph is loaded in font units, and FreeType's decomposition feeds
 * callbacks that scale, shift and flatten it straight into the caller's Outline. Text is decoded
 * first, cut into lines, and each line shaped by HarfBuzz, whose clusters are byte offsets that
 * lead back to the decoded characters. FreeType and HarfBuzz share one face, and each glyph load
 * overwrites that face's slot, so a glyph is copied out before the next is loaded. Font choice is
 * separate: candidates are sorted once for a query, then texts are divided among them.
 */
#include "outline_input/font_reader.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <fontconfig/fontconfig.h>
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace outline_input {
namespace {

// FreeType's error codes in the user's words, with the code for a report.
std::string FreeTypeMessage(FT_Error error) {
  char code[32];
  std::snprintf(code, sizeof code, " (FreeType error 0x%02x)", static_cast<unsigned>(error));
  switch (error) {
    case FT_Err_Cannot_Open_Resource: return "cannot open the file";
    case FT_Err_Unknown_File_Format: return "not a font file";
    case FT_Err_Invalid_File_Format: return "not a font file, or a damaged one";
    case FT_Err_Invalid_Argument: return "the file has no such face";
    case FT_Err_Out_Of_Memory: return "out of memory";
    case FT_Err_Invalid_Glyph_Index: return "the glyph is missing from the font";
    // The messages above stand alone; only an error that falls through to here carries its
    // hexadecimal code.
    default: break;
  }
  // FreeType returns null here when it was built without its error texts.
  const char* text = FT_Error_String(error);
  return std::string(text ? text : "the font is damaged or of an unsupported kind") + code;
}

// Why a path cannot be a font, before FreeType is asked: plain reasons for
// the common mistakes (a typo, a folder, no permission).
std::string PathProblem(const std::string& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  // This test comes before the one for `error`, because a missing file may set `error` as well and
  // would then get the vaguer message.
  if (status.type() == std::filesystem::file_type::not_found) return "no such file";
  if (error) return "cannot open the file: " + error.message();
  if (std::filesystem::is_directory(status)) return "is a folder, not a font file";
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    std::fclose(file);
    // An empty string means no problem was found; the file is opened only as a test and closed
    // again.
    return {};
  }
  return "cannot open the file: permission denied";
}

// At least four hexadecimal digits, more when needed: 0x41 gives U+0041 and 0x1F600 gives U+1F600.
std::string CodeName(char32_t code) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(code));
  return buffer;
}

// Collects the decomposed outline into contours, scaled to the output units
// and shifted to the pen position.
struct Collector {
  // Output units per font unit; the origin below is already in output units.
  double scale;
  double originX;
  double originY;
  int32_t element;
  const CurveFlattening* flattening;
  Outline* outline;
  // The current point in output units. FreeType's curve callbacks pass only control points and the
  // end, so the start has to be kept from the call before.
  Point last;

  // Control points go through here before they are flattened, so the flattening tolerance applies
  // in output units and not in font units.
  Point Map(const FT_Vector* v) const {
    return {static_cast<double>(v->x) * scale + originX, static_cast<double>(v->y) * scale + originY};
  }
  // Needs a contour to exist: FreeType calls MoveTo at the start of each contour, before any line
  // or curve.
  std::vector<Point>& Points() { return outline->contours.back().points; }
};

Collector& From(void* user) { return *static_cast<Collector*>(user); }

// Starts a contour with its first point stored, so the other callbacks append only what follows
// it. In all four callbacks a return of 0 tells FreeType to go on; another value would stop the
// decomposition.
int MoveTo(const FT_Vector* to, void* user) {
  Collector& c = From(user);
  c.last = c.Map(to);
  c.outline->contours.push_back({{c.last}, true, c.element});
  return 0;
}

int LineTo(const FT_Vector* to, void* user) {
  Collector& c = From(user);
  c.last = c.Map(to);
  c.Points().push_back(c.last);
  return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  Collector& c = From(user);
  const Point end = c.Map(to);
  AppendQuadratic(c.Points(), c.last, c.Map(control), end, *c.flattening);
  // Moved on only after the append, which reads `last` as the start of the curve.
  c.last = end;
  return 0;
}

int CubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
  Collector& c = From(user);
  const Point end = c.Map(to);
  AppendCubic(c.Points(), c.last, c.Map(control1), c.Map(control2), end, *c.flattening);
  c.last = end;
  return 0;
}

// Decodes one UTF-8 sequence at `i`, advancing it; throws on malformed input.
char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  // Bytes are read as unsigned, since a plain char may be negative from 0x80 up and the range
  // tests would then go wrong.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  int length = 0;
  char32_t code = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  }
  // `i` stays here until the sequence has proved valid, and an error reports this offset, the lead
  // byte's.
  const std::size_t start = i;
  auto fail = [&] {
    InputLocation where;
    where.offset = static_cast<std::int64_t>(start);
    throw InputError("<text>", where, "malformed UTF-8");
  };
  // The length is still 0 when the lead is a continuation byte or 0xF8 and above. The second test
  // catches a sequence cut off by the end of the text before its bytes are read.
  if (length == 0 || start + length > s.size()) fail();
  for (int k = 1; k < length; ++k) {
    if ((byte(start + k) & 0xC0) != 0x80) fail();
    // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
    code = (code << 6) | (byte(start + k) & 0x3F);
  }
  // Smallest code point that needs each length, indexed by the length. It rejects overlong forms:
  // C0 80 decodes to 0, below 0x80. The other tests reject F4 90 80 80, which is 0x110000, and the
  // surrogates, such as ED A0 80 for 0xD800.
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) fail();
  i = start + length;
  return code;
}

// The characters of a UTF-8 text with the byte offset each starts at.
struct Character {
  // Offsets rise through the list, which lets Text find a cluster's characters by binary search.
  std::size_t offset;
  char32_t code;
};

std::vector<Character> DecodeText(std::string_view utf8) {
  std::vector<Character> characters;
  // No increment here: DecodeUtf8 moves `i` on by at least one byte or throws, so the loop ends.
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t offset = i;
    characters.push_back({offset, DecodeUtf8(utf8, i)});
  }
  return characters;
}

// The reverse of DecodeUtf8, without its checks, so the code must be a valid code point. U+00E9
// becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// `'क्ष' U+0915 U+094D U+0937`: the characters quoted when they are all
// printable, then their code points.
std::string CharactersName(const std::vector<char32_t>& codes) {
  std::string quoted, points;
  bool printable = true;
  for (char32_t code : codes) {
    // Control characters, 0x7F among them, would garble a message, so one of them drops the quoted
    // form for the whole list.
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) printable = false;
    AppendUtf8(quoted, code);
    points += (points.empty() ? "" : " ") + CodeName(code);
  }
  return printable ? "'" + quoted + "' " + points : points;
}

std::string GlyphName(const std::vector<char32_t>& codes) { return "glyph " + CharactersName(codes); }

}  // namespace

// Owns the handles of one open face. Each is null until its creation succeeds, so when the Font
// constructor throws halfway the destructor releases just what was made.
struct Font::Face {
  std::string path;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // HarfBuzz's view of the same face, scaled so that positions come out in
  // 1/64 font units: the face is sized to one pixel per font unit, which
  // FreeType's 26.6 advances then carry exactly.
  hb_font_t* shaper = nullptr;

  ~Face() {
    // Released in reverse order of creation: the shaper uses the face, and the face belongs to the
    // library.
    if (shaper) hb_font_destroy(shaper);
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }

  [[noreturn]] void Fail(const std::string& message) const { throw InputError(path, {}, message); }

  unsigned Index(char32_t code) const {
    const FT_UInt index = FT_Get_Char_Index(face, code);
    // Index 0 is the .notdef glyph, which FreeType also returns for a character the font does not
    // map.
    if (index == 0) Fail("the font has no glyph for " + CodeName(code));
    return index;
  }

  // HarfBuzz positions (1/64 font unit) in output units.
  double ShaperScale(GlyphUnits units) const {
    // With 1000 units per em, a position of 32000 is 500 font units, or 0.5 em.
    const double fontUnit = 1.0 / 64.0;
    return units == GlyphUnits::Em ? fontUnit / face->units_per_EM : fontUnit;
  }

  // Loads a glyph unscaled and unhinted and appends its contours as one
  // NonZero element named `name` (no element when the glyph is empty);
  // returns its advance in output units.
  double Append(char32_t code, unsigned index, Point origin, const std::string& name,
                const FontOptions& options, Outline& outline) const {
    // Without scaling, the points and the advance come in whole font units, whatever pixel size
    // the constructor set for the shaper.
    const FT_Error error = FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    if (error) Fail("cannot load the glyph for " + CodeName(code) + ": " + FreeTypeMessage(error));
    // The slot belongs to the face and is reused by the next load, so the outline is changed and
    // read in place and must be used up within this call.
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) Fail("the glyph for " + CodeName(code) + " is not an outline");
    const double scale = options.units == GlyphUnits::Em ? 1.0 / face->units_per_EM : 1.0;
    FT_Outline* source = &slot->outline;
    if (options.embolden && source->n_contours > 0) {
      // In font units, as the outline is unscaled, and rounded down: 1000 units per em give 41,
      // 2048 give 85. It changes the outline only, so advances stay those of the regular glyph.
      const FT_Pos strength = face->units_per_EM / 24;
      if (const FT_Error emboldenError = FT_Outline_EmboldenXY(source, strength, strength))
        Fail("cannot embolden the glyph for " + CodeName(code) + ": " + FreeTypeMessage(emboldenError));
    }
    // In the TrueType orientation outer contours run clockwise. Reversing the whole outline turns
    // holes around too, so they still run opposite to their outer contour and NonZero still leaves
    // them open.
    if (options.outerCounterClockwise && source->n_contours > 0 &&
        FT_Outline_Get_Orientation(source) == FT_ORIENTATION_TRUETYPE)
      FT_Outline_Reverse(source);

    // Zeroed so that FreeType's `shift` and `delta` are 0 and the callbacks get the coordinates
    // unaltered.
    FT_Outline_Funcs funcs{};
    funcs.move_to = MoveTo;
    funcs.line_to = LineTo;
    funcs.conic_to = ConicTo;
    funcs.cubic_to = CubicTo;
    // The index the element will get if it is added below. The contours carry it before it exists,
    // so nothing else may add an element in between.
    const auto element = static_cast<int32_t>(outline.elements.size());
    Collector collector{scale, origin.x, origin.y, element, &options.flattening, &outline, {}};
    const std::size_t first = outline.contours.size();
    const FT_Error decomposeError = FT_Outline_Decompose(source, &funcs, &collector);
    if (decomposeError)
      Fail("cannot decompose the glyph for " + CodeName(code) + ": " + FreeTypeMessage(decomposeError));
    // Each contour ends back on its start point, which is stored once.
    for (std::size_t k = first; k < outline.contours.size(); ++k) {
      std::vector<Point>& p = outline.contours[k].points;
      // Exact comparison works here: both ends come from the same font coordinates through the
      // same Map, and the flattening appends a curve's end as given.
      if (p.size() > 1 && p.back() == p.front()) p.pop_back();
    }
    // The element is added only when contours refer to it, so a space leaves neither contours nor
    // an element behind.
    if (outline.contours.size() > first) outline.elements.push_back({name, FillRule::NonZero});
    return static_cast<double>(slot->advance.x) * scale;
  }
};

Font::Font(const std::string& path, int faceIndex) : face_(std::make_unique<Face>()) {
  // Set first, because Fail names this path in its errors.
  face_->path = path;
  if (const std::string problem = PathProblem(path); !problem.empty()) face_->Fail(problem);
  if (const FT_Error error = FT_Init_FreeType(&face_->library))
    face_->Fail("cannot start FreeType: " + FreeTypeMessage(error));
  if (const FT_Error error = FT_New_Face(face_->library, path.c_str(), faceIndex, &face_->face)) {
    // Keeps the destructor from releasing a face that was never opened.
    face_->face = nullptr;
    if (error == FT_Err_Invalid_Argument && faceIndex > 0)
      face_->Fail("the font file has no face " + std::to_string(faceIndex));
    face_->Fail(FreeTypeMessage(error));
  }
  // Both scale computations divide by the units per em, so a face that reports 0 must not get past
  // here.
  if (!FT_IS_SCALABLE(face_->face) || face_->face->units_per_EM == 0)
    face_->Fail("a bitmap font: it has no outlines to mesh");
  const FT_UInt pixelsPerEm = face_->face->units_per_EM;
  if (const FT_Error error = FT_Set_Pixel_Sizes(face_->face, pixelsPerEm, pixelsPerEm))
    face_->Fail("cannot size the font: " + FreeTypeMessage(error));
  // The shaper takes its scale from the face when it is created, so the pixel size has to be set
  // before this. It holds a reference of its own to the face.
  face_->shaper = hb_ft_font_create_referenced(face_->face);
  // Shaping must use unhinted advances, as the outlines are loaded unhinted too.
  hb_ft_font_set_load_flags(face_->shaper, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
}

// Defaulted here, where Face is complete, as its unique_ptr needs to destroy it. A moved-from Font
// holds no face and may only be assigned to or destroyed.
Font::~Font() = default;
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;

int Font::UnitsPerEm() const { return face_->face->units_per_EM; }

bool Font::HasGlyph(char32_t code) const { return FT_Get_Char_Index(face_->face, code) != 0; }

double Font::LineAdvance(GlyphUnits units) const {
  hb_font_extents_t extents{};
  double advance = 0.0;
  // The descender is negative below the baseline, hence the subtraction: 51200, -12800 and a gap
  // of 5760 make 69760, which is 1090 font units.
  if (hb_font_get_h_extents(face_->shaper, &extents))
    advance = static_cast<double>(extents.ascender - extents.descender + extents.line_gap) * face_->ShaperScale(units);
  if (advance <= 0.0) {
    // No usable metrics: the face's own line height, else 1.2 em.
    const double unit = units == GlyphUnits::Em ? 1.0 / face_->face->units_per_EM : 1.0;
    // The face's height is in whole font units, not the shaper's 1/64, so it is scaled by `unit`
    // and not by ShaperScale.
    advance = face_->face->height > 0 ? face_->face->height * unit : 1.2 * face_->face->units_per_EM * unit;
  }
  return advance;
}

Outline Font::Glyph(char32_t code, const FontOptions& options) const {
  CheckFlattening(options.flattening);
  Outline outline;
  // Index throws when the font lacks the character; GlyphOrNotdef below draws glyph 0 and adds a
  // warning instead.
  face_->Append(code, face_->Index(code), {}, GlyphName({code}), options, outline);
  return outline;
}

Outline Font::GlyphOrNotdef(char32_t code, const FontOptions& options, std::vector<std::string>& warnings) const {
  CheckFlattening(options.flattening);
  Outline outline;
  const unsigned index = FT_Get_Char_Index(face_->face, code);
  if (index == 0) warnings.push_back("the font has no glyph for " + CharactersName({code}) + ": drawn as .notdef");
  face_->Append(code, index, {}, GlyphName({code}), options, outline);
  return outline;
}

TextLine Font::Text(std::string_view utf8, const FontOptions& options) const {
  CheckFlattening(options.flattening);
  // Decoding the whole text first means malformed UTF-8 throws before anything is shaped or drawn.
  const std::vector<Character> characters = DecodeText(utf8);
  // Lines as ranges of characters, without their "\n" or "\r\n".
  struct Range {
    std::size_t first, end;
  };
  // Starts with one empty line, and each "\n" opens another, so a text ending in "\n" has an empty
  // last line. "a\r\nb" gives the character ranges [0, 1) and [3, 4).
  std::vector<Range> lines{{0, 0}};
  for (std::size_t c = 0; c < characters.size(); ++c) {
    if (characters[c].code == U'\n') {
      std::size_t end = c;
      // The first test keeps `end - 1` inside the line, also when the text begins with "\n". A
      // "\r" not followed by "\n" stays in its line.
      if (end > lines.back().first && characters[end - 1].code == U'\r') --end;
      lines.back().end = end;
      lines.push_back({c + 1, c + 1});
    } else {
      lines.back().end = c + 1;
    }
  }
  const double scale = face_->ShaperScale(options.units);
  const double lineAdvance = LineAdvance(options.units);
  const bool severalLines = lines.size() > 1;
  std::map<char32_t, int> missing;  // characters drawn as .notdef, with their counts

  TextLine text;
  hb_buffer_t* buffer = hb_buffer_create();
  // Destroys the buffer also when Append throws in the middle of a line.
  struct BufferOwner {
    hb_buffer_t* buffer;
    ~BufferOwner() { hb_buffer_destroy(buffer); }
  } owner{buffer};
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const Range line = lines[l];
    // An empty line draws nothing but still counts in `l`, so the lines after it keep their
    // distance.
    if (line.first == line.end) continue;
    const std::size_t byteStart = characters[line.first].offset;
    // The line ends in bytes where the character after it starts, which is its "\r" or "\n", or
    // else at the end of the text.
    const std::size_t byteEnd = line.end < characters.size() ? characters[line.end].offset : utf8.size();
    hb_buffer_clear_contents(buffer);
    // The whole text is the context, the line the item: clusters are then
    // byte offsets into the whole text.
    hb_buffer_add_utf8(buffer, utf8.data(), static_cast<int>(utf8.size()), static_cast<unsigned>(byteStart),
                       static_cast<int>(byteEnd - byteStart));
    // Script and direction are guessed from the line's content, afresh for each line since the
    // buffer was cleared. The line is shaped as one run, in a single direction.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(face_->shaper, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);

    // A cluster runs from its start to the next larger cluster start.
    std::vector<std::size_t> starts;
    for (unsigned g = 0; g < count; ++g) starts.push_back(infos[g].cluster);
    // Glyphs come in visual order, so in a right-to-left line the clusters fall instead of rise
    // and need sorting before the search below.
    std::sort(starts.begin(), starts.end());
    // Index into the whole text's characters of the first one in this line at or after a byte
    // offset, or the line's end when there is none.
    const auto characterAt = [&](std::size_t offset) {
      return static_cast<std::size_t>(
          std::lower_bound(characters.begin() + line.first, characters.begin() + line.end, offset,
                           [](const Character& c, std::size_t o) { return c.offset < o; }) -
          characters.begin());
    };

    // The y axis points up, so later lines have negative baselines: with an advance of 1.2 the
    // third line lies at -2.4.
    const double baseline = -static_cast<double>(l) * lineAdvance;
    double pen = 0.0;
    for (unsigned g = 0; g < count; ++g) {
      const std::size_t cluster = infos[g].cluster;
      // Skips equal starts, as several glyphs may share a cluster. With starts 0, 0, 3 and a line
      // ending at byte 5, both glyphs of cluster 0 cover bytes 0 to 2 and the last one bytes 3 and
      // 4.
      const auto next = std::upper_bound(starts.begin(), starts.end(), cluster);
      const std::size_t clusterEnd = next == starts.end() ? byteEnd : *next;
      std::vector<char32_t> codes;
      for (std::size_t c = characterAt(cluster); c < line.end && characters[c].offset < clusterEnd; ++c)
        codes.push_back(characters[c].code);
      // Counted from 1 within the line: character 5 of the text in a line that starts at character
      // 3 is number 3.
      const std::size_t firstCharacter = characterAt(cluster) - line.first + 1;
      std::string name = GlyphName(codes) + " (";
      if (severalLines) name += "line " + std::to_string(l + 1) + ", ";
      name += "character " + std::to_string(firstCharacter) + ")";
      // After shaping, HarfBuzz's `codepoint` field holds the glyph index and no longer the
      // character.
      const unsigned index = infos[g].codepoint;
      if (index == 0)
        for (char32_t code : codes) ++missing[code];

      PlacedGlyph placed;
      placed.code = codes.empty() ? 0 : codes.front();
      placed.cluster = cluster;
      placed.glyphIndex = index;
      placed.line = static_cast<int>(l);
      // The offsets shift this glyph alone; the pen moves by the advance only, so a mark placed by
      // offset does not displace what follows.
      placed.originX = pen + positions[g].x_offset * scale;
      placed.originY = baseline + positions[g].y_offset * scale;
      placed.firstContour = text.outline.contours.size();
      face_->Append(placed.code, index, {placed.originX, placed.originY}, name, options, text.outline);
      placed.advance = positions[g].x_advance * scale;
      // Zero for a glyph without contours such as a space, which still gets its entry and moves
      // the pen.
      placed.contourCount = text.outline.contours.size() - placed.firstContour;
      text.glyphs.push_back(placed);
      pen += placed.advance;
    }
    // Each line starts its own pen at 0, so the text's advance is that of its widest line.
    text.advance = std::max(text.advance, pen);
  }
  // One warning per character, in code point order, however often it occurs.
  for (const auto& [code, times] : missing) {
    std::string warning = "the font has no glyph for " + CharactersName({code});
    if (times > 1) warning += " (" + std::to_string(times) + " times)";
    text.warnings.push_back(warning + ": drawn as .notdef");
  }
  return text;
}

Outline ReadGlyph(const std::string& fontPath, char32_t code, const FontOptions& options) {
  return Font(fontPath).Glyph(code, options);
}

TextLine ReadTextLine(const std::string& fontPath, std::string_view utf8, const FontOptions& options) {
  return Font(fontPath).Text(utf8, options);
}

// ------------------------------------------------------- choosing fonts

namespace {

FcConfig* Config(void* config) { return static_cast<FcConfig*>(config); }

int FontconfigSlant(FontSlant slant) {
  switch (slant) {
    case FontSlant::Italic: return FC_SLANT_ITALIC;
    case FontSlant::Oblique: return FC_SLANT_OBLIQUE;
    case FontSlant::Roman: break;
  }
  return FC_SLANT_ROMAN;
}

// The file, face, synthetic transform and bold fontconfig prepares `font`
// with for `query`; nullopt when it names no file.
std::optional<FontFace> PreparedFace(FcConfig* config, FcPattern* query, FcPattern* font) {
  // Merges the query with the font into a new pattern that this function must destroy. The values
  // read from it point into the pattern, so whatever is kept has to be copied before that.
  FcPattern* prepared = FcFontRenderPrepare(config, query, font);
  if (!prepared) return std::nullopt;
  std::optional<FontFace> face;
  FcChar8* file = nullptr;
  if (FcPatternGetString(prepared, FC_FILE, 0, &file) == FcResultMatch && file) {
    face.emplace();
    face->file = reinterpret_cast<const char*>(file);
    int index = 0;
    // A property the pattern lacks leaves FontFace's own default in place, here and for the bold
    // and matrix below.
    if (FcPatternGetInteger(prepared, FC_INDEX, 0, &index) == FcResultMatch) face->faceIndex = index;
    FcBool embolden = FcFalse;
    if (FcPatternGetBool(prepared, FC_EMBOLDEN, 0, &embolden) == FcResultMatch) face->embolden = embolden;
    FcMatrix* matrix = nullptr;
    if (FcPatternGetMatrix(prepared, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix) {
      face->xx = matrix->xx;
      face->xy = matrix->xy;
      face->yx = matrix->yx;
      face->yy = matrix->yy;
    }
  }
  FcPatternDestroy(prepared);
  return face;
}

}  // namespace

// Loads fontconfig's current configuration, which the library keeps; the destructor destroys only
// one that the other constructor built.
FontFinder::FontFinder() { FcInit(); }

FontFinder::FontFinder(const std::string& configFile) {
  FcConfig* config = FcConfigCreate();
  if (!config) throw InputError(configFile, {}, "out of memory");
  if (const std::string problem = PathProblem(configFile); !problem.empty()) {
    // A constructor that throws gets no destructor call, so each failure has to destroy the
    // configuration itself. `config_` is set only once everything has succeeded.
    FcConfigDestroy(config);
    throw InputError(configFile, {}, problem);
  }
  if (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(configFile.c_str()), FcTrue) ||
      !FcConfigBuildFonts(config)) {
    FcConfigDestroy(config);
    throw InputError(configFile, {}, "not a font configuration that can be read");
  }
  config_ = config;
}

FontFinder::~FontFinder() {
  if (config_) FcConfigDestroy(Config(config_));
}

struct FontCandidates::Sorted {
  // Borrowed and used again whenever a face is prepared, so a FontFinder with a configuration of
  // its own must outlive its candidates.
  FcConfig* config = nullptr;  // null: the current configuration
  FcPattern* query = nullptr;
  FcFontSet* set = nullptr;
  // The fonts with outlines, in fontconfig's order, with the characters
  // each has and, once asked for, the face fontconfig prepares it as.
  std::vector<FcPattern*> fonts;
  std::vector<FcCharSet*> coverage;
  // The outer optional is empty until the face is asked for; the inner one is empty when
  // fontconfig names no file, so that result is remembered too. Const calls fill this without a
  // lock, so one object must not be used from two threads at once.
  mutable std::vector<std::optional<std::optional<FontFace>>> prepared;

  ~Sorted() {
    if (set) FcFontSetDestroy(set);
    if (query) FcPatternDestroy(query);
  }
  bool Covers(std::size_t font, char32_t code) const {
    // A font without a character set in its pattern has a null entry here and counts as covering
    // nothing.
    return coverage[font] && FcCharSetHasChar(coverage[font], code);
  }
  const std::optional<FontFace>& Prepared(std::size_t font) const {
    if (!prepared[font]) prepared[font] = PreparedFace(config, query, fonts[font]);
    return *prepared[font];
  }
};

FontCandidates::FontCandidates(std::unique_ptr<Sorted> sorted) : sorted_(std::move(sorted)) {}
FontCandidates::~FontCandidates() = default;
FontCandidates::FontCandidates(FontCandidates&&) noexcept = default;
FontCandidates& FontCandidates::operator=(FontCandidates&&) noexcept = default;

bool FontCandidates::empty() const { return sorted_->fonts.empty(); }

FontCandidates FontFinder::Candidates(const FontQuery& query) const {
  auto sorted = std::make_unique<FontCandidates::Sorted>();
  sorted->config = Config(config_);
  sorted->query = FcPatternCreate();
  if (!sorted->query) throw std::bad_alloc();
  FcPattern* pattern = sorted->query;
  for (const std::string& family : query.families)
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // Clamped to OpenType's weight range, then converted to fontconfig's own scale, where 400
  // becomes 80 and 700 becomes 200.
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(query.weight, 1, 1000)));
  FcPatternAddInteger(pattern, FC_SLANT, FontconfigSlant(query.slant));
  // Fontconfig needs both substitutions, in this order, before sorting: first the configuration's
  // rules, such as family aliases, then defaults for what is still unset.
  FcConfigSubstitute(sorted->config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultMatch;
  // FcTrue drops fonts that add no characters to those sorted before them. The result may be null,
  // which the loop below treats as no fonts.
  sorted->set = FcFontSort(sorted->config, pattern, FcTrue, nullptr, &result);
  // Only fonts with outlines can be drawn; their order is fontconfig's.
  for (int i = 0; sorted->set && i < sorted->set->nfont; ++i) {
    FcPattern* font = sorted->set->fonts[i];
    FcBool scalable = FcTrue;
    // A font that does not state whether it is scalable is kept.
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
    FcCharSet* charset = nullptr;
    FcPatternGetCharSet(font, FC_CHARSET, 0, &charset);
    sorted->fonts.push_back(font);
    sorted->coverage.push_back(charset);
  }
  sorted->prepared.resize(sorted->fonts.size());
  return FontCandidates(std::move(sorted));
}

std::vector<FontSpan> FontCandidates::Faces(std::string_view utf8) const {
  const std::vector<Character> characters = DecodeText(utf8);
  const Sorted& sorted = *sorted_;
  if (sorted.fonts.empty()) return {};
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  // Spaces and marks stay in the current font if it has them, even when an earlier candidate has
  // them too, so a mark is not parted from its base letter.
  const auto joinsTheFontBefore = [&](char32_t code) {
    switch (hb_unicode_general_category(unicode, code)) {
      case HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR:
      case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
      case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
      case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return true;
      default: return false;
    }
  };
  // A run ends where the next begins. If font 0 has "a", "b" and the space and font 1 only U+0915,
  // then "a", space, U+0915, space, "b" gives runs at bytes 0, 2 and 5: font 1 lacks the second
  // space, so font 0 takes over there.
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // (first byte, font)
  for (const Character& c : characters) {
    if (!runs.empty() && joinsTheFontBefore(c.code) && sorted.Covers(runs.back().second, c.code)) continue;
    // The search restarts at the first candidate, so the text returns to the preferred font as
    // soon as that has the character.
    std::size_t font = 0;
    while (font < sorted.fonts.size() && !sorted.Covers(font, c.code)) ++font;
    // A character no font has stays in the run before it, or takes the first font at the start of
    // the text, instead of breaking the run.
    if (font == sorted.fonts.size()) font = runs.empty() ? 0 : runs.back().second;
    if (runs.empty() || runs.back().second != font) runs.push_back({c.offset, font});
  }
  std::vector<FontSpan> spans;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const std::optional<FontFace>& face = sorted.Prepared(runs[r].second);
    if (!face) continue;
    const std::size_t end = r + 1 < runs.size() ? runs[r + 1].first : utf8.size();
    // Different candidates may be prepared as the same face; their runs then become one span and
    // can be shaped together.
    if (!spans.empty() && spans.back().face == *face) spans.back().end = end;
    else spans.push_back({runs[r].first, end, *face});
  }
  // Runs at the start that have no face fall to the first span, so the spans begin with the text.
  if (!spans.empty()) spans.front().begin = 0;
  return spans;
}

std::vector<Outline> PrintableGlyphs(const std::string& fontPath, int segmentsPerCurve, GlyphUnits units) {
  // Zero has to be refused here, because CheckFlattening would accept it and flatten by the
  // default tolerance instead.
  if (segmentsPerCurve <= 0) throw std::invalid_argument("segments per curve must be positive");
  const Font font(fontPath);
  FontOptions options;
  options.units = units;
  options.flattening.segmentsPerCurve = segmentsPerCurve;
  std::vector<Outline> glyphs;
  // The ASCII characters after the space, 94 in all, with `code` at index code - 0x21: "A" is at
  // 32. Glyph throws if the font lacks one, so the indices never shift.
  for (char32_t code = 0x21; code <= 0x7E; ++code) glyphs.push_back(font.Glyph(code, options));
  return glyphs;
}

}  // namespace outline_input

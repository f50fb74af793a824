// Walks an SVG document with tinyxml2: the style cascade, <use> expansion and
// the shapes' fills and strokes. The attribute syntaxes live in
// svg_path_data.cpp, stroke outlines in stroke.cpp.
#include "outline_input/svg_reader.h"

#include <tinyxml2.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <type_traits>
#include <unordered_map>

namespace outline_input {
namespace {

// Marks a size that is not known. NaN makes every ordering comparison false, so code that handles
// such sizes uses std::isfinite or negated tests like !(width >= 0). It also survives arithmetic,
// so the Diagonal of an unknown viewport is unknown too.
constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

// The element name without a namespace prefix ("svg:path" -> "path").
std::string_view LocalName(const tinyxml2::XMLElement& element) {
  std::string_view name = element.Name();
  const std::size_t colon = name.find(':');
  // The result is a view of the element's own name, so it is valid only as long as the document.
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Returns a view into the same text, which must outlive the result.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSvgSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSvgSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Changes ASCII letters only, so the bytes of UTF-8 names stay as they are.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// The size of the region percentages refer to.
struct Viewport {
  double width = kUnknown;
  double height = kUnknown;
  // What a percentage of a length that is neither horizontal nor vertical
  // (stroke-width, dashes) refers to.
  double Diagonal() const { return std::sqrt((width * width + height * height) / 2); }
};

enum class TextAnchor : uint8_t { Start, Middle, End };

// The font size `medium` and the initial one, in user units.
constexpr double kMediumFontSize = 12.0;

// The computed values of the properties the reader uses. All are inherited
// but those of NotInherited.
struct Style {
  bool fill = true;
  FillRule fillRule = FillRule::NonZero;
  double fillOpacity = 1.0;
  bool stroke = false;
  double strokeOpacity = 1.0;
  StrokeStyle pen;
  bool visible = true;
  // Text.
  std::vector<std::string> fontFamilies{"Times New Roman"};
  double fontSize = kMediumFontSize;
  int fontWeight = 400;
  FontSlant fontSlant = FontSlant::Roman;
  TextAnchor textAnchor = TextAnchor::Start;
  double letterSpacing = 0.0;  // added between characters, in user units
  double wordSpacing = 0.0;    // added after each space, in user units
  bool preserveSpace = false;  // xml:space="preserve"
};

struct NotInherited {
  bool displayNone = false;
  double opacity = 1.0;
  // As declared: its lengths are of the element's own font size.
  std::string baselineShift = "baseline";
};

// CSS text without its comments (and the "<!--" and "-->" a sheet may
// wrap itself in).
std::string WithoutComments(std::string_view text) {
  std::string plain;
  // Each skipping branch leaves i on the last character it drops, as the loop's ++i takes the
  // final step.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "/*") == 0) {
      const std::size_t end = text.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      i = end + 1;
    } else if (text.compare(i, 4, "<!--") == 0) {
      i += 3;
    } else if (text.compare(i, 3, "-->") == 0) {
      i += 2;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

// "name: value; ..." of a style attribute, with comments and !important
// dropped; names in lower case, as CSS compares them.
std::vector<std::pair<std::string, std::string>> StyleDeclarations(std::string_view text) {
  // The views in the loop point into this string, so it has to live until the names and values
  // have been copied out.
  const std::string plain = WithoutComments(text);
  std::vector<std::pair<std::string, std::string>> declarations;
  std::string_view rest = plain;
  while (!rest.empty()) {
    const std::size_t semicolon = rest.find(';');
    const std::string_view declaration = rest.substr(0, semicolon);
    rest = semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
    const std::size_t colon = declaration.find(':');
    // A piece without a colon, such as a stray word or the blank after a last ';', is passed over
    // and the rest is still read.
    if (colon == std::string_view::npos) continue;
    std::string_view value = Trim(declaration.substr(colon + 1));
    if (const std::size_t bang = value.find('!'); bang != std::string_view::npos) value = Trim(value.substr(0, bang));
    declarations.emplace_back(Lower(Trim(declaration.substr(0, colon))), std::string(value));
  }
  return declarations;
}

// --------------------------------------------------------- style sheets

bool IsIdentChar(char c) {
  // Bytes from 0x80 up are accepted, so UTF-8 names pass whole. The cast is needed where char is
  // signed, as such bytes are negative there.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Splits at runs of white space, so no word is empty. The words are views into text and share its
// lifetime.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  while (true) {
    text = Trim(text);
    if (text.empty()) return words;
    std::size_t end = 0;
    while (end < text.size() && !IsSvgSpace(text[end])) ++end;
    words.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
}

// A compound selector: a type (empty for any), an id and classes, each of
// which the element must have.
struct Compound {
  std::string type;
  std::string id;
  std::vector<std::string> classes;
};

// Compounds from the outermost, each joined to the next by a descendant
// (' ') or child ('>') combinator.
struct Selector {
  // combinators[i] joins compounds[i] to compounds[i + 1], so there is one combinator fewer than
  // there are compounds.
  std::vector<Compound> compounds;
  std::vector<char> combinators;
  int specificity = 0;  // ids, classes and types, as three base-1000 digits
};

// Holds a single selector: a comma list in the sheet becomes several rules, each with its own
// specificity and a copy of the declarations.
struct Rule {
  Selector selector;
  std::vector<std::pair<std::string, std::string>> declarations;
};

// Type, class, id and universal selectors joined by descendant and child
// combinators; nullopt for anything else (pseudo-classes, attributes, the
// sibling combinators), whose rules are left out.
std::optional<Selector> ParseSelector(std::string_view text) {
  text = Trim(text);
  Selector selector;
  std::size_t i = 0;
  char pending = '\0';
  // Each turn reads either a run of separators or one compound. "g.a > path" gives the compounds
  // g.a and path, the combinator '>' and the specificity 1 + 1000 + 1 = 1002.
  while (i < text.size()) {
    if (IsSvgSpace(text[i]) || text[i] == '>') {
      while (i < text.size() && (IsSvgSpace(text[i]) || text[i] == '>')) {
        // A '>' overrides the spaces around it, so "g > path" has one child combinator and no
        // descendant one.
        if (text[i] == '>') pending = '>';
        else if (pending == '\0') pending = ' ';
        ++i;
      }
      continue;
    }
    if (!selector.compounds.empty()) {
      if (pending == '\0') return std::nullopt;
      selector.combinators.push_back(pending);
    } else if (pending == '>') {
      return std::nullopt;
    }
    pending = '\0';
    Compound& compound = selector.compounds.emplace_back();
    bool any = false;
    while (i < text.size() && !IsSvgSpace(text[i]) && text[i] != '>') {
      const char kind = text[i];
      if (kind == '*') {
        ++i;
        any = true;
        continue;
      }
      const std::size_t start = kind == '.' || kind == '#' ? i + 1 : i;
      std::size_t end = start;
      while (end < text.size() && IsIdentChar(text[end])) ++end;
      // This is where unsupported syntax ends: ':', '[', '+' and '~' are not identifier
      // characters, so in "a:hover" the name after "a" comes out empty. A '.' or '#' with nothing
      // behind it fails the same way.
      if (end == start) return std::nullopt;
      const std::string name(text.substr(start, end - start));
      if (kind == '.') {
        compound.classes.push_back(name);
        selector.specificity += 1000;
      } else if (kind == '#') {
        compound.id = name;
        selector.specificity += 1000000;
      } else {
        // A type name is accepted only as the first part of its compound, so "*path" is refused.
        if (any || !compound.type.empty() || !compound.id.empty() || !compound.classes.empty()) return std::nullopt;
        compound.type = Lower(name);
        selector.specificity += 1;
      }
      any = true;
      i = end;
    }
    // A compound has to contain something, if only a '*'.
    if (!any) return std::nullopt;
  }
  if (selector.compounds.empty() || pending == '>') return std::nullopt;
  return selector;
}

// The rules of a style sheet in their order; at-rules (@media, @import,
// ...) are left out with their blocks.
void ParseStyleSheet(std::string_view text, std::vector<Rule>& rules) {
  const std::string plain = WithoutComments(text);
  std::string_view rest = plain;
  // Each turn takes one at-rule or one rule off the front of rest, so the text gets shorter and
  // the loop ends.
  while (true) {
    rest = Trim(rest);
    if (rest.empty()) return;
    if (rest.front() == '@') {
      // Up to its ';', or past its block with the blocks in it.
      const std::size_t semicolon = rest.find(';'), open = rest.find('{');
      // An at-rule ends at whichever comes first: "@import x;" at its semicolon, "@media print {
      // ... }" at the brace that closes its block.
      if (open == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < open)) {
        if (semicolon == std::string_view::npos) return;
        rest.remove_prefix(semicolon + 1);
        continue;
      }
      int depth = 0;
      std::size_t i = open;
      // The braces are counted because an @media block holds rules with blocks of their own.
      // Stopping at the first '}' would let the later ones be read as ordinary rules.
      for (; i < rest.size(); ++i) {
        if (rest[i] == '{') ++depth;
        if (rest[i] == '}' && --depth == 0) break;
      }
      if (i >= rest.size()) return;
      rest.remove_prefix(i + 1);
      continue;
    }
    const std::size_t open = rest.find('{');
    if (open == std::string_view::npos) return;
    // A last rule without its '}' is still used, with a body that runs to the end of the sheet.
    const std::size_t close = rest.find('}', open);
    const std::string_view prelude = rest.substr(0, open);
    const std::string_view body = rest.substr(open + 1, close == std::string_view::npos ? std::string_view::npos
                                                                                        : close - open - 1);
    const auto declarations = StyleDeclarations(body);
    std::string_view selectors = prelude;
    // The selectors of a list are judged one by one: "rect, a:hover" keeps the rule for rect
    // alone.
    while (true) {
      const std::size_t comma = selectors.find(',');
      if (const std::optional<Selector> selector = ParseSelector(selectors.substr(0, comma)))
        rules.push_back({*selector, declarations});
      if (comma == std::string_view::npos) break;
      selectors.remove_prefix(comma + 1);
    }
    if (close == std::string_view::npos) return;
    rest.remove_prefix(close + 1);
  }
}

// Types compare without regard to case or namespace prefix, as ParseSelector has already lowered
// the selector's side. Ids and classes must match exactly.
bool MatchesCompound(const Compound& compound, const tinyxml2::XMLElement& element) {
  if (!compound.type.empty() && Lower(LocalName(element)) != compound.type) return false;
  if (!compound.id.empty()) {
    const char* id = element.Attribute("id");
    if (!id || compound.id != id) return false;
  }
  if (compound.classes.empty()) return true;
  const char* attribute = element.Attribute("class");
  if (!attribute) return false;
  const std::vector<std::string_view> classes = Words(attribute);
  for (const std::string& c : compound.classes)
    if (std::find(classes.begin(), classes.end(), c) == classes.end()) return false;
  return true;
}

// Whether compounds[0..last] match the element and its ancestors in the
// document, trying every ancestor for a descendant combinator.
bool Matches(const Selector& selector, std::size_t last, const tinyxml2::XMLElement& element) {
  // Works from the innermost compound outwards. For "g > path" the first call, with last = 1,
  // tests path on the element itself, and the recursion tests g on its parent.
  if (!MatchesCompound(selector.compounds[last], element)) return false;
  if (last == 0) return true;
  const char combinator = selector.combinators[last - 1];
  for (const tinyxml2::XMLNode* up = element.Parent(); up; up = up->Parent()) {
    const tinyxml2::XMLElement* ancestor = up->ToElement();
    // Above the root element comes the document node, which is not an element.
    if (!ancestor) break;
    // The nearest ancestor that fits may still fail further out, so the search goes on upwards.
    // With "a > g path" and two nested groups inside an a, the inner g is no child of a, but the
    // outer one is.
    if (Matches(selector, last - 1, *ancestor)) return true;
    if (combinator == '>') break;
  }
  return false;
}

// Accepts a number or a percentage and clamps it: "50%" gives 0.5 and "3" gives 1. On nullopt the
// caller keeps the value it had.
std::optional<double> Opacity(std::string_view text) {
  text = Trim(text);
  const bool percent = !text.empty() && text.back() == '%';
  if (percent) text.remove_suffix(1);
  double value = 0.0;
  // from_chars takes no leading '+', so it is stepped over.
  const char* begin = text.data() + (!text.empty() && text.front() == '+' ? 1 : 0);
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  // The number has to use up the whole text, so "0.5px" is refused.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return std::clamp(percent ? value / 100 : value, 0.0, 1.0);
}

// ------------------------------------------------------------- text

// A font-family list: names separated by commas, each quoted or a run of
// words (joined by single spaces); nullopt when a name is empty.
std::optional<std::vector<std::string>> FontFamilies(std::string_view text) {
  std::vector<std::string> families;
  while (true) {
    const std::size_t comma = text.find(',');
    std::string_view item = Trim(text.substr(0, comma));
    std::string name;
    if (item.size() >= 2 && (item.front() == '"' || item.front() == '\'') && item.back() == item.front()) {
      name = std::string(item.substr(1, item.size() - 2));
    } else {
      for (const std::string_view word : Words(item)) name += (name.empty() ? "" : " ") + std::string(word);
    }
    if (name.empty()) return std::nullopt;
    families.push_back(std::move(name));
    if (comma == std::string_view::npos) return families;
    text.remove_prefix(comma + 1);
  }
}

// A font-size: a keyword of the scale around medium (each step 1.2 times
// the one before), larger or smaller than the parent's, a length, or em,
// ex and percentages of the parent's size.
std::optional<double> FontSize(std::string_view value, double parent) {
  static constexpr std::pair<std::string_view, int> kKeywords[] = {
      {"xx-small", -3}, {"x-small", -2}, {"small", -1}, {"medium", 0},
      {"large", 1},     {"x-large", 2},  {"xx-large", 3}};
  for (const auto& [keyword, step] : kKeywords)
    if (value == keyword) return kMediumFontSize * std::pow(1.2, step);
  if (value == "larger") return parent * 1.2;
  if (value == "smaller") return parent / 1.2;
  const std::optional<double> size = ParseSvgStyleLength(value, parent, parent);
  if (!size || *size < 0) return std::nullopt;
  return size;
}

// A font-weight: normal, bold, a number from 1 to 1000, or bolder and
// lighter than the parent's by the steps of CSS.
std::optional<int> FontWeight(std::string_view value, int parent) {
  if (value == "normal") return 400;
  if (value == "bold") return 700;
  if (value == "bolder") return parent < 350 ? 400 : parent < 550 ? 700 : std::max(parent, 900);
  if (value == "lighter") return parent < 100 ? parent : parent < 550 ? 100 : parent < 750 ? 400 : 700;
  double weight = 0.0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), weight);
  if (ec != std::errc() || end != value.data() + value.size() || !(weight >= 1 && weight <= 1000))
    return std::nullopt;
  return static_cast<int>(std::lround(weight));
}

// The font shorthand, "italic bold 12px/14px 'DejaVu Sans', sans-serif":
// style, variant, weight and stretch in any order (each back to normal
// when left out), the size with an optional line height, then the family
// list. The line height, variant and stretch are read and not used.
// Returns false, changing nothing, for a value that is not one.
bool DeclareFontShorthand(std::string_view value, const Style& parent, Style& style) {
  static constexpr std::string_view kIgnored[] = {
      "normal", "small-caps", "ultra-condensed", "extra-condensed", "condensed", "semi-condensed",
      "semi-expanded", "expanded", "extra-expanded", "ultra-expanded"};
  FontSlant slant = FontSlant::Roman;
  int weight = 400;
  std::string_view rest = Trim(value);
  std::string_view token;
  while (true) {
    std::size_t end = 0;
    while (end < rest.size() && !IsSvgSpace(rest[end])) ++end;
    token = rest.substr(0, end);
    if (token.empty()) return false;
    if (token == "italic") slant = FontSlant::Italic;
    else if (token == "oblique") slant = FontSlant::Oblique;
    else if (const std::optional<int> w = FontWeight(token, parent.fontWeight)) weight = *w;
    else if (std::find(std::begin(kIgnored), std::end(kIgnored), token) == std::end(kIgnored)) break;
    rest = Trim(rest.substr(end));
  }
  rest = Trim(rest.substr(token.size()));
  std::string_view size = token;
  if (const std::size_t slash = token.find('/'); slash != std::string_view::npos) {
    size = token.substr(0, slash);
  } else if (!rest.empty() && rest.front() == '/') {
    // "12px / 14px": past the line height.
    rest = Trim(rest.substr(1));
    std::size_t end = 0;
    while (end < rest.size() && !IsSvgSpace(rest[end])) ++end;
    rest = Trim(rest.substr(end));
  }
  const std::optional<double> fontSize = FontSize(size, parent.fontSize);
  std::optional<std::vector<std::string>> families = FontFamilies(rest);
  if (!fontSize || !families) return false;
  style.fontSlant = slant;
  style.fontWeight = weight;
  style.fontSize = *fontSize;
  style.fontFamilies = std::move(*families);
  return true;
}

// A baseline-shift of an element whose font size is `em`, in user units
// up: sub and super by fixed fractions of the em, a length, or a percentage
// of the em. Anything else shifts nothing.
double BaselineShift(std::string_view value, double em) {
  if (value == "sub") return -0.2 * em;
  if (value == "super") return 0.4 * em;
  return ParseSvgStyleLength(value, em, em).value_or(0.0);
}

// Character data as the default xml:space handles it: line feeds removed,
// tabs made spaces, runs of spaces made one, and the spaces at its start
// (end) stripped when no element comes before (after) it in its parent.
// With preserve, line feeds and tabs are spaces and nothing else changes.
std::string SpacedText(std::string_view data, bool preserve, bool elementBefore, bool elementAfter) {
  std::string out;
  for (const char c : data) {
    if (preserve) {
      out += c == '\n' || c == '\t' || c == '\r' ? ' ' : c;
      continue;
    }
    if (c == '\n' || c == '\r') continue;
    const char ch = c == '\t' ? ' ' : c;
    if (ch == ' ' && !out.empty() && out.back() == ' ') continue;
    out += ch;
  }
  if (preserve) return out;
  if (!elementBefore && !out.empty() && out.front() == ' ') out.erase(0, 1);
  if (!elementAfter && !out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// What an element's x, y, dx, dy and rotate lists set for one addressable
// character of a text (a code point its spaces handling kept): each unset
// where no element on the way gives a value.
struct CharPosition {
  std::optional<double> x, y, dx, dy;
  std::optional<double> rotate;  // degrees, clockwise as seen
};

// The byte offset in UTF-8 text at which each code point starts.
std::vector<std::size_t> CodePointStarts(std::string_view utf8) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < utf8.size(); ++i)
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

// Whether the code point at byte `at` is a word separator, which
// word-spacing widens: the space and the no-break space.
bool IsWordSeparator(std::string_view utf8, std::size_t at) {
  return utf8[at] == ' ' || utf8.compare(at, 2, "\u00A0") == 0;
}

// One piece of a text's character data, spaces handled, with the computed
// style of the element it stands in: its characters are
// [firstChar, firstChar + CodePointStarts(text).size()) of the text's.
struct TextPiece {
  const tinyxml2::XMLElement* element = nullptr;
  Style style;
  std::string text;
  std::size_t firstChar = 0;
  double baselineShift = 0.0;  // of its baseline above the text's, in user units
};

// An element's textLength: the advance its characters [first, end) are
// made to span, by spacing them out, or with `glyphs`
// (lengthAdjust="spacingAndGlyphs") by scaling their glyphs as well.
struct TextLength {
  std::size_t first = 0, end = 0;
  double length = 0.0;
  bool glyphs = false;
};

// A text's pieces, the positions of its characters and its textLengths,
// those of inner elements first.
struct TextContent {
  std::vector<TextPiece> pieces;
  std::vector<CharPosition> positions;
  std::vector<TextLength> lengths;
};

// The pieces cut before each character with an x or y, which starts a
// chunk: letters are not shaped together (joined into a ligature, kerned)
// across the start of a chunk.
std::vector<TextPiece> CutAtChunks(const std::vector<TextPiece>& pieces, const std::vector<CharPosition>& positions) {
  std::vector<TextPiece> cut;
  for (const TextPiece& piece : pieces) {
    const std::vector<std::size_t> starts = CodePointStarts(piece.text);
    std::size_t from = 0;  // the first character of the part being cut
    for (std::size_t k = 1; k <= starts.size(); ++k) {
      if (k < starts.size() && !positions[piece.firstChar + k].x && !positions[piece.firstChar + k].y) continue;
      TextPiece& part = cut.emplace_back(piece);
      const std::size_t end = k < starts.size() ? starts[k] : piece.text.size();
      part.text = piece.text.substr(starts[from], end - starts[from]);
      part.firstChar = piece.firstChar + from;
      from = k;
    }
  }
  return cut;
}

// A glyph of a shaped piece, relative to where the piece starts.
struct ShapedGlyph {
  std::string name;
  std::vector<Contour> contours;  // user units, y down, about the glyph's own origin
  double x = 0.0, y = 0.0;        // its origin, kerning and spacing included
  double advance = 0.0;           // its own, letter and word spacing included
  std::size_t character = 0;      // its cluster's first character in the piece
};

// A shaped glyph laid out along the baseline in the text's user space.
struct LaidGlyph {
  std::size_t piece = 0, glyph = 0;  // the piece's ShapedGlyph it is
  std::size_t character = 0;         // its first character in the whole text
  std::size_t chunk = 0;
  Point origin;
  double advance = 0.0;
  double widen = 1.0;  // the scale along the baseline textLength asks of it
};

// A chunk of a text: from a character with an x or y (or the first) to the
// next. Letters are laid along the baseline as if no x moved the pen, and
// textLength is fitted there; then each chunk with an x is moved so that
// the pen, where its first character is laid, lands on that x.
struct TextChunk {
  TextAnchor anchor = TextAnchor::Start;
  std::size_t character = 0;  // its first
  double pen = 0.0;           // the pen's x at its first character, before the character's dx
  std::optional<double> x;
};

// From the leftmost glyph origin to the rightmost glyph end, grown by one
// glyph; both NaN while empty.
struct Extent {
  double from = kUnknown, to = kUnknown;
  void Add(const LaidGlyph& g) {
    const double end = g.origin.x + g.advance * g.widen;
    from = std::isnan(from) ? g.origin.x : std::min(from, g.origin.x);
    to = std::isnan(to) ? end : std::max(to, end);
  }
};

class SvgWalker {
 public:
  SvgWalker(const tinyxml2::XMLElement& root, const SvgOptions& options, const std::string& sourceName)
      : options_(options), flattening_(options.flattening), source_(sourceName), root_(&root) {
    IndexIds(root);
    CollectStyleSheets(root);
    // The root's viewBox, or else its width and height, is what
    // percentages refer to; values it cannot use leave them unknown.
    if (const char* viewBox = root.Attribute("viewBox")) {
      try {
        const std::vector<double> box = ParseSvgNumbers(viewBox);
        if (box.size() == 4 && box[2] > 0 && box[3] > 0) rootViewport_ = {box[2], box[3]};
      } catch (const SvgDataError&) {
      }
    }
    const char* width = root.Attribute("width");
    const char* height = root.Attribute("height");
    // Width is still NaN if the viewBox gave nothing usable. A width such as "100%" does not help
    // either: with an unknown base ParseSvgStyleLength returns nullopt.
    if (!std::isfinite(rootViewport_.width) && width && height) {
      const std::optional<double> w = ParseSvgStyleLength(width, kUnknown);
      const std::optional<double> h = ParseSvgStyleLength(height, kUnknown);
      if (w && h && *w > 0 && *h > 0) rootViewport_ = {*w, *h};
    }
    const double side = std::max(rootViewport_.width, rootViewport_.height);
    // Ties the tolerance to the longer side where that is known, and can only tighten it: with a
    // sizeTolerance of 0.001 and a side of 100 it is at most 0.1.
    if (options.sizeTolerance > 0 && std::isfinite(side)) {
      flattening_.tolerance = std::min(flattening_.tolerance, options.sizeTolerance * side);
    }
  }

  void Walk(const tinyxml2::XMLElement& element, const Affine& parent, const Style& parentStyle,
            const Viewport& viewport) {
    if (useDepth_ > 0 && ++useElements_ > options_.limits.useElements)
      Fail(*uses_.front(), "draws more than " + std::to_string(options_.limits.useElements) +
                               " elements through uses");
    Style style = parentStyle;
    const NotInherited own = Cascade(element, parentStyle, style);
    if (own.displayNone || own.opacity == 0.0) return;
    Affine m = parent;
    if (const char* transform = element.Attribute("transform"))
      m = Compose(parent, Guard(element, "transform", [&] { return ParseSvgTransform(transform); }));

    active_.push_back(&element);
    const std::string_view name = LocalName(element);
    if (name == "svg" && &element != root_) {
      NestedViewport(element, m, style, viewport, nullptr);
    } else if (name == "svg" || name == "g" || name == "a") {
      WalkChildren(element, m, style, viewport);
    } else if (name == "switch") {
      // Only the first child that can draw and asks for nothing the reader
      // lacks.
      for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child;
           child = child->NextSiblingElement()) {
        const std::string_view childName = LocalName(*child);
        if (childName == "title" || childName == "desc" || childName == "metadata") continue;
        const char* extensions = child->Attribute("requiredExtensions");
        if (extensions && !Trim(extensions).empty()) continue;
        Walk(*child, m, style, viewport);
        break;
      }
    } else if (name == "use") {
      Use(element, m, style, viewport);
    } else if (IsShape(name)) {
      Shape(element, m, style);
    } else if (name == "text") {
      Text(element, m, style, viewport);
    }
    // Anything else draws nothing by itself and is skipped with its children.
    active_.pop_back();
  }

  const Viewport& RootViewport() const { return rootViewport_; }
  Outline Take() { return std::move(outline_); }

 private:
  // Has to stay in step with Geometry, which returns no contours for a name it does not know.
  static bool IsShape(std::string_view name) {
    return name == "path" || name == "polygon" || name == "polyline" || name == "line" || name == "rect" ||
           name == "circle" || name == "ellipse";
  }

  // Every <style> element of CSS (the default type), in document order.
  void CollectStyleSheets(const tinyxml2::XMLElement& element) {
    if (LocalName(element) == "style") {
      const char* type = element.Attribute("type");
      if (!type || Trim(type) == "text/css" || Trim(type).empty()) {
        // The text is joined from all text nodes, since comments and CDATA sections split a sheet
        // into several.
        std::string text;
        for (const tinyxml2::XMLNode* node = element.FirstChild(); node; node = node->NextSibling())
          if (node->ToText()) text += node->Value();
        ParseStyleSheet(text, rules_);
      }
      return;
    }
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
      CollectStyleSheets(*child);
  }

  void IndexIds(const tinyxml2::XMLElement& element) {
    if (const char* id = element.Attribute("id")) ids_.emplace(id, &element);  // the first one wins
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
      IndexIds(*child);
  }

  void WalkChildren(const tinyxml2::XMLElement& element, const Affine& m, const Style& style,
                    const Viewport& viewport) {
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
      Walk(*child, m, style, viewport);
  }

  // ------------------------------------------------------------ the cascade

  // Sets `style` from the parent's computed style and the element's
  // declarations: presentation attributes first, then the style sheets'
  // rules that match it (by specificity, then in order), then the style
  // attribute's, so that each wins over those before. Returns the
  // properties that are not inherited.
  NotInherited Cascade(const tinyxml2::XMLElement& element, const Style& parent, Style& style) const {
    NotInherited own;
    // The font shorthand is a property, not an attribute.
    for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next())
      if (std::string_view(a->Name()) != "font") Declare(a->Name(), Trim(a->Value()), parent, style, own);
    if (!rules_.empty()) {
      std::vector<const Rule*> matching;
      for (const Rule& rule : rules_)
        if (Matches(rule.selector, rule.selector.compounds.size() - 1, element)) matching.push_back(&rule);
      std::stable_sort(matching.begin(), matching.end(), [](const Rule* a, const Rule* b) {
        return a->selector.specificity < b->selector.specificity;
      });
      for (const Rule* rule : matching)
        for (const auto& [name, value] : rule->declarations) Declare(name, value, parent, style, own);
    }
    if (const char* text = element.Attribute("style"))
      for (const auto& [name, value] : StyleDeclarations(text)) Declare(name, value, parent, style, own);
    return own;
  }

  void Declare(std::string_view name, std::string_view value, const Style& parent, Style& style,
             NotInherited& own) const {
    const bool inherit = value == "inherit";
    const double diagonal = rootViewport_.Diagonal();
    if (name == "fill") {
      if (inherit) style.fill = parent.fill;
      else if (const std::optional<bool> paint = Paint(value)) style.fill = *paint;
    } else if (name == "stroke") {
      if (inherit) style.stroke = parent.stroke;
      else if (const std::optional<bool> paint = Paint(value)) style.stroke = *paint;
    } else if (name == "fill-rule") {
      if (inherit) style.fillRule = parent.fillRule;
      else if (value == "nonzero") style.fillRule = FillRule::NonZero;
      else if (value == "evenodd") style.fillRule = FillRule::EvenOdd;
    } else if (name == "fill-opacity" || name == "stroke-opacity") {
      double& target = name == "fill-opacity" ? style.fillOpacity : style.strokeOpacity;
      if (inherit) target = name == "fill-opacity" ? parent.fillOpacity : parent.strokeOpacity;
      else if (const std::optional<double> v = Opacity(value)) target = *v;
    } else if (name == "opacity") {
      if (const std::optional<double> v = Opacity(value)) own.opacity = *v;
    } else if (name == "display") {
      own.displayNone = value == "none";
    } else if (name == "visibility") {
      if (inherit) style.visible = parent.visible;
      else if (value == "visible") style.visible = true;
      else if (value == "hidden" || value == "collapse") style.visible = false;
    } else if (name == "stroke-width") {
      if (inherit) style.pen.width = parent.pen.width;
      else if (const std::optional<double> w = ParseSvgStyleLength(value, diagonal); w && *w >= 0) style.pen.width = *w;
    } else if (name == "stroke-linecap") {
      if (inherit) style.pen.cap = parent.pen.cap;
      else if (value == "butt") style.pen.cap = LineCap::Butt;
      else if (value == "round") style.pen.cap = LineCap::Round;
      else if (value == "square") style.pen.cap = LineCap::Square;
    } else if (name == "stroke-linejoin") {
      if (inherit) style.pen.join = parent.pen.join;
      else if (value == "miter" || value == "miter-clip" || value == "arcs") style.pen.join = LineJoin::Miter;
      else if (value == "round") style.pen.join = LineJoin::Round;
      else if (value == "bevel") style.pen.join = LineJoin::Bevel;
    } else if (name == "stroke-miterlimit") {
      if (inherit) style.pen.miterLimit = parent.pen.miterLimit;
      else if (const std::optional<double> v = ParseSvgStyleLength(value, kUnknown); v && *v >= 1) style.pen.miterLimit = *v;
    } else if (name == "stroke-dasharray") {
      if (inherit) style.pen.dashes = parent.pen.dashes;
      else if (value == "none") style.pen.dashes.clear();
      else if (const std::optional<std::vector<double>> dashes = ParseSvgStyleLengths(value, diagonal))
        SetDashes(*dashes, style.pen);
    } else if (name == "stroke-dashoffset") {
      if (inherit) style.pen.dashOffset = parent.pen.dashOffset;
      else if (const std::optional<double> v = ParseSvgStyleLength(value, diagonal)) style.pen.dashOffset = *v;
    } else if (name == "font") {
      if (inherit) {
        style.fontFamilies = parent.fontFamilies;
        style.fontSize = parent.fontSize;
        style.fontWeight = parent.fontWeight;
        style.fontSlant = parent.fontSlant;
      } else {
        DeclareFontShorthand(value, parent, style);
      }
    } else if (name == "letter-spacing") {
      if (inherit) style.letterSpacing = parent.letterSpacing;
      else if (value == "normal") style.letterSpacing = 0.0;
      else if (const std::optional<double> spacing = ParseSvgStyleLength(value, kUnknown, style.fontSize))
        style.letterSpacing = *spacing;
    } else if (name == "word-spacing") {
      if (inherit) style.wordSpacing = parent.wordSpacing;
      else if (value == "normal") style.wordSpacing = 0.0;
      else if (const std::optional<double> spacing = ParseSvgStyleLength(value, kUnknown, style.fontSize))
        style.wordSpacing = *spacing;
    } else if (name == "baseline-shift") {
      own.baselineShift = std::string(value);
    } else if (name == "font-family") {
      if (inherit) style.fontFamilies = parent.fontFamilies;
      else if (auto families = FontFamilies(value)) style.fontFamilies = std::move(*families);
    } else if (name == "font-size") {
      if (inherit) style.fontSize = parent.fontSize;
      else if (const std::optional<double> size = FontSize(value, parent.fontSize)) style.fontSize = *size;
    } else if (name == "font-weight") {
      if (inherit) style.fontWeight = parent.fontWeight;
      else if (const std::optional<int> weight = FontWeight(value, parent.fontWeight)) style.fontWeight = *weight;
    } else if (name == "font-style") {
      if (inherit) style.fontSlant = parent.fontSlant;
      else if (value == "normal") style.fontSlant = FontSlant::Roman;
      else if (value == "italic") style.fontSlant = FontSlant::Italic;
      else if (value.rfind("oblique", 0) == 0) style.fontSlant = FontSlant::Oblique;
    } else if (name == "text-anchor") {
      if (inherit) style.textAnchor = parent.textAnchor;
      else if (value == "start") style.textAnchor = TextAnchor::Start;
      else if (value == "middle") style.textAnchor = TextAnchor::Middle;
      else if (value == "end") style.textAnchor = TextAnchor::End;
    } else if (name == "xml:space") {
      if (value == "preserve") style.preserveSpace = true;
      else if (value == "default") style.preserveSpace = false;
    }
  }

  // A dash array as the stroke takes it: a negative length makes the value
  // invalid, a pattern of no length draws solid, an odd count repeats.
  static void SetDashes(const std::vector<double>& dashes, StrokeStyle& pen) {
    // All lengths are checked before pen is touched: a negative one leaves the earlier pattern in
    // place, whereas a sum of zero clears it.
    double sum = 0.0;
    for (double d : dashes) {
      if (d < 0) return;
      sum += d;
    }
    pen.dashes.clear();
    if (!(sum > 0.0) || !std::isfinite(sum)) return;
    pen.dashes = dashes;
    // The pattern 5 3 2 becomes 5 3 2 5 3 2, so that dashes and gaps still alternate when it
    // repeats.
    if (dashes.size() % 2 != 0) pen.dashes.insert(pen.dashes.end(), dashes.begin(), dashes.end());
  }

  // Whether a paint value paints; nullopt for an empty value.
  std::optional<bool> Paint(std::string_view value) const {
    value = Trim(value);
    if (value.empty()) return std::nullopt;
    if (value == "none" || value == "transparent") return false;
    // A reference paints if its id exists in this document. Otherwise the fallback after the ')'
    // decides, and without one nothing is painted: "url(#gone) red" paints, "url(#gone)" does not.
    if (value.rfind("url(", 0) == 0) {
      const std::size_t close = value.find(')');
      if (close == std::string_view::npos) return std::nullopt;
      std::string_view ref = Trim(value.substr(4, close - 4));
      // Quotes are removed only as a matching pair.
      if (ref.size() >= 2 && (ref.front() == '"' || ref.front() == '\'') && ref.back() == ref.front())
        ref = ref.substr(1, ref.size() - 2);
      if (!ref.empty() && ref.front() == '#' && ids_.count(std::string(ref.substr(1)))) return true;
      const std::string_view fallback = Trim(value.substr(close + 1));
      return fallback.empty() ? false : Paint(fallback).value_or(false);
    }
    // Colours are not read: whatever gets here counts as painting.
    return true;
  }

  // --------------------------------------------------------------- <use>

  static const char* Href(const tinyxml2::XMLElement& element) {
    // A plain href wins over a prefixed one such as xlink:href, whatever their order in the tag.
    // The prefix itself is not checked.
    if (const char* href = element.Attribute("href")) return href;
    for (const tinyxml2::XMLAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
      const std::string_view name = a->Name();
      if (name.size() > 5 && name.substr(name.size() - 5) == ":href") return a->Value();
    }
    return nullptr;
  }

  // Draws the referenced element as if it were a child of the use: it takes the use's computed
  // style and is shifted by its x and y inside the use's transform. A missing or unknown reference
  // draws nothing, while endless or too deeply nested ones are errors.
  void Use(const tinyxml2::XMLElement& use, const Affine& m, const Style& style, const Viewport& viewport) {
    const char* href = Href(use);
    if (!href) return;
    const std::string_view ref = Trim(href);
    // Only references into this file draw; another file's are not read.
    if (ref.size() < 2 || ref.front() != '#') return;
    const auto target = ids_.find(std::string(ref.substr(1)));
    if (target == ids_.end()) return;
    const tinyxml2::XMLElement& element = *target->second;
    // Walk has already pushed the use itself, and the elements around outer uses are still on the
    // list. So a use that names itself, one that names an ancestor and a loop through several uses
    // are all found here.
    if (std::find(active_.begin(), active_.end(), &element) != active_.end())
      Fail(use, "refers to \"" + std::string(ref) + "\", which contains this <use>: the reference never ends");
    if (useDepth_ >= options_.limits.useDepth)
      Fail(use, "nests uses deeper than " + std::to_string(options_.limits.useDepth));
    const Affine placed = Compose(m, Affine{1, 0, 0, 1, Length(use, "x", 0, viewport.width),
                                            Length(use, "y", 0, viewport.height)});
    uses_.push_back(&use);
    ++useDepth_;
    // The new entry goes in front, so a message lists the innermost use first. The text and the
    // counts are restored below on normal return only; an error ends the whole read, so nothing
    // needs undoing then.
    const std::string saved = via_;
    via_ = " via use (line " + std::to_string(use.GetLineNum()) + ")" + via_;
    if (LocalName(element) == "symbol") {
      // A symbol draws only through a use, as a nested viewport.
      if (++useElements_ > options_.limits.useElements)
        Fail(*uses_.front(), "draws more than " + std::to_string(options_.limits.useElements) +
                                 " elements through uses");
      // Walk draws nothing for a symbol, so its steps are repeated here: the count, the cascade,
      // the display and opacity test and the entry in active_.
      Style symbolStyle = style;
      const NotInherited own = Cascade(element, style, symbolStyle);
      if (!own.displayNone && own.opacity != 0.0) {
        active_.push_back(&element);
        NestedViewport(element, placed, symbolStyle, viewport, &use);
        active_.pop_back();
      }
    } else {
      Walk(element, placed, style, viewport);
    }
    via_ = saved;
    --useDepth_;
    uses_.pop_back();
  }

  // A nested svg, or a symbol drawn by `use`: its viewBox mapped into its
  // x, y, width and height (a use's width and height win).
  void NestedViewport(const tinyxml2::XMLElement& element, const Affine& m, const Style& style,
                      const Viewport& viewport, const tinyxml2::XMLElement* use) {
    // For a symbol x and y stay 0, because Use has already moved the transform by the use's own x
    // and y.
    const bool symbol = use != nullptr;
    const double x = symbol ? 0.0 : Length(element, "x", 0, viewport.width);
    const double y = symbol ? 0.0 : Length(element, "y", 0, viewport.height);
    // The use's attribute comes first, then the element's own. With neither, the size is the whole
    // surrounding viewport, which may be NaN.
    auto size = [&](const char* attribute, double whole) {
      if (use && use->Attribute(attribute)) return Length(*use, attribute, whole, whole);
      return Length(element, attribute, whole, whole);
    };
    double width = size("width", viewport.width), height = size("height", viewport.height);
    // An unknown size passes this test, as NaN is not less than 0. It is replaced below if there
    // is a viewBox.
    if (width < 0 || height < 0) Fail(use ? *use : element, "negative width or height");
    Affine inner = Compose(m, Affine{1, 0, 0, 1, x, y});
    Viewport own{width, height};
    if (const char* text = element.Attribute("viewBox")) {
      const std::vector<double> box = Guard(element, "viewBox", [&] { return ParseSvgNumbers(text); });
      if (box.size() != 4) Fail(element, "attribute viewBox: expected four numbers");
      if (!(box[2] > 0 && box[3] > 0)) return;  // an empty viewBox draws nothing
      // With no size known, the viewBox is drawn at its own size.
      if (!(width >= 0)) width = box[2];
      if (!(height >= 0)) height = box[3];
      if (width == 0 || height == 0) return;
      inner = Compose(inner, ViewBoxTransform(element, box, width, height));
      // Inside, a percentage refers to the viewBox's units, not to the size at which it is placed.
      own = {box[2], box[3]};
    } else if (width == 0 || height == 0) {
      return;
    }
    WalkChildren(element, inner, style, own);
  }

  // preserveAspectRatio: "none", or an alignment (xMidYMid by default) and
  // meet (the default) or slice.
  Affine ViewBoxTransform(const tinyxml2::XMLElement& element, const std::vector<double>& box, double width,
                          double height) const {
    // Fitting the box 0 0 100 50 into 200 by 200 gives sx = 2 and sy = 4. With meet both become 2,
    // which leaves 100 spare in height, and YMid puts 50 of it above. With slice both become 4,
    // and xMid shifts the box by -100.
    double sx = width / box[2], sy = height / box[3];
    std::string_view aspect = element.Attribute("preserveAspectRatio") ? Trim(element.Attribute("preserveAspectRatio"))
                                                                      : std::string_view("xMidYMid meet");
    double ax = 0.5, ay = 0.5;
    if (aspect.rfind("defer", 0) == 0) aspect = Trim(aspect.substr(5));
    const std::string_view align = aspect.substr(0, aspect.find(' '));
    if (align != "none") {
      // The alignment has fixed positions, as in xMidYMid: characters 1 to 3 for x and 5 to 7 for
      // y. Text of another shape keeps the centre.
      if (align.size() == 8 && align[0] == 'x' && align[4] == 'Y') {
        auto fraction = [](std::string_view a) { return a == "Min" ? 0.0 : a == "Max" ? 1.0 : 0.5; };
        ax = fraction(align.substr(1, 3));
        ay = fraction(align.substr(5, 3));
      }
      const bool slice = aspect.find("slice") != std::string_view::npos;
      sx = sy = slice ? std::max(sx, sy) : std::min(sx, sy);
    } else {
      ax = ay = 0.0;
    }
    // The offsets take the scaled corner of the viewBox to the origin and then add the share of
    // the spare space that the alignment asks for.
    return {sx, 0, 0, sy, (width - box[2] * sx) * ax - box[0] * sx, (height - box[3] * sy) * ay - box[1] * sy};
  }

  // -------------------------------------------------------------- shapes

  std::string NameOf(const tinyxml2::XMLElement& element) const {
    std::string name(LocalName(element));
    if (const char* id = element.Attribute("id")) name += " \"" + std::string(id) + "\"";
    return name + " (line " + std::to_string(element.GetLineNum()) + ")" + via_;
  }

  void Shape(const tinyxml2::XMLElement& element, const Affine& m, const Style& style) {
    if (!style.visible) return;
    const std::string_view name = LocalName(element);
    if (style.fill && style.fillOpacity > 0 && name != "line") {
      std::vector<Contour> fill = Geometry(element, m, flattening_);
      std::vector<Contour> closed;
      for (Contour& c : fill) {
        c.closed = true;
        if (c.points.size() > 1 && c.points.back() == c.points.front()) c.points.pop_back();
        if (c.points.size() >= 3) closed.push_back(std::move(c));
      }
      Add(element, std::move(closed), {NameOf(element), style.fillRule});
    }
    if (style.stroke && style.strokeOpacity > 0 && style.pen.width > 0) {
      // Outlined in the element's own units, then mapped: the tolerances
      // shrink by the transform's largest stretch so that they hold after it.
      const double stretch = LargestStretch(m);
      if (!(stretch > 0) || !std::isfinite(stretch)) return;
      CurveFlattening local = flattening_;
      local.tolerance = std::clamp(local.tolerance / stretch, std::numeric_limits<double>::min(),
                                   std::numeric_limits<double>::max());
      StrokeAndAdd(element, Geometry(element, Affine{}, local), m, style.pen, local.tolerance);
    }
  }

  // Outlines the stroke of lines in the element's user space, maps the
  // outline through `m` and adds it as the element's stroke.
  void StrokeAndAdd(const tinyxml2::XMLElement& element, const std::vector<Contour>& lines, const Affine& m,
                    const StrokeStyle& pen, double tolerance) {
    // What is left of the drawing's points bounds the outline too.
    StrokeLimits limits = options_.limits.stroke;
    limits.maxPoints = std::min(limits.maxPoints, options_.limits.points - std::min(points_, options_.limits.points));
    std::vector<std::vector<Point>> outline;
    try {
      outline = StrokeOutline(lines, pen, tolerance, limits);
    } catch (const StrokeError& e) {
      Fail(element, std::string("stroke: ") + e.what());
    }
    std::vector<Contour> contours;
    for (std::vector<Point>& points : outline) {
      for (Point& p : points) p = Apply(m, p);
      contours.push_back({std::move(points), true});
    }
    Add(element, std::move(contours), {NameOf(element) + " stroke", FillRule::NonZero});
  }

  // --------------------------------------------------------------- text

  // A text and its tspans: the character data in document order, each
  // piece shaped with the fonts its style asks for and laid out along the
  // baseline from the pen. Each character's x and y put its glyph there and
  // start a chunk, its dx and dy move the pen, its rotate turns the glyph
  // about its origin; textLengths are fitted, then each chunk is anchored
  // by its advance. Each glyph
  // fills as its own NonZero element, as fonts are filled; each piece's
  // stroke outlines its glyphs' contours together.
  void Text(const tinyxml2::XMLElement& element, const Affine& m, const Style& style, const Viewport& viewport) {
    TextContent content;
    TextPieces(element, style, viewport, 0.0, content);
    const std::vector<TextPiece> pieces = CutAtChunks(content.pieces, content.positions);
    if (pieces.empty()) return;
    const double stretch = LargestStretch(m);
    if (!(stretch > 0) || !std::isfinite(stretch)) return;

    // Every glyph along the baseline in the text's user space, in order.
    std::vector<std::vector<ShapedGlyph>> shaped(pieces.size());
    std::vector<LaidGlyph> laid;
    std::vector<TextChunk> chunks;
    // A glyph's origin is the piece's start plus its offset in the piece;
    // a character's y moves that start so that its glyph lands there. The
    // dx before a character with an x does not move the pen past it: it
    // only moved letters that lie before the chunk.
    Point start{0.0, 0.0};
    double dxSum = 0.0;  // since the last character with an x
    for (std::size_t p = 0; p < pieces.size(); ++p) {
      const TextPiece& piece = pieces[p];
      double advance = 0.0;
      shaped[p] = LayOut(piece, stretch, advance);
      const std::size_t count = CodePointStarts(piece.text).size();
      // Applies the positions of the characters up to `last`, before the
      // glyph at (x, y) in the piece.
      std::size_t next = 0;
      const auto moveTo = [&](std::size_t last, double x, double y) {
        for (; next <= last && next < count; ++next) {
          const CharPosition& c = content.positions[piece.firstChar + next];
          if (c.x) {
            start.x -= dxSum;
            dxSum = 0.0;
          }
          if (c.x || c.y || chunks.empty()) {
            chunks.push_back({piece.style.textAnchor, piece.firstChar + next, start.x + x, c.x});
            if (c.y) start.y = *c.y - y;
          }
          if (c.dx) {
            start.x += *c.dx;
            dxSum += *c.dx;
          }
          if (c.dy) start.y += *c.dy;
        }
      };
      for (std::size_t g = 0; g < shaped[p].size(); ++g) {
        const ShapedGlyph& glyph = shaped[p][g];
        moveTo(glyph.character, glyph.x, glyph.y);
        laid.push_back({p, g, piece.firstChar + glyph.character, chunks.size() - 1,
                        {start.x + glyph.x, start.y + glyph.y - piece.baselineShift}, glyph.advance});
      }
      moveTo(count, advance, 0.0);  // characters with no glyph of their own, at the end
      start.x += advance;
    }
    for (std::size_t i = 0; i < content.lengths.size(); ++i) FitLength(content.lengths, i, laid, chunks);
    // Each chunk with an x moved there, one that only a y starts as the
    // chunk before it; then shifted by its anchor and its extent.
    std::vector<double> moves(chunks.size());
    for (std::size_t c = 0; c < chunks.size(); ++c)
      moves[c] = chunks[c].x ? *chunks[c].x - chunks[c].pen : c > 0 ? moves[c - 1] : 0.0;
    std::vector<Extent> extents(chunks.size());
    for (LaidGlyph& g : laid) {
      g.origin.x += moves[g.chunk];
      extents[g.chunk].Add(g);
    }
    for (LaidGlyph& g : laid) {
      const double width = extents[g.chunk].to - extents[g.chunk].from;
      const TextAnchor anchor = chunks[g.chunk].anchor;
      g.origin.x += anchor == TextAnchor::Middle ? -width / 2 : anchor == TextAnchor::End ? -width : 0.0;
    }

    // The glyphs' contours in user space, widened, turned by their
    // character's rotate about their origin and put there.
    std::vector<std::vector<Contour>> placed(laid.size());
    for (std::size_t i = 0; i < laid.size(); ++i) {
      const LaidGlyph& g = laid[i];
      const std::optional<double> rotate = content.positions[g.character].rotate;
      const double turn = rotate.value_or(0.0) * std::numbers::pi / 180;
      const double cos = std::cos(turn), sin = std::sin(turn);
      placed[i] = shaped[g.piece][g.glyph].contours;
      for (Contour& c : placed[i])
        for (Point& q : c.points) {
          const Point w{q.x * g.widen, q.y};
          q = rotate ? Point{g.origin.x + cos * w.x - sin * w.y, g.origin.y + sin * w.x + cos * w.y}
                     : Point{g.origin.x + w.x, g.origin.y + w.y};
        }
    }

    // Each shaped glyph was laid once, in order: piece p's are
    // [first, first + shaped[p].size()).
    for (std::size_t p = 0, first = 0; p < pieces.size(); first += shaped[p].size(), ++p) {
      const TextPiece& piece = pieces[p];
      const Style& s = piece.style;
      const std::size_t end = first + shaped[p].size();
      if (!s.visible) continue;
      if (s.fill && s.fillOpacity > 0) {
        for (std::size_t g = first; g < end; ++g) {
          if (placed[g].empty()) continue;
          std::vector<Contour> mapped = placed[g];
          for (Contour& c : mapped)
            for (Point& q : c.points) q = Apply(m, q);
          const ShapedGlyph& glyph = shaped[p][laid[g].glyph];
          Add(*piece.element, std::move(mapped), {NameOf(*piece.element) + " " + glyph.name, FillRule::NonZero});
        }
      }
      if (s.stroke && s.strokeOpacity > 0 && s.pen.width > 0) {
        std::vector<Contour> lines;
        for (std::size_t g = first; g < end; ++g) lines.insert(lines.end(), placed[g].begin(), placed[g].end());
        StrokeAndAdd(*piece.element, lines, m, s.pen, flattening_.tolerance / stretch);
      }
    }
  }

  // Makes the glyphs of an element's characters span its textLength, from
  // the leftmost glyph to the rightmost end of one, as they lie before the
  // chunks move to their x. lengthAdjust spacing spreads the characters
  // evenly: after each character but the last the pen moves on by the same
  // gap, and the text after the element moves on by as many gaps as the
  // element has characters (one past the length's end). A character joined
  // into a cluster after its first adds no gap, nor does an inner element
  // with a textLength of its own after its first character, which was
  // fitted before. A single character is not spread. spacingAndGlyphs
  // scales glyphs and gaps along the baseline from the leftmost glyph, and
  // the text after the element moves on by the difference.
  static void FitLength(const std::vector<TextLength>& lengths, std::size_t index, std::vector<LaidGlyph>& laid,
                        std::vector<TextChunk>& chunks) {
    const TextLength& length = lengths[index];
    const std::size_t first = length.first, end = length.end;
    const auto within = [&](std::size_t c) { return c >= first && c < end; };
    Extent extent;
    for (const LaidGlyph& g : laid)
      if (within(g.character)) extent.Add(g);
    if (std::isnan(extent.from)) return;
    const double delta = length.length - (extent.to - extent.from);
    if (length.glyphs) {
      if (!(extent.to > extent.from)) return;
      const double factor = length.length / (extent.to - extent.from);
      const auto fit = [&](std::size_t c, double& x) {
        if (within(c)) x = extent.from + (x - extent.from) * factor;
        else if (c >= end) x += delta;
      };
      for (LaidGlyph& g : laid) {
        fit(g.character, g.origin.x);
        if (within(g.character)) g.widen *= factor;
      }
      for (TextChunk& chunk : chunks) fit(chunk.character, chunk.pen);
      return;
    }
    // Which characters add a gap: a cluster's first, not past the first of
    // an inner fitted element. Those inner elements were pushed just
    // before this one, the outer of them later.
    std::vector<bool> gap(end - first, false);
    for (const LaidGlyph& g : laid)
      if (within(g.character)) gap[g.character - first] = true;
    std::vector<bool> inner(end - first, false);
    for (std::size_t i = index; i-- > 0 && lengths[i].first >= first && lengths[i].end <= end;)
      for (std::size_t c = lengths[i].first; c < lengths[i].end; ++c) {
        if (inner[c - first]) break;  // an inner element of one already marked
        inner[c - first] = true;
        if (c > lengths[i].first) gap[c - first] = false;
      }
    const std::size_t gaps = static_cast<std::size_t>(std::count(gap.begin(), gap.end(), true));
    if (gaps < 2) return;
    const double step = delta / static_cast<double>(gaps - 1);
    // The pen's shift at each character, and after the element.
    std::vector<double> shift(end - first + 1);
    for (std::size_t k = 0; k < gap.size(); ++k) shift[k + 1] = shift[k] + (gap[k] ? step : 0.0);
    const auto fit = [&](std::size_t c, double& x) {
      if (c >= first) x += shift[std::min(c, end) - first];
    };
    for (LaidGlyph& g : laid) fit(g.character, g.origin.x);
    for (TextChunk& chunk : chunks) fit(chunk.character, chunk.pen);
  }

  // The pieces of character data under a text or tspan: each text node's
  // spaces handled by its element's xml:space, each tspan (and link, which
  // lays out as one) with its own style; a tspan with display none is left
  // out with its text, and other elements (title, textPath, ...) are
  // skipped. Each element's x, y, dx, dy and rotate lists go to its
  // characters in order, where no element within it has set them (the
  // nearest element wins); rotate's last value holds for the rest of its
  // characters. A textLength is kept after those of the elements within.
  // `shift` is the element's baseline above the text's.
  void TextPieces(const tinyxml2::XMLElement& element, const Style& style, const Viewport& viewport, double shift,
                  TextContent& content) {
    std::vector<CharPosition>& positions = content.positions;
    const std::size_t first = positions.size();
    for (const tinyxml2::XMLNode* node = element.FirstChild(); node; node = node->NextSibling()) {
      if (const tinyxml2::XMLText* data = node->ToText()) {
        const bool before = node->PreviousSiblingElement() != nullptr, after = node->NextSiblingElement() != nullptr;
        std::string text = SpacedText(data->Value(), style.preserveSpace, before, after);
        if (text.empty()) continue;
        const std::size_t firstChar = positions.size();
        positions.resize(firstChar + CodePointStarts(text).size());
        content.pieces.push_back({&element, style, std::move(text), firstChar, shift});
      } else if (const tinyxml2::XMLElement* child = node->ToElement();
                 child && (LocalName(*child) == "tspan" || LocalName(*child) == "a")) {
        Style childStyle = style;
        const NotInherited own = Cascade(*child, style, childStyle);
        if (own.displayNone) continue;
        active_.push_back(child);
        TextPieces(*child, childStyle, viewport, shift + BaselineShift(own.baselineShift, childStyle.fontSize),
                   content);
        active_.pop_back();
      }
    }
    const auto list = [&](const char* attribute, double percentBase, std::optional<double> CharPosition::*field) {
      const char* text = element.Attribute(attribute);
      if (!text || Trim(text).empty()) return;
      const std::optional<std::vector<double>> values = ParseSvgStyleLengths(text, percentBase, style.fontSize);
      if (!values) Fail(element, std::string("attribute ") + attribute + ": not a list of lengths: \"" + text + "\"");
      for (std::size_t i = 0; i < values->size() && first + i < positions.size(); ++i)
        if (!(positions[first + i].*field)) positions[first + i].*field = (*values)[i];
    };
    list("x", viewport.width, &CharPosition::x);
    list("y", viewport.height, &CharPosition::y);
    list("dx", viewport.width, &CharPosition::dx);
    list("dy", viewport.height, &CharPosition::dy);
    if (const char* text = element.Attribute("rotate"); text && !Trim(text).empty()) {
      const std::vector<double> angles = Guard(element, "rotate", [&] { return ParseSvgNumbers(text); });
      for (std::size_t i = first; i < positions.size() && !angles.empty(); ++i)
        if (!positions[i].rotate) positions[i].rotate = angles[std::min(i - first, angles.size() - 1)];
    }
    if (const char* text = element.Attribute("textLength"); text && !Trim(text).empty()) {
      const std::optional<double> length = ParseSvgStyleLength(text, viewport.width, style.fontSize);
      if (!length || !std::isfinite(*length) || *length < 0)
        Fail(element, std::string("attribute textLength: not a length of 0 or more: \"") + text + "\"");
      const char* adjust = element.Attribute("lengthAdjust");
      content.lengths.push_back({first, positions.size(), *length, adjust && Trim(adjust) == "spacingAndGlyphs"});
    }
  }

  // Shapes one piece with the fonts fontconfig picks for its characters:
  // its glyphs from the piece's start, in user units, and in `advance` how
  // far it moves the pen. A piece no font can draw is left out with a
  // warning.
  std::vector<ShapedGlyph> LayOut(const TextPiece& piece, double stretch, double& advance) {
    std::vector<ShapedGlyph> glyphs;
    advance = 0.0;
    const Style& s = piece.style;
    if (s.fontSize <= 0) return glyphs;
    const std::vector<FontSpan> spans = CandidatesFor(s).Faces(piece.text);
    if (spans.empty()) {
      Warn(*piece.element, "no font to draw \"" + piece.text + "\" with: the text is left out");
      return glyphs;
    }
    FontOptions options;
    options.units = GlyphUnits::Em;
    options.flattening = flattening_;
    options.flattening.tolerance = std::clamp(flattening_.tolerance / (stretch * s.fontSize),
                                              std::numeric_limits<double>::min(), std::numeric_limits<double>::max());
    const std::vector<std::size_t> starts = CodePointStarts(piece.text);
    // letter-spacing goes between clusters: none before the first, none
    // after the last; word-spacing after each space.
    double spacing = 0.0;
    for (const FontSpan& span : spans) {
      const Font* font = FontFor(*piece.element, span.face);
      if (!font) continue;
      options.embolden = span.face.embolden;
      const TextLine line = font->Text(std::string_view(piece.text).substr(span.begin, span.end - span.begin), options);
      for (const std::string& warning : line.warnings) Warn(*piece.element, warning);
      const FontFace& f = span.face;
      const double size = s.fontSize;
      // Em units with y up, through the face's synthetic transform, to
      // user units with y down.
      const auto toUser = [&](double x, double y) {
        return Point{size * (f.xx * x + f.xy * y), -size * (f.yx * x + f.yy * y)};
      };
      for (std::size_t g = 0; g < line.glyphs.size(); ++g) {
        const PlacedGlyph& placed = line.glyphs[g];
        const std::size_t at = span.begin + placed.cluster;
        const bool clusterStart = g == 0 || placed.cluster != line.glyphs[g - 1].cluster;
        if (clusterStart && !glyphs.empty()) spacing += s.letterSpacing;
        ShapedGlyph& glyph = glyphs.emplace_back();
        glyph.character = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), at) - starts.begin());
        const Point origin = toUser(placed.originX, placed.originY);
        glyph.x = advance + spacing + origin.x;
        glyph.y = origin.y;
        glyph.advance = placed.advance * size * f.xx;
        if (clusterStart && IsWordSeparator(piece.text, at)) {
          spacing += s.wordSpacing;
          glyph.advance += s.wordSpacing;
        }
        // A contour of fewer than three points (a font's anchor point)
        // encloses nothing and is dropped.
        for (std::size_t k = placed.firstContour; k < placed.firstContour + placed.contourCount; ++k) {
          if (line.outline.contours[k].points.size() < 3) continue;
          Contour& c = glyph.contours.emplace_back(line.outline.contours[k]);
          for (Point& q : c.points) q = toUser(q.x - placed.originX, q.y - placed.originY);
        }
        if (!glyph.contours.empty())
          glyph.name = ElementOf(line.outline, line.outline.contours[placed.firstContour]).name;
      }
      advance += line.advance * size * f.xx;
    }
    // A glyph's advance takes the letter-spacing after it, but the last's.
    for (std::size_t g = 0; g + 1 < glyphs.size(); ++g)
      if (glyphs[g + 1].character != glyphs[g].character) glyphs[g].advance += s.letterSpacing;
    advance += spacing;
    return glyphs;
  }

  // The fonts for a style's family, weight and slant, sorted once per
  // drawing.
  const FontCandidates& CandidatesFor(const Style& style) {
    std::string key = std::to_string(style.fontWeight) + ' ' + std::to_string(static_cast<int>(style.fontSlant));
    for (const std::string& family : style.fontFamilies) key += '\n' + family;
    auto found = candidates_.find(key);
    if (found == candidates_.end()) {
      static const FontFinder system;
      FontQuery query;
      query.families = style.fontFamilies;
      query.weight = style.fontWeight;
      query.slant = style.fontSlant;
      found = candidates_.emplace(key, (options_.fonts ? *options_.fonts : system).Candidates(query)).first;
    }
    return found->second;
  }

  // The font for a face, opened once per drawing; null, with a warning,
  // when it cannot be opened.
  const Font* FontFor(const tinyxml2::XMLElement& element, const FontFace& face) {
    const auto key = std::make_pair(face.file, face.faceIndex);
    auto found = fonts_.find(key);
    if (found == fonts_.end()) {
      std::unique_ptr<Font> font;
      try {
        font = std::make_unique<Font>(face.file, face.faceIndex);
      } catch (const InputError& e) {
        Warn(element, std::string("cannot use the font ") + e.what());
      }
      found = fonts_.emplace(key, std::move(font)).first;
    }
    return found->second.get();
  }

  // A warning naming the file and the element's line; an error when the
  // caller takes no warnings.
  void Warn(const tinyxml2::XMLElement& element, const std::string& message) const {
    if (!options_.warnings) Fail(element, message);
    InputLocation where;
    where.line = element.GetLineNum();
    options_.warnings->push_back(
        InputError(source_, where, "<" + std::string(LocalName(element)) + "> " + message).what());
  }

  // The largest factor by which the transform lengthens a vector.
  static double LargestStretch(const Affine& m) {
    // This is the larger singular value of the 2 by 2 part. For scale(3, 1) sum is 10 and det is
    // 3, so the result is sqrt((10 + 8) / 2) = 3. The max catches a difference that rounding has
    // taken just below zero.
    const double sum = m.a * m.a + m.b * m.b + m.c * m.c + m.d * m.d;
    const double det = m.a * m.d - m.b * m.c;
    return std::sqrt((sum + std::sqrt(std::max(0.0, sum * sum - 4 * det * det))) / 2);
  }

  // Appends one element and its contours, each of which carries the element's index. Without
  // contours no element is added, so every element in the outline has something to draw.
  void Add(const tinyxml2::XMLElement& element, std::vector<Contour> contours, Element paint) {
    if (contours.empty()) return;
    for (const Contour& c : contours)
      for (Point p : c.points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
          Fail(element, "its transforms take it beyond the range of numbers");
    // Taken before the push, so that it is the position of the new element.
    const auto index = static_cast<int32_t>(outline_.elements.size());
    outline_.elements.push_back(std::move(paint));
    for (Contour& c : contours) {
      // Counted before the move below, which would leave c without its points.
      points_ += c.points.size();
      c.element = index;
      outline_.contours.push_back(std::move(c));
    }
    // Tested after the contours have been added. That does no harm, because the exception ends the
    // read and the outline is never handed out.
    if (points_ > options_.limits.points)
      Fail(element, "the drawing has more than " + std::to_string(options_.limits.points) + " points");
  }

  // A shape's contours through `m`, open or closed as drawn.
  std::vector<Contour> Geometry(const tinyxml2::XMLElement& element, const Affine& m,
                                const CurveFlattening& flattening) const {
    const std::string_view name = LocalName(element);
    std::vector<Contour> out;
    if (name == "path") {
      const char* d = element.Attribute("d");
      if (d && options_.warnings) {
        std::optional<SvgDataError> fault;
        out = ParseSvgPathData(d, m, flattening, &fault);
        // Fill and stroke read the data each: one message is enough.
        if (fault && warned_ != &element) {
          warned_ = &element;
          Warn(element, AttributeFault("d", *fault) + "; the path is drawn up to there");
        }
      } else if (d) {
        out = Guard(element, "d", [&] { return ParseSvgPathData(d, m, flattening); });
      }
    } else if (name == "polygon" || name == "polyline") {
      const char* text = element.Attribute("points");
      std::vector<Point> points =
          text ? Guard(element, "points", [&] { return ParseSvgPoints(text); }) : std::vector<Point>{};
      Contour c;
      c.closed = name == "polygon";
      for (Point p : points) c.points.push_back(Apply(m, p));
      if (c.closed && c.points.size() > 1 && c.points.back() == c.points.front()) c.points.pop_back();
      if (c.points.size() >= 2) out.push_back(std::move(c));
    } else if (name == "line") {
      Contour c;
      c.closed = false;
      c.points.push_back(Apply(m, {Length(element, "x1", 0), Length(element, "y1", 0)}));
      c.points.push_back(Apply(m, {Length(element, "x2", 0), Length(element, "y2", 0)}));
      out.push_back(std::move(c));
    } else if (name == "rect") {
      Rect(element, m, flattening, out);
    } else if (name == "circle") {
      const double r = Length(element, "r", 0);
      Ellipse(element, m, flattening, Length(element, "cx", 0), Length(element, "cy", 0), r, r, out);
    } else if (name == "ellipse") {
      Ellipse(element, m, flattening, Length(element, "cx", 0), Length(element, "cy", 0), Length(element, "rx", 0),
              Length(element, "ry", 0), out);
    }
    return out;
  }

  // The noreturn attribute matters: Length and Guard end in a call to this function where they
  // would otherwise need a return value.
  [[noreturn]] void Fail(const tinyxml2::XMLElement& element, const std::string& message) const {
    InputLocation where;
    where.line = element.GetLineNum();
    throw InputError(source_, where, "<" + std::string(LocalName(element)) + "> " + message);
  }

  // Runs an attribute parser and turns its fault into an InputError that
  // names the element's line and the character in the attribute.
  template <typename Parse>
  std::invoke_result_t<Parse> Guard(const tinyxml2::XMLElement& element, const char* attribute,
                                    Parse parse) const {
    // The parsers know only a position within their text, so the element is added here. Exceptions
    // of other types pass through unchanged.
    try {
      return parse();
    } catch (const SvgDataError& e) {
      Fail(element, AttributeFault(attribute, e));
    }
  }

  static std::string AttributeFault(const char* attribute, const SvgDataError& e) {
    // Offsets count from 0 and the message from 1, so offset 4 is reported as character 5.
    return std::string("attribute ") + attribute + ", character " + std::to_string(e.offset + 1) + ": " + e.what();
  }

  // A length attribute: a number with an optional absolute unit, or a
  // percentage of `percentBase` where one is given.
  double Length(const tinyxml2::XMLElement& element, const char* attribute, double fallback,
                double percentBase = kUnknown) const {
    // A missing attribute gives the fallback, but one that is present and cannot be read, an empty
    // one included, is an error. Style properties are more lenient and ignore such values.
    const char* text = element.Attribute(attribute);
    if (!text) return fallback;
    const std::string_view s = Trim(text);
    const char* begin = s.data();
    if (!s.empty() && *begin == '+') ++begin;
    double value = 0.0;
    // The conversion stops at the first character that is not part of the number, so for "12mm"
    // end points at "mm", which becomes the unit. A space before the unit would be part of it and
    // make it unknown.
    const auto [end, ec] = std::from_chars(begin, s.data() + s.size(), value);
    if (ec != std::errc() || !std::isfinite(value))
      Fail(element, std::string("attribute ") + attribute + ": not a number: \"" + text + "\"");
    const std::string_view unit(end, static_cast<std::size_t>(s.data() + s.size() - end));
    // Without a base a percentage goes on to SvgUnitScale, which does not know "%", and so ends in
    // the error below.
    if (unit == "%" && std::isfinite(percentBase)) return value * percentBase / 100;
    if (const std::optional<double> scale = SvgUnitScale(unit)) return value * *scale;
    Fail(element, std::string("attribute ") + attribute + ": unsupported unit \"" + std::string(unit) + "\"");
  }

  void Ellipse(const tinyxml2::XMLElement& element, const Affine& m, const CurveFlattening& flattening, double cx,
               double cy, double rx, double ry, std::vector<Contour>& out) const {
    // Circles come here too, with equal radii.
    if (rx < 0 || ry < 0) Fail(element, "negative radius");
    if (rx == 0 || ry == 0) return;  // draws nothing
    EllipseArc arc;
    arc.centre = {cx, cy};
    arc.rx = rx;
    arc.ry = ry;
    arc.sweep = 2 * std::numbers::pi;
    Contour c;
    c.points.push_back(Apply(m, EllipsePoint(arc, 0.0)));
    // At least four chords so that a tiny ellipse still encloses an area.
    AppendArc(c.points, arc, m, flattening, 4);
    c.points.pop_back();  // the end repeats the start
    out.push_back(std::move(c));
  }

  void Rect(const tinyxml2::XMLElement& element, const Affine& m, const CurveFlattening& flattening,
            std::vector<Contour>& out) const {
    const double x = Length(element, "x", 0), y = Length(element, "y", 0);
    const double w = Length(element, "width", 0), h = Length(element, "height", 0);
    if (w < 0 || h < 0) Fail(element, "negative width or height");
    if (w == 0 || h == 0) return;  // draws nothing
    // Presence has to be asked for separately: Length gives 0 both for a missing radius and for
    // rx="0", and only a missing one may be filled in from the other.
    const bool hasRx = element.Attribute("rx") != nullptr, hasRy = element.Attribute("ry") != nullptr;
    double rx = Length(element, "rx", 0), ry = Length(element, "ry", 0);
    if (rx < 0 || ry < 0) Fail(element, "negative corner radius");
    // One radius given stands for both; each is at most half the side.
    if (hasRx && !hasRy) ry = rx;
    if (hasRy && !hasRx) rx = ry;
    // Capped after the copy, each against its own side: a rect of 10 by 4 with only rx = 8 gets
    // the radii 5 and 2.
    rx = std::fmin(rx, w / 2);
    ry = std::fmin(ry, h / 2);
    Contour c;
    // Square corners need just the four points. An attribute rx="0" ends here as well, even with a
    // positive ry.
    if (rx == 0 || ry == 0) {
      for (Point p : {Point{x, y}, Point{x + w, y}, Point{x + w, y + h}, Point{x, y + h}})
        c.points.push_back(Apply(m, p));
      out.push_back(std::move(c));
      return;
    }
    // The order of the SVG rect path: along the top to the right, then each
    // corner as a quarter ellipse.
    const double half = std::numbers::pi / 2;
    // Holds where the straight side before the corner ends, the centre of the quarter ellipse, the
    // angle at which it begins and the point where it ends. The angles run from -half at the top
    // through 0 at the right and half at the bottom to 2 * half at the left.
    struct Corner { Point lineEnd; Point centre; double start; Point arcEnd; };
    const Corner corners[] = {
        {{x + w - rx, y}, {x + w - rx, y + ry}, -half, {x + w, y + ry}},
        {{x + w, y + h - ry}, {x + w - rx, y + h - ry}, 0.0, {x + w - rx, y + h}},
        {{x + rx, y + h}, {x + rx, y + h - ry}, half, {x, y + h - ry}},
        {{x, y + ry}, {x + rx, y + ry}, 2 * half, {x + rx, y}},
    };
    c.points.push_back(Apply(m, {x + rx, y}));
    for (const Corner& corner : corners) {
      // With a radius of half the side the straight part has no length.
      const Point lineEnd = Apply(m, corner.lineEnd);
      if (!(c.points.back() == lineEnd)) c.points.push_back(lineEnd);
      const EllipseArc arc{corner.centre, rx, ry, 0.0, corner.start, half};
      // Mapped from the corner's own coordinates, so it is free of the rounding in sine and
      // cosine.
      const Point arcEnd = Apply(m, corner.arcEnd);
      AppendArc(c.points, arc, m, flattening, 1, &arcEnd);
    }
    // The last corner ends where the contour began; the rect closes.
    c.points.pop_back();
    out.push_back(std::move(c));
  }

  const SvgOptions& options_;
  CurveFlattening flattening_;  // options_.flattening within the drawing's sizeTolerance
  const std::string& source_;
  const tinyxml2::XMLElement* root_;
  Viewport rootViewport_;
  std::unordered_map<std::string, const tinyxml2::XMLElement*> ids_;
  std::vector<Rule> rules_;
  // The elements being drawn, outermost first (through uses too): a use
  // that names one of them would never end.
  std::vector<const tinyxml2::XMLElement*> active_;
  std::vector<const tinyxml2::XMLElement*> uses_;
  std::size_t useDepth_ = 0;
  std::size_t useElements_ = 0;
  std::size_t points_ = 0;
  mutable const tinyxml2::XMLElement* warned_ = nullptr;  // the last path whose fault was noted
  std::string via_;  // " via use (line N)" for each use being expanded
  std::map<std::string, FontCandidates> candidates_;  // by weight, slant and families
  std::map<std::pair<std::string, int>, std::unique_ptr<Font>> fonts_;  // null for a face that cannot be opened
  Outline outline_;
};

// tinyxml2's error text, "Error=XML_ERROR_PARSING_ATTRIBUTE ErrorID=7 (0x7)
// Line number=3: XMLElement name=path", made short: "parsing attribute at <path>".
std::string XmlErrorText(const tinyxml2::XMLDocument& document) {
  std::string kind = document.ErrorName();
  if (kind.rfind("XML_ERROR_", 0) == 0) kind = kind.substr(10);
  for (char& c : kind) c = c == '_' ? ' ' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const std::string full = document.ErrorStr() ? document.ErrorStr() : "";
  const std::string elementMark = "XMLElement name=";
  // The element is named only if the message has this mark; otherwise the kind of error stands
  // alone.
  const std::size_t element = full.find(elementMark);
  if (element != std::string::npos) {
    std::string name = full.substr(element + elementMark.size());
    if (const std::size_t end = name.find_first_of(" \t\n"); end != std::string::npos) name.resize(end);
    kind += " at <" + name + ">";
  }
  return kind;
}

// The document with every run of white space alone between two tags inside
// a <text> made a CDATA section of the same characters, or nullopt when it
// has none. tinyxml2 drops character data that is only white space, but in
// text it is a space between words (`<tspan>a</tspan> <tspan>b</tspan>`).
// Line breaks stay where they were, so lines in messages still hold.
std::optional<std::string> WithTextSpacesKept(std::string_view xml) {
  if (xml.find("text") == std::string_view::npos) return std::nullopt;
  std::string out;
  std::size_t copied = 0;  // xml before this is in `out`, or needs no change
  int depth = 0;           // elements open from the innermost <text> on
  std::size_t i = 0;
  const auto skipPast = [&](std::string_view end) {
    const std::size_t at = xml.find(end, i);
    i = at == std::string_view::npos ? xml.size() : at + end.size();
  };
  while (i < xml.size()) {
    if (xml[i] != '<') {
      std::size_t end = xml.find('<', i);
      if (end == std::string_view::npos) end = xml.size();
      const bool spaceOnly = std::all_of(xml.begin() + static_cast<std::ptrdiff_t>(i),
                                         xml.begin() + static_cast<std::ptrdiff_t>(end),
                                         [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
      if (depth > 0 && spaceOnly && end < xml.size()) {
        out.append(xml.substr(copied, i - copied));
        out.append("<![CDATA[").append(xml.substr(i, end - i)).append("]]>");
        copied = end;
      }
      i = end;
    } else if (xml.compare(i, 4, "<!--") == 0) {
      skipPast("-->");
    } else if (xml.compare(i, 9, "<![CDATA[") == 0) {
      skipPast("]]>");
    } else if (xml.compare(i, 2, "<?") == 0) {
      skipPast("?>");
    } else if (xml.compare(i, 2, "<!") == 0) {
      // A declaration, with the brackets of an internal subset.
      int brackets = 0;
      for (++i; i < xml.size(); ++i) {
        if (xml[i] == '[') ++brackets;
        else if (xml[i] == ']') --brackets;
        else if (xml[i] == '>' && brackets <= 0) break;
      }
      ++i;
    } else {
      const bool endTag = i + 1 < xml.size() && xml[i + 1] == '/';
      std::size_t nameEnd = i + (endTag ? 2 : 1);
      const std::size_t nameStart = nameEnd;
      while (nameEnd < xml.size() && !IsSvgSpace(xml[nameEnd]) && xml[nameEnd] != '/' && xml[nameEnd] != '>') ++nameEnd;
      std::string_view name = xml.substr(nameStart, nameEnd - nameStart);
      if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
      // The tag's end, past quoted attribute values.
      std::size_t close = nameEnd;
      char quote = '\0';
      for (; close < xml.size(); ++close) {
        if (quote != '\0') {
          if (xml[close] == quote) quote = '\0';
        } else if (xml[close] == '"' || xml[close] == '\'') {
          quote = xml[close];
        } else if (xml[close] == '>') {
          break;
        }
      }
      const bool empty = close < xml.size() && xml[close - 1] == '/';
      if (endTag) {
        if (depth > 0) --depth;
      } else if (!empty && (depth > 0 || name == "text")) {
        ++depth;
      }
      i = close + 1;
    }
  }
  if (copied == 0) return std::nullopt;
  out.append(xml.substr(copied));
  return out;
}

}  // namespace

Outline ReadSvgString(std::string_view text, const SvgOptions& options, const std::string& sourceName) {
  CheckFlattening(options.flattening);
  const std::optional<std::string> spaced = WithTextSpacesKept(text);
  if (spaced) text = *spaced;
  tinyxml2::XMLDocument document;
  if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
    InputLocation where;
    where.line = document.ErrorLineNum();
    throw InputError(sourceName, where, "malformed XML: " + XmlErrorText(document));
  }
  const tinyxml2::XMLElement* root = document.RootElement();
  if (!root || LocalName(*root) != "svg") {
    InputLocation where;
    if (root) where.line = root->GetLineNum();
    throw InputError(sourceName, where, "the root element is not <svg>");
  }
  SvgWalker walker(*root, options, sourceName);
  const Affine base = options.flipY ? Affine{1, 0, 0, -1, 0, 0} : Affine{};
  walker.Walk(*root, base, Style{}, walker.RootViewport());
  return walker.Take();
}

Outline ReadSvgFile(const std::string& path, const SvgOptions& options) {
  // The path also serves as the source name in errors and warnings.
  return ReadSvgString(ReadWholeFile(path), options, path);
}

}  // namespace outline_input

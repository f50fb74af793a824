/*
 * Turns outline text into contours of points, and contours back into text. Reading is one pass
 * over the lines: each loses its comment, is split into words that remember their columns, and
 * then either starts a contour or adds a point to the last one. The first fault throws InputError
 * with its line and column, so a caller gets a whole outline or none.
 */
#include "outline_input/text_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace outline_input {
namespace {

struct Word {
  std::string_view text;
  int column;  // 1-based
};

// Splits a line (comment already removed) at spaces and tabs.
std::vector<Word> SplitWords(std::string_view line) {
  // The words are views into the caller's text, which must outlive them. A column is the byte
  // offset plus one: in "  10 5" the words get columns 3 and 6.
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back({line.substr(start, i - start), static_cast<int>(start) + 1});
  }
  return words;
}

}  // namespace

Outline ReadTextOutlineString(std::string_view text, const std::string& sourceName) {
  Outline outline;
  int contourLine = 0;  // the line of the current contour's keyword
  auto fail = [&](int line, int column, const std::string& message) {
    InputLocation where;
    where.line = line;
    where.column = column;
    throw InputError(sourceName, where, message);
  };
  // Runs when the next contour starts and again at the end of the text, since only then are a
  // contour's points complete. A closed contour that repeats its first point loses the repeat: 0
  // 0, 4 0, 4 4, 0 0 keeps three points.
  auto finishContour = [&]() {
    if (outline.contours.empty()) return;
    Contour& c = outline.contours.back();
    if (c.points.empty()) fail(contourLine, 1, "contour has no points");
    if (c.closed && c.points.size() > 1 && c.points.back() == c.points.front()) c.points.pop_back();
  };

  int lineNumber = 0;
  std::size_t pos = 0;
  // A last line without a newline leaves pos at size + 1, which ends the loop; after a final
  // newline one empty line is read and skipped.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    // With CRLF line ends the \r would otherwise stick to the last word and spoil its number.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const std::vector<Word> words = SplitWords(line);
    if (words.empty()) continue;

    if (words[0].text == "contour") {
      finishContour();
      Contour c;
      if (words.size() > 1) {
        if (words[1].text == "open") c.closed = false;
        else if (words[1].text != "closed")
          fail(lineNumber, words[1].column, "expected \"open\" or \"closed\" after \"contour\"");
      }
      if (words.size() > 2) fail(lineNumber, words[2].column, "unexpected text after the contour line");
      outline.contours.push_back(c);
      // Set only after finishContour, whose error must name the previous contour's line.
      contourLine = lineNumber;
      continue;
    }

    if (outline.contours.empty()) fail(lineNumber, words[0].column, "point before the first \"contour\" line");
    if (words.size() != 2)
      fail(lineNumber, words.size() < 2 ? static_cast<int>(line.size()) + 1 : words[2].column,
           "a point line holds exactly two numbers, x and y");
    double xy[2];
    for (int k = 0; k < 2; ++k) {
      const std::string_view w = words[k].text;
      const char* begin = w.data();
      // from_chars reads a minus sign but rejects a plus.
      if (!w.empty() && *begin == '+') ++begin;
      const auto [stop, ec] = std::from_chars(begin, w.data() + w.size(), xy[k]);
      if (ec == std::errc::result_out_of_range)
        fail(lineNumber, words[k].column, "number out of range: \"" + std::string(w) + "\"");
      if (ec != std::errc() || stop != w.data() + w.size())
        fail(lineNumber, words[k].column, "not a number: \"" + std::string(w) + "\"");
      // from_chars accepts "inf" and "nan" as numbers, so they are caught here.
      if (!std::isfinite(xy[k])) fail(lineNumber, words[k].column, "coordinate is not finite");
    }
    outline.contours.back().points.push_back({xy[0], xy[1]});
  }
  finishContour();
  return outline;
}

Outline ReadTextOutlineFile(const std::string& path) {
  return ReadTextOutlineString(ReadWholeFile(path), path);
}

std::string WriteTextOutline(const Outline& outline) {
  std::string out;
  char buffer[80];
  for (const Contour& c : outline.contours) {
    out += c.closed ? "contour\n" : "contour open\n";
    for (Point p : c.points) {
      // 17 significant digits bring any finite double back exactly. Each number takes at most 24
      // characters, so a line fits the buffer.
      std::snprintf(buffer, sizeof buffer, "%.17g %.17g\n", p.x, p.y);
      out += buffer;
    }
  }
  return out;
}

}  // namespace outline_input

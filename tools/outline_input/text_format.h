// The plain text outline format (described in docs/text_format.md):
//
//   # a square with a square hole
//   contour
//   0 0
//   10 0
//   10 10
//   0 10
//   contour            # holes are just more contours
//   2 2
//   2 8
//   8 8
//   8 2
//   contour open
//   0 -2
//   10 -2
//
// Errors name the line and column of the fault.
#pragma once

#include <string>
#include <string_view>

#include "outline_input/input_error.h"
#include "outline_input/outline.h"

namespace outline_input {

Outline ReadTextOutlineFile(const std::string& path);
Outline ReadTextOutlineString(std::string_view text, const std::string& sourceName = "<text>");

// Writes an outline in the same format, with enough digits that reading it
// back gives the same doubles.
std::string WriteTextOutline(const Outline& outline);

}  // namespace outline_input

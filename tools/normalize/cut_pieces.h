// Cutting a clean group that is too large for one fill call into pieces that
// each fit, so that their meshes put together are the group's mesh.
//
// The group is halved along the longer side of its box, at the median of its
// points (moved to a grid line that no point lies on), by clipping it
// against the two half boxes; each half that is still
// too large is halved again. Every cut runs along a grid line, so the points
// the clipper makes where a ring crosses a cut are grid points that both
// sides share. A cut edge of one piece may still end at points the piece on
// the other side has in its middle (a ring vertex that lies on the cut line,
// or an end of a cut made later on one side only): every edge along a cut
// line gets every piece's points on that line inserted into it, so the
// pieces' meshes meet vertex to vertex, with no T-junction.
#pragma once

#include <functional>
#include <vector>

#include "normalize/normalize.h"

namespace outline_normalize {

// The rings of one piece, in the group's grid. Together they cover the piece
// by the even-odd rule (outer rings and their holes, no two crossing).
using Piece = std::vector<GridRing>;

// Halves `rings` until `fits` accepts every piece, or a half no longer has
// fewer points than what it was cut from (then that piece is returned as it
// is, for the caller's limit check to name).
std::vector<Piece> CutIntoPieces(const std::vector<GridRing>& rings, const std::function<bool(const Piece&)>& fits);

}  // namespace outline_normalize

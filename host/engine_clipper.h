// The engine's polygon clipper and offsetter, as the substitute host provides
// them to the library: four host functions built on Clipper 6.4.2
// (libpolyclipping). The library reaches them through its host function table
// and relies only on the call contract described here.
//
// Path sets. Input and output polygons travel as a path set: all points back to
// back in one Vec2f array, and one int32 size per path; path k is the run of
// sizes[k] points after the points of paths 0 .. k-1. Input points past the
// sum of the sizes belong to no path and are ignored. A closed input path may
// repeat its first point at its end (the library's loops of v edges arrive as
// v + 1 points); the repeat is dropped.
//
// Coordinates are multiplied by the integer scale and rounded to Clipper's
// int64 grid; results are divided by it again and given as float32. Output
// paths never repeat their first point and never hold two equal consecutive
// points, also after the conversion back to float32 (paths left with fewer
// than three points are dropped). Outer boundaries come back with positive
// signed area (counter-clockwise with y up) and holes with negative area,
// unless the result is reversed (see below).
//
// Clipper entry, ClipperExecute:
//
//   | argument            | value | meaning                                         |
//   |---------------------|-------|-------------------------------------------------|
//   | settings.v[0]       | 0     | union                                           |
//   |                     | 1     | intersection                                    |
//   |                     | 2     | difference (subject minus clip)                 |
//   |                     | 3     | xor                                             |
//   | settings.v[1]       | 0..3  | subject fill rule: 0 even-odd, 1 non-zero,      |
//   |                     |       | 2 positive, 3 negative                          |
//   | settings.v[2]       | 0..3  | clip fill rule, same values                     |
//   | settings.v[3]       | 0 / 1 | 1 keeps collinear points, 0 removes them        |
//   | settings.v[4]       | any   | reserved, ignored                               |
//   | pathParams[k].a     | 0 / 1 | path k is a subject (0) or a clip path (1)      |
//   | pathParams[k].b     | 0 / 1 | path k is open (0) or closed (1); open paths    |
//   |                     |       | must be subjects                                |
//   | scale (float)       | > 0   | integer grid scale                              |
//   | flag                | true  | strictly simple result: no polygon touches      |
//   |                     |       | itself or another at a vertex                   |
//   | record16            |       | receives the bounds of the result as four       |
//   |                     |       | float32 min x, min y, max x, max y; all zero    |
//   |                     |       | when the result is empty (may be null)          |
//
// The library passes settings (0, 1, 0, 0, 0) and (0, 1) for every path: the
// non-zero union of closed subject polygons. Closed results come first; open
// subject paths, when there are any, follow as clipped polylines given by all
// their points.
//
// Offsetter entry, ClipperOffsetExecute:
//
//   | argument            | value | meaning                                         |
//   |---------------------|-------|-------------------------------------------------|
//   | pathParams[k].a     | 0     | miter join, cut square at the miter limit       |
//   |                     | 1     | round join                                      |
//   |                     | 2     | square join: corner cut square at `distance`    |
//   |                     |       | from the vertex                                 |
//   | pathParams[k].b     | 0     | closed polygon                                  |
//   |                     | 1     | closed line (both sides of the loop)            |
//   |                     | 2     | open path, butt ends                            |
//   |                     | 3     | open path, square ends                          |
//   |                     | 4     | open path, round ends                           |
//   | distance            |       | in input units; positive grows a closed         |
//   |                     |       | polygon (outward), negative shrinks it          |
//   | miterLimit          |       | largest miter, as a multiple of |distance|;     |
//   |                     |       | values below 2 count as 2                       |
//   | arcTolerance        |       | largest deviation of a round join from the true |
//   |                     |       | arc, in grid units (<= 0 picks 0.25)            |
//   | fourth              | any   | reserved, ignored                               |
//   | scale (double)      | > 0   | integer grid scale                              |
//   | flag                | true  | strictly simple result, as for the clipper      |
//
// The library passes (0, 0) for every path, miter limit 2.0, arc tolerance 0.25,
// scale 65536 and flag false: closed polygons with mitered corners, so that a
// square offset by d stays a square of side s + 2d. The library negates the
// user's distance before the call, so a user's positive distance shrinks the
// outline and a negative one grows it. Polygons are oriented before offsetting
// (the outermost is taken as outer), so the input winding does not matter.
//
// Both entries: out cells always get a consistent answer. An empty result, and
// any input that cannot be used (negative counts, a negative size, sizes adding
// up past the point count, null arrays with positive counts, values outside the
// tables, non-finite or out-of-range coordinates, a scale that is not positive),
// gives null addresses and zero counts: there is nothing to release then, and
// the cleanup functions accept the null addresses. Otherwise the two arrays are
// allocated with new[] and stay valid until the matching cleanup function is
// called with both addresses. Calls share no mutable state other than the live
// result counter, so they may run on any number of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace outlinemesh::host {

struct Vec2f {
  float x, y;
};

// Per-path parameters: role and closedness for the clipper, join and end type
// for the offsetter (tables above).
struct ClipperPathParams {
  int32_t a, b;
};

struct ClipperSettings {
  int32_t v[5];
};

static_assert(sizeof(Vec2f) == 8 && alignof(Vec2f) == 4);
static_assert(sizeof(ClipperPathParams) == 8 && offsetof(ClipperPathParams, b) == 4);
static_assert(sizeof(ClipperSettings) == 20 && alignof(ClipperSettings) == 4);

// The clipper: combines the input paths as the settings say.
void ClipperExecute(void** outPoints, int32_t* outPointCount, void** outPathSizes, int32_t* outPathCount,
                    const Vec2f* pathPoints, int32_t pointCount, const int32_t* pathSizes,
                    const ClipperPathParams* pathParams, int32_t pathCount, const ClipperSettings* settings,
                    float scale, bool flag, void* record16);

// Releases the two arrays returned by ClipperExecute.
void ClipperCleanup(void* points, void* pathSizes);

// The offsetter: moves the input paths by `distance`.
void ClipperOffsetExecute(void** outPoints, int32_t* outPointCount, void** outPathSizes, int32_t* outPathCount,
                          const Vec2f* pathPoints, int32_t pointCount, const int32_t* pathSizes,
                          const ClipperPathParams* pathParams, int32_t pathCount, double distance,
                          double miterLimit, double arcTolerance, double fourth, double scale, bool flag);

// Releases the two arrays returned by ClipperOffsetExecute.
void ClipperOffsetCleanup(void* points, void* pathSizes);

// The number of result arrays handed out and not yet released, by either
// entry (two per non-empty answer): leak tests expect it back at its start.
int64_t LiveClipperResults();

}  // namespace outlinemesh::host

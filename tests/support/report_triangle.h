#ifndef REPORT_TRIANGLE_H
#define REPORT_TRIANGLE_H

#include "edge.h"
#include "triangle.h"
#include "vertex.h"

// The triangle that shapes_demo's report builds, built the same way, for the
// tests of shapes_demo's classes and of their usual form.
inline triangle reportTriangle() {
  return triangle("triangle", vertex("left v", 0, 0, 0),
                  vertex("right v", 1, 0, 0), vertex("topv", 1, 1, 0),
                  edge("base edge", vertex("base_start", 0, 0, 0),
                       vertex("base_end", 1, 0, 0)),
                  edge("left edge", vertex("left_start", 0, 0, 0),
                       vertex("left_end", 1, 1, 0)),
                  edge("right edge", vertex("right_start", 1, 1, 0),
                       vertex("right_end", 1, 0, 0)));
}

#endif

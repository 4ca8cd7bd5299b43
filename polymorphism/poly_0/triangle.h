#ifndef TRIANGLE_H
#define TRIANGLE_H

#include "shape2d.h"

#include <string>

// A shape2d whose whatAmI hides the base's: called on a triangle it says
// "Triangle", called through a shape2d it says "Shape 2D".
class triangle : public shape2d {
public:
  triangle();

  // "Triangle"
  std::string whatAmI();
};

#endif

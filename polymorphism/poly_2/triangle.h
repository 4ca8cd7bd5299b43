#ifndef TRIANGLE_H
#define TRIANGLE_H

#include "shape2d.h"

#include <string>

// A shape2d that hides whatAmI and overrides myName. Through a shape2d pointer
// to a triangle, whatAmI says "Shape 2D" and myName says "Triangle".
class triangle : public shape2d {
public:
  triangle();

  // "Triangle"
  std::string whatAmI();
  // "Triangle"
  std::string myName() override;
};

#endif

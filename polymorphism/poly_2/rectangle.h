#ifndef RECTANGLE_H
#define RECTANGLE_H

#include "shape2d.h"

#include <string>

// A shape2d that hides whatAmI and overrides myName. Through a shape2d pointer
// to a rectangle, whatAmI says "Shape 2D" and myName says "Rectangle".
class rectangle : public shape2d {
public:
  rectangle();

  // "Rectangle"
  std::string whatAmI();
  // "Rectangle"
  std::string myName() override;
};

#endif

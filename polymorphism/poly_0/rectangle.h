#ifndef RECTANGLE_H
#define RECTANGLE_H

#include "shape2d.h"

#include <string>

// A shape2d whose whatAmI hides the base's: called on a rectangle it says
// "Rectangle", called through a shape2d it says "Shape 2D".
class rectangle : public shape2d {
public:
  rectangle();

  // "Rectangle"
  std::string whatAmI();
};

#endif

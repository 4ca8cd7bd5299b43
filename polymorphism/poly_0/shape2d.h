#ifndef SHAPE2D_H
#define SHAPE2D_H

#include <string>

// The base of a family whose whatAmI is not virtual. triangle and rectangle
// hide it with their own version, so which one runs is decided by the
// declared type of the object, reference or pointer it is called through.
class shape2d {
public:
  shape2d();

  // "Shape 2D"
  std::string whatAmI();
};

#endif

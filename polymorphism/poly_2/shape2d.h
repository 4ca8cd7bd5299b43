#ifndef SHAPE2D_H
#define SHAPE2D_H

#include <string>

// The base of a family with two naming functions side by side. whatAmI is not
// virtual: the declared type of the object, reference or pointer decides which
// version runs. myName is virtual, the family's only virtual function: through
// a reference or pointer, the class the object was created as decides.
class shape2d {
public:
  shape2d();

  // "Shape 2D"
  std::string whatAmI();
  // "Shape 2D"
  virtual std::string myName();
};

#endif

// dynamic_binding_demo: a non-virtual and a virtual member function, called
// first on the objects and then through an array of base-class pointers.

#include "finish_output.h"
#include "rectangle.h"
#include "shape2d.h"
#include "triangle.h"

#include <iostream>

int main() {
  shape2d shape;
  triangle tri;
  rectangle rect;

  std::cout << "from elements:\n";
  std::cout << "shape::whatAmI()  " << shape.whatAmI() << "\nshape::myName()  "
            << shape.myName() << std::endl;
  std::cout << "triangle::whatAmI()  " << tri.whatAmI()
            << "\ntriangle::myName()  " << tri.myName() << std::endl;
  std::cout << "rectangle::whatAmI()  " << rect.whatAmI()
            << "\nrectangle::myName()  " << rect.myName() << std::endl;

  std::cout << "\n from pointer array:\n";
  shape2d *shapes[3] = {&shape, &tri, &rect};
  for (int i = 0; i <= 2; i++) {
    // Bound by the pointer's type: always shape2d::whatAmI.
    std::cout << "shape::whatAmI()  " << shapes[i]->whatAmI();
    // Virtual: the version of the class the object was created as.
    std::cout << "\nshape::myName()  " << shapes[i]->myName() << std::endl;
  }

  return finishOutput("dynamic_binding_demo");
}

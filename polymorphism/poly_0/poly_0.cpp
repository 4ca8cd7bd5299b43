// static_binding_demo: a member function that is not virtual, called on
// objects of three classes that each declare their own version.

#include "finish_output.h"
#include "rectangle.h"
#include "shape2d.h"
#include "triangle.h"

#include <iostream>

int main() {
  shape2d shape;
  triangle tri;
  rectangle rect;

  std::cout << "whatAmI() via the objects:\n";
  std::cout << shape.whatAmI() << std::endl;
  std::cout << tri.whatAmI() << std::endl;
  std::cout << rect.whatAmI() << std::endl;

  return finishOutput("static_binding_demo");
}

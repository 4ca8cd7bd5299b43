#include "shape2d.h"

shape2d::shape2d() {}

std::string shape2d::whatAmI() { return "Shape 2D"; }

std::string shape2d::myName() { return "Shape 2D"; }

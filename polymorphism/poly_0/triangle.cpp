#include "triangle.h"

triangle::triangle() {}

std::string triangle::whatAmI() { return "Triangle"; }

#include "rectangle.h"

rectangle::rectangle() {}

std::string rectangle::whatAmI() { return "Rectangle"; }

#ifndef SHAPE2D_H
#define SHAPE2D_H

#include "shape.h"

#include <string>

// An abstract flat shape: exactly one face.
//
// The rule lives in setFaces, which hides shape::setFaces. Because it is not
// virtual, the rule holds only for calls made through a shape2d or a class
// below it; through a shape pointer or reference the base setter runs.
class shape2d : public shape {
public:
  // Whatever faces says, the shape gets one face.
  shape2d(std::string name, int edges, int faces, int vertices);

  // Ignores its argument and sets the face count to 1.
  void setFaces(int faces);
};

#endif

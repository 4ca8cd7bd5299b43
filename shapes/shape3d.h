#ifndef SHAPE3D_H
#define SHAPE3D_H

#include "shape.h"

#include <string>

// An abstract solid: at least two faces.
//
// The rule lives in setFaces, which hides shape::setFaces. Because it is not
// virtual, the rule holds only for calls made through a shape3d or a class
// below it; through a shape pointer or reference the base setter runs.
class shape3d : public shape {
public:
  // A face count below 2 is raised to 2.
  shape3d(std::string name, int edges, int faces, int vertices);

  // Stores faces if it is 2 or more, otherwise 2.
  void setFaces(int faces);
};

#endif

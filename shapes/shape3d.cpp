#include "shape3d.h"

#include <utility>

shape3d::shape3d(std::string name, int edges, int faces, int vertices)
    : shape(std::move(name), edges, faces, vertices) {
  setFaces(faces);
}

void shape3d::setFaces(int faces) {
  if (faces >= 2)
    shape::setFaces(faces);
  else
    shape::setFaces(2);
}

#include "shape2d.h"

#include <utility>

shape2d::shape2d(std::string name, int edges, int faces, int vertices)
    : shape(std::move(name), edges, faces, vertices) {
  setFaces(faces);
}

void shape2d::setFaces(int /*faces*/) { shape::setFaces(1); }

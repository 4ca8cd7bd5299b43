#ifndef VERTEX_H
#define VERTEX_H

#include "shape3d.h"

#include <string>

// A point with three integer coordinates, filed under the solids.
//
// A vertex counts 0 edges, 2 faces and 0 vertices. Its measures are all 0 and
// its drawing is ".", whatever its coordinates. z is stored and copied, but
// nothing computes with it.
class vertex : public shape3d {
public:
  vertex(std::string name, int x, int y, int z);

  int getX();
  int getY();
  int getZ();
  void setX(int x);
  void setY(int y);
  void setZ(int z);

  double perimeter() override;
  double volume() override;
  double area() override;
  std::string draw() override;

private:
  int x;
  int y;
  int z;
};

#endif

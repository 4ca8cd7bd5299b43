#ifndef EDGE_H
#define EDGE_H

#include "shape2d.h"
#include "vertex.h"

#include <string>

// A straight segment between two vertices, which it holds by value: an edge
// owns whole copies of its end points, names included, and shares nothing
// with the vertices it was built from.
//
// An edge counts 1 edge, 1 face and 0 vertices. Its three measures are 0 (its
// perimeter is not its length) and its drawing is "|" and a newline.
class edge : public shape2d {
public:
  edge(std::string name, vertex start, vertex end);

  vertex getStart();
  vertex getEnd();
  void setStart(vertex start);
  void setEnd(vertex end);

  // The distance between the end points in the x-y plane; z takes no part.
  double length();

  double perimeter() override;
  double volume() override;
  double area() override;
  std::string draw() override;

private:
  vertex start;
  vertex end;
};

#endif

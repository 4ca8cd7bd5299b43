#ifndef TRIANGLE_H
#define TRIANGLE_H

#include "edge.h"
#include "shape2d.h"
#include "vertex.h"

#include <string>

// A flat shape assembled from three edges and holding three vertices, all by
// value: a shape made of other shapes.
//
// The vertices are taken from the edges, not from the vertex arguments: the
// left corner is the left edge's start, the top its end, and the right corner
// the right edge's end. Nothing checks that the edges meet, and each setter
// changes its own field only. A triangle always counts 3 edges, 1 face and 3
// vertices: setEdges and setVertices hide the shape setters and keep 3.
class triangle : public shape2d {
public:
  // leftVertex, rightVertex and top are not read; see above.
  triangle(std::string name, vertex leftVertex, vertex rightVertex, vertex top,
           edge base, edge leftEdge, edge rightEdge);

  vertex getTop();
  vertex getLeftVertex();
  vertex getRightVertex();
  edge getBase();
  edge getLeftEdge();
  edge getRightEdge();
  void setTop(vertex top);
  void setLeftVertex(vertex leftVertex);
  void setRightVertex(vertex rightVertex);
  void setBase(edge base);
  void setLeftEdge(edge leftEdge);
  void setRightEdge(edge rightEdge);

  // Ignore their argument and keep the count at 3.
  void setEdges(int edges);
  void setVertices(int vertices);

  // The sum of the three edges' lengths.
  double perimeter() override;
  double volume() override;
  // The area enclosed by the three vertices, for any placement of them.
  double area() override;
  std::string draw() override;

private:
  vertex top;
  vertex leftVertex;
  vertex rightVertex;
  edge base;
  edge leftEdge;
  edge rightEdge;
};

#endif

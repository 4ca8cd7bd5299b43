#ifndef SHAPE_H
#define SHAPE_H

#include <string>

// The abstract root of the shape family: a display name and three counts
// (faces, edges, vertices), and the four operations every concrete shape
// overrides, so the report can measure and draw any shape through a shape
// pointer.
//
// shape keeps no rule on its counts: its setters store any value, negative
// ones included. The derived classes add their rules by hiding a setter, not
// by overriding it, so a call through a shape pointer or reference always
// stores the value unchanged. The destructor is not virtual: no shape is ever
// deleted through a shape pointer.
class shape {
public:
  // The counts come in the order edges, faces, vertices.
  shape(std::string name, int edges, int faces, int vertices);

  void setName(std::string name);
  void setEdges(int edges);
  void setFaces(int faces);
  void setVertices(int vertices);
  std::string getName();
  int getEdges();
  int getFaces();
  int getVertices();

  virtual double perimeter() = 0;
  virtual double volume() = 0;
  virtual double area() = 0;
  // A small text picture of the shape.
  virtual std::string draw() = 0;

private:
  std::string name;
  int faces;
  int edges;
  int vertices;
};

#endif

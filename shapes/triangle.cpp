#include "triangle.h"

#include <cmath>
#include <utility>

namespace {

vertex placeholderVertex() { return vertex("vertex", 0, 0, 0); }

edge placeholderEdge() {
  return edge("edge", placeholderVertex(), placeholderVertex());
}

} // namespace

// The fields start as placeholders; the edges are then set from the arguments
// and the vertices from the edges' end points.
triangle::triangle(std::string name, vertex /*leftVertex*/,
                   vertex /*rightVertex*/, vertex /*top*/, edge base,
                   edge leftEdge, edge rightEdge)
    : shape2d(std::move(name), 3, 1, 3), top(placeholderVertex()),
      leftVertex(placeholderVertex()), rightVertex(placeholderVertex()),
      base(placeholderEdge()), leftEdge(placeholderEdge()),
      rightEdge(placeholderEdge()) {
  setBase(std::move(base));
  setLeftEdge(std::move(leftEdge));
  setRightEdge(std::move(rightEdge));
  setLeftVertex(this->leftEdge.getStart());
  setRightVertex(this->rightEdge.getEnd());
  setTop(this->leftEdge.getEnd());
  setEdges(3);
  setVertices(3);
}

vertex triangle::getTop() { return top; }

vertex triangle::getLeftVertex() { return leftVertex; }

vertex triangle::getRightVertex() { return rightVertex; }

edge triangle::getBase() { return base; }

edge triangle::getLeftEdge() { return leftEdge; }

edge triangle::getRightEdge() { return rightEdge; }

void triangle::setTop(vertex top) { this->top = std::move(top); }

void triangle::setLeftVertex(vertex leftVertex) {
  this->leftVertex = std::move(leftVertex);
}

void triangle::setRightVertex(vertex rightVertex) {
  this->rightVertex = std::move(rightVertex);
}

void triangle::setBase(edge base) { this->base = std::move(base); }

void triangle::setLeftEdge(edge leftEdge) {
  this->leftEdge = std::move(leftEdge);
}

void triangle::setRightEdge(edge rightEdge) {
  this->rightEdge = std::move(rightEdge);
}

void triangle::setEdges(int /*edges*/) { shape::setEdges(3); }

void triangle::setVertices(int /*vertices*/) { shape::setVertices(3); }

double triangle::perimeter() {
  return base.length() + leftEdge.length() + rightEdge.length();
}

double triangle::volume() { return 0.0; }

// Base times height over two, worked out as half the cross product of the two
// sides that leave the left corner. That needs no foot of the height, which
// in general does not lie on integer coordinates, and it gives 0 when the
// corners are in line or coincide. Differences of int coordinates are exact
// in double.
double triangle::area() {
  double baseX = double(rightVertex.getX()) - leftVertex.getX();
  double baseY = double(rightVertex.getY()) - leftVertex.getY();
  double sideX = double(top.getX()) - leftVertex.getX();
  double sideY = double(top.getY()) - leftVertex.getY();
  return std::fabs(baseX * sideY - baseY * sideX) / 2.0;
}

std::string triangle::draw() {
  return " /|\n"
         "/_|\n";
}

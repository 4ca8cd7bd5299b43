#include "edge.h"

#include <cmath>
#include <utility>

// The end points start as placeholders and are then replaced whole.
edge::edge(std::string name, vertex start, vertex end)
    : shape2d(std::move(name), 0, 1, 0), start("vertex", 0, 0, 0),
      end("vertex", 0, 0, 0) {
  setStart(std::move(start));
  setEnd(std::move(end));
  setEdges(1);
}

vertex edge::getStart() { return start; }

vertex edge::getEnd() { return end; }

void edge::setStart(vertex start) { this->start = std::move(start); }

void edge::setEnd(vertex end) { this->end = std::move(end); }

// The differences are taken in 64 bits: two int coordinates can be further
// apart than an int can count.
double edge::length() {
  long long dx = static_cast<long long>(end.getX()) - start.getX();
  long long dy = static_cast<long long>(end.getY()) - start.getY();
  double x = static_cast<double>(dx);
  double y = static_cast<double>(dy);
  return std::sqrt(x * x + y * y);
}

double edge::perimeter() { return 0.0; }

double edge::volume() { return 0.0; }

double edge::area() { return 0.0; }

std::string edge::draw() { return "|\n"; }

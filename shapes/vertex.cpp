/*
 * Keeps a point's coordinates in plain fields and leaves its name and counts to shape3d.
 */
#include "vertex.h"

#include <utility>

// 2 faces is the least that shape3d's constructor keeps as passed.
vertex::vertex(std::string name, int x, int y, int z)
    : shape3d(std::move(name), 0, 2, 0) {
  setX(x);
  setY(y);
  setZ(z);
}

int vertex::getX() { return x; }

int vertex::getY() { return y; }

int vertex::getZ() { return z; }

void vertex::setX(int x) { this->x = x; }

void vertex::setY(int y) { this->y = y; }

void vertex::setZ(int z) { this->z = z; }

double vertex::perimeter() { return 0.0; }

double vertex::volume() { return 0.0; }

double vertex::area() { return 0.0; }

std::string vertex::draw() { return "."; }

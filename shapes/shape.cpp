#include "shape.h"

#include <utility>

shape::shape(std::string name, int edges, int faces, int vertices) {
  setName(std::move(name));
  setEdges(edges);
  setFaces(faces);
  setVertices(vertices);
}

void shape::setName(std::string name) { this->name = std::move(name); }

void shape::setEdges(int edges) { this->edges = edges; }

void shape::setFaces(int faces) { this->faces = faces; }

void shape::setVertices(int vertices) { this->vertices = vertices; }

std::string shape::getName() { return name; }

int shape::getEdges() { return edges; }

int shape::getFaces() { return faces; }

int shape::getVertices() { return vertices; }

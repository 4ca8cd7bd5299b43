#ifndef USUAL_FORMS_SHAPES_H
#define USUAL_FORMS_SHAPES_H

#include <cmath>
#include <memory>
#include <string>
#include <utility>

namespace usual {
namespace shapes {

// The shape family of shapes_demo written the usual way, with the lesson's
// counts and measures: a vertex counts 0 edges, 2 faces and 0 vertices and
// measures 0; an edge counts 1 edge, 1 face and 0 vertices and measures 0; a
// triangle counts 3, 1 and 3 and measures its perimeter and area.
//
// What differs from the lesson: the destructor of shape is virtual, so an
// object can be deleted through a shape pointer (std::unique_ptr<shape>
// does that); shape's copy and move operations are protected, so a shape
// cannot be sliced by assigning or copying through a shape reference, while
// each concrete class stays copyable and movable, and a shape seen through a
// shape reference or pointer is copied whole by clone; the counts are fixed
// when a shape is built, so no setter can break a face rule, through any
// reference; members that only read are const; and triangle takes only the
// edges it uses.
//
// Lines such as "// [shape-virtual-destructor]" mark the regions that the
// lesson's README quotes; the README check keeps the quotes equal to them.
class shape {
public:
  // [shape-virtual-destructor]
  virtual ~shape() = default;
  // [shape-virtual-destructor]

  std::string getName() const { return name; }
  int getEdges() const { return edges; }
  int getFaces() const { return faces; }
  int getVertices() const { return vertices; }

  virtual double perimeter() const = 0;
  virtual double volume() const = 0;
  virtual double area() const = 0;
  virtual std::string draw() const = 0;

  // [shape-clone]
  // A copy of the whole object, of its own class, which the caller owns: the
  // way to copy a shape known only through a shape & or shape *. Each
  // concrete class overrides it with a copy of itself.
  [[nodiscard]] virtual std::unique_ptr<shape> clone() const = 0;
  // [shape-clone]

protected:
  // The counts are what a shape is: each class gives its own when it is
  // built, and nothing sets them later.
  shape(std::string name, int edges, int faces, int vertices)
      : name(std::move(name)), faces(faces), edges(edges), vertices(vertices) {}

  // [shape-no-slicing]
  // Protected: only a derived class copies or moves its shape part, so
  // `shape &s = v1; s = v2;` does not compile. Declared, they also bring back
  // the moves that the virtual destructor would leave out.
  shape(const shape &) = default;
  shape(shape &&) = default;
  shape &operator=(const shape &) = default;
  shape &operator=(shape &&) = default;
  // [shape-no-slicing]

private:
  std::string name;
  int faces;
  int edges;
  int vertices;
};

// A flat shape: exactly one face.
class shape2d : public shape {
protected:
  // [shape2d-faces]
  shape2d(std::string name, int edges, int vertices)
      : shape(std::move(name), edges, 1, vertices) {}
  // [shape2d-faces]
};

// A solid: at least two faces.
class shape3d : public shape {
protected:
  shape3d(std::string name, int edges, int faces, int vertices)
      : shape(std::move(name), edges, atLeastTwo(faces), vertices) {}

private:
  static int atLeastTwo(int faces) { return faces >= 2 ? faces : 2; }
};

// A point; only x and y take part in any measure.
class vertex : public shape3d {
public:
  vertex(std::string name, int x, int y, int z)
      : shape3d(std::move(name), 0, 2, 0), x(x), y(y), z(z) {}

  int getX() const { return x; }
  int getY() const { return y; }
  int getZ() const { return z; }

  double perimeter() const override { return 0.0; }
  double volume() const override { return 0.0; }
  double area() const override { return 0.0; }
  std::string draw() const override { return "."; }
  // [vertex-clone]
  [[nodiscard]] std::unique_ptr<shape> clone() const override {
    return std::make_unique<vertex>(*this);
  }
  // [vertex-clone]

private:
  int x;
  int y;
  int z;
};

// A segment between two vertices it holds by value.
class edge : public shape2d {
public:
  edge(std::string name, vertex start, vertex end)
      : shape2d(std::move(name), 1, 0), start(std::move(start)),
        end(std::move(end)) {}

  vertex getStart() const { return start; }
  vertex getEnd() const { return end; }

  double length() const {
    double dx = double(end.getX()) - start.getX();
    double dy = double(end.getY()) - start.getY();
    return std::sqrt(dx * dx + dy * dy);
  }

  double perimeter() const override { return 0.0; }
  double volume() const override { return 0.0; }
  double area() const override { return 0.0; }
  std::string draw() const override { return "|\n"; }
  [[nodiscard]] std::unique_ptr<shape> clone() const override {
    return std::make_unique<edge>(*this);
  }

private:
  vertex start;
  vertex end;
};

// A triangle made of three edges; its corners are the edges' end points: the
// left edge runs from the left corner to the top, the right edge from the top
// to the right corner.
class triangle : public shape2d {
public:
  triangle(std::string name, edge base, edge leftEdge, edge rightEdge)
      : shape2d(std::move(name), 3, 3), base(std::move(base)),
        leftEdge(std::move(leftEdge)), rightEdge(std::move(rightEdge)) {}

  double perimeter() const override {
    return base.length() + leftEdge.length() + rightEdge.length();
  }
  double volume() const override { return 0.0; }
  // Half the cross product of the two sides that leave the left corner.
  double area() const override {
    vertex left = leftEdge.getStart();
    vertex top = leftEdge.getEnd();
    vertex right = rightEdge.getEnd();
    double baseX = double(right.getX()) - left.getX();
    double baseY = double(right.getY()) - left.getY();
    double sideX = double(top.getX()) - left.getX();
    double sideY = double(top.getY()) - left.getY();
    return std::fabs(baseX * sideY - baseY * sideX) / 2.0;
  }
  std::string draw() const override { return " /|\n/_|\n"; }
  [[nodiscard]] std::unique_ptr<shape> clone() const override {
    return std::make_unique<triangle>(*this);
  }

private:
  edge base;
  edge leftEdge;
  edge rightEdge;
};

} // namespace shapes
} // namespace usual

#endif

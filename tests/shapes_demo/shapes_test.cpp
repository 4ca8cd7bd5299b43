/*
 * Checks the shape classes from the shared counts up to the triangle's geometry. The base tests
 * show that count rules live in constructors and in setters that hide, rather than override, those
 * of shape, so the static type of a call decides which rule applies. The later tests follow data
 * upwards: vertices are copied into edges, and edges into a triangle, which takes its corners from
 * them once, at construction. Lengths and areas are also tried at the limits of int.
 */
#include "edge.h"
#include "report_triangle.h"
#include "shape.h"
#include "shape2d.h"
#include "shape3d.h"
#include "triangle.h"
#include "vertex.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace {

// The smallest concrete classes under each abstract one, so the face rules of
// the constructors can be tried with any face count.
class solid : public shape3d {
public:
  // 4 and 5 differ, so a mix-up of edge and vertex counts would show.
  explicit solid(int faces) : shape3d("solid", 4, faces, 5) {}
  double perimeter() override { return 0; }
  double volume() override { return 0; }
  double area() override { return 0; }
  std::string draw() override { return ""; }
};

class flat : public shape2d {
public:
  explicit flat(int faces) : shape2d("flat", 4, faces, 5) {}
  double perimeter() override { return 0; }
  double volume() override { return 0; }
  double area() override { return 0; }
  std::string draw() override { return ""; }
};

struct point {
  int x, y;
};

edge makeEdge(point from, point to) {
  return edge("e", vertex("from", from.x, from.y, 0),
              vertex("to", to.x, to.y, 0));
}

// A triangle with the given corners, built the way the report builds one.
triangle makeTriangle(point left, point right, point top) {
  // The vertex arguments are zeros because triangle does not read them. The edge directions do
  // matter: the right corner is the right edge's end, so running that edge from right to top would
  // put two corners in one place and make the area 0.
  return triangle("t", vertex("l", 0, 0, 0), vertex("r", 0, 0, 0),
                  vertex("t", 0, 0, 0), makeEdge(left, right),
                  makeEdge(left, top), makeEdge(top, right));
}

// Takes the vertex by value because its getters are not const and many callers pass temporaries.
void expectAt(vertex v, const char *name, int x, int y, int z) {
  EXPECT_EQ(v.getName(), name);
  EXPECT_EQ(v.getX(), x);
  EXPECT_EQ(v.getY(), y);
  EXPECT_EQ(v.getZ(), z);
}

TEST(ShapeBaseTest, ConstructorsApplyTheFaceRuleOfTheirLevel) {
  // The values lie on both sides of the limit of 2: a solid turns -4 into 2 and keeps 7, while a
  // flat shape has 1 face whatever it is given.
  for (int faces : {1, 0, -4, 2, 7, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(faces);
    EXPECT_EQ(solid(faces).getFaces(), faces >= 2 ? faces : 2);
    EXPECT_EQ(flat(faces).getFaces(), 1);
    // The other counts are stored as passed, edges first.
    EXPECT_EQ(solid(faces).getEdges(), 4);
    EXPECT_EQ(solid(faces).getVertices(), 5);
  }
}

TEST(ShapeBaseTest, SetFacesRuleDependsOnTheStaticTypeOfTheCall) {
  vertex v("v", 0, 0, 0);
  // Called on a vertex, the setter raises 1 to 2, as the constructor does.
  v.setFaces(1);
  EXPECT_EQ(v.getFaces(), 2);
  v.setFaces(5);
  EXPECT_EQ(v.getFaces(), 5);

  edge e = makeEdge({0, 0}, {1, 1});
  e.setFaces(9);
  EXPECT_EQ(e.getFaces(), 1);
  triangle t = reportTriangle();
  t.setFaces(4);
  EXPECT_EQ(t.getFaces(), 1);

  // Through a shape reference the base setter runs, whatever the object.
  shape &asVertex = v;
  asVertex.setFaces(0);
  EXPECT_EQ(v.getFaces(), 0);
  shape &asEdge = e;
  asEdge.setFaces(0);
  EXPECT_EQ(e.getFaces(), 0);
  shape &asTriangle = t;
  // triangle's own setEdges would keep 3, but it is not virtual, so this call reaches shape's
  // setter and stores 7.
  asTriangle.setEdges(7);
  asTriangle.setVertices(0);
  EXPECT_EQ(t.getEdges(), 7);
  EXPECT_EQ(t.getVertices(), 0);
}

// Negative counts and an empty name are accepted as they are; no rule applies at this level.
TEST(ShapeBaseTest, ShapeSettersStoreAnyValue) {
  vertex v("v", 0, 0, 0);
  v.setEdges(-3);
  v.setVertices(-3);
  v.setName("");
  EXPECT_EQ(v.getEdges(), -3);
  EXPECT_EQ(v.getVertices(), -3);
  EXPECT_EQ(v.getName(), "");
}

// auto && binds to whatever the getter returns: a reference would let the
// change below reach the object, a copy keeps it in a temporary.
TEST(ShapeBaseTest, GetNameReturnsACopy) {
  vertex v("start", 0, 0, 0);
  auto &&name = v.getName();
  name += "ed";
  EXPECT_EQ(v.getName(), "start");
}

TEST(ShapeBaseTest, CopiesKeepCountsThatBreakTheRules) {
  vertex v("v", 1, 2, 3);
  // The cast reaches shape's setter. Called directly on v, setFaces would raise 0 to 2 and there
  // would be no broken count to copy.
  static_cast<shape &>(v).setFaces(0);
  v.setEdges(-1);

  vertex copied(v);
  vertex assigned("other", 0, 0, 0);
  assigned = v;
  // Copying takes the fields over without applying the constructor's rule again, so 0 faces and -1
  // edges survive in both copies.
  for (vertex *c : {&copied, &assigned}) {
    EXPECT_EQ(c->getFaces(), 0);
    EXPECT_EQ(c->getEdges(), -1);
    EXPECT_EQ(c->getVertices(), 0);
    expectAt(*c, "v", 1, 2, 3);
  }
}

TEST(ShapeFamilyTest, EachClassSetsItsOwnCounts) {
  vertex v("v", 7, -8, 9);
  edge e = makeEdge({3, 4}, {-5, 6});
  triangle t = reportTriangle();
  struct Case {
    shape *s;
    int edges, faces, vertices;
  } cases[] = {{&v, 0, 2, 0}, {&e, 1, 1, 0}, {&t, 3, 1, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.s->getName());
    EXPECT_EQ(c.s->getEdges(), c.edges);
    EXPECT_EQ(c.s->getFaces(), c.faces);
    EXPECT_EQ(c.s->getVertices(), c.vertices);
  }

  // Called on the triangle itself, these setters ignore their arguments, unlike the same calls
  // through a shape reference.
  t.setEdges(7);
  t.setVertices(0);
  EXPECT_EQ(t.getEdges(), 3);
  EXPECT_EQ(t.getVertices(), 3);
}

TEST(ShapeFamilyTest, VirtualOperationsDispatchThroughShapePointers) {
  vertex v("v", 5, 6, 7);
  edge e = makeEdge({0, 0}, {3, 4});
  triangle t = reportTriangle();
  // The report triangle has corners (0, 0), (1, 0) and (1, 1), so its sides are 1, 1 and the
  // square root of 2, and its area is 0.5. The edge has length 5 but perimeter 0.
  struct Case {
    shape *s;
    double perimeter, volume, area;
    const char *drawing;
  } cases[] = {{&v, 0, 0, 0, "."},
               {&e, 0, 0, 0, "|\n"},
               {&t, 2 + std::sqrt(2.0), 0, 0.5, " /|\n/_|\n"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.s->getName());
    EXPECT_DOUBLE_EQ(c.s->perimeter(), c.perimeter);
    EXPECT_EQ(c.s->volume(), c.volume);
    EXPECT_DOUBLE_EQ(c.s->area(), c.area);
    EXPECT_EQ(c.s->draw(), c.drawing);
  }
  // The drawings do not depend on the coordinates.
  EXPECT_EQ(makeTriangle({-9, 4}, {100, 3}, {7, 70}).draw(), " /|\n/_|\n");
}

// The extremes of int show that coordinates are not clamped.
TEST(VertexTest, CoordinatesAreStoredUnchanged) {
  vertex v("v", 0, 0, 0);
  v.setX(-1);
  v.setY(INT_MIN);
  v.setZ(INT_MAX);
  expectAt(v, "v", -1, INT_MIN, INT_MAX);
}

TEST(EdgeTest, LengthIsTheDistanceInTheXYPlane) {
  // The first row would give 13 if z counted, but 5 is expected. In the last rows INT_MAX -
  // INT_MIN is 4294967295, so the subtraction must happen in a type wider than int.
  struct Case {
    int x1, y1, z1, x2, y2, z2;
    double length;
  } cases[] = {
      {0, 0, 0, 3, 4, 12, 5},
      {3, 4, 0, 0, 0, 0, 5},
      {-1, -1, 0, 2, 3, 0, 5},
      {7, 7, 1, 7, 7, -1, 0},
      {0, 0, 0, 1, 1, 0, std::sqrt(2.0)},
      // Differences that do not fit in an int.
      {INT_MIN, INT_MIN, 0, INT_MAX, INT_MAX, 0, 4294967295.0 * std::sqrt(2.0)},
      {INT_MAX, 0, 0, INT_MIN, 0, 0, 4294967295.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x1 << ", " << c.y1 << ") to ("
                                    << c.x2 << ", " << c.y2 << ")");
    edge e("e", vertex("a", c.x1, c.y1, c.z1), vertex("b", c.x2, c.y2, c.z2));
    EXPECT_DOUBLE_EQ(e.length(), c.length);
    EXPECT_EQ(e.perimeter(), 0);
  }
}

TEST(EdgeTest, HoldsItsOwnCopiesOfTheEndPoints) {
  vertex from("start", 1, 2, 3);
  edge e("edge", from, vertex("end", 4, 5, 6));
  expectAt(e.getStart(), "start", 1, 2, 3);
  expectAt(e.getEnd(), "end", 4, 5, 6);

  // Neither change reaches the edge: from was copied in, and getStart returns a temporary copy.
  from.setX(100);
  e.getStart().setX(200);
  EXPECT_EQ(e.getStart().getX(), 1);

  e.setEnd(vertex("moved", 9, 9, 9));
  expectAt(e.getEnd(), "moved", 9, 9, 9);
  expectAt(e.getStart(), "start", 1, 2, 3);
}

TEST(TriangleTest, TakesItsVerticesFromTheEdgesEndPoints) {
  triangle t = reportTriangle();
  expectAt(t.getLeftVertex(), "left_start", 0, 0, 0);
  expectAt(t.getRightVertex(), "right_end", 1, 0, 0);
  expectAt(t.getTop(), "left_end", 1, 1, 0);
  EXPECT_EQ(t.getBase().getName(), "base edge");
  EXPECT_EQ(t.getLeftEdge().getName(), "left edge");
  EXPECT_EQ(t.getRightEdge().getName(), "right edge");

  // Other vertex arguments make no difference.
  triangle other("triangle", vertex("a", 9, 9, 9), vertex("b", -9, 0, 0),
                 vertex("top", 5, 5, 0), t.getBase(), t.getLeftEdge(),
                 t.getRightEdge());
  expectAt(other.getTop(), "left_end", 1, 1, 0);
  EXPECT_DOUBLE_EQ(other.perimeter(), t.perimeter());
  EXPECT_DOUBLE_EQ(other.area(), t.area());
}

TEST(TriangleTest, EdgesThatDoNotMeetAreAccepted) {
  // The corners come from the left and right edges alone, (0, 0) and (5, 5), so the distant base
  // affects only the perimeter: 5 + 2 + 0.
  triangle t("apart", vertex("l", 0, 0, 0), vertex("r", 0, 0, 0),
             vertex("t", 0, 0, 0), makeEdge({100, 100}, {103, 104}),
             makeEdge({0, 0}, {0, 2}), makeEdge({5, 5}, {5, 5}));
  EXPECT_DOUBLE_EQ(t.perimeter(), 5 + 2 + 0);
  EXPECT_EQ(t.getLeftVertex().getX(), 0);
  EXPECT_EQ(t.getRightVertex().getX(), 5);

  triangle point = makeTriangle({3, 3}, {3, 3}, {3, 3});
  EXPECT_EQ(point.perimeter(), 0);
}

TEST(TriangleTest, EachSetterChangesItsOwnFieldOnly) {
  triangle t = reportTriangle();
  // Replacing an edge does not refresh the corners taken from it. Edges and vertices can therefore
  // disagree, with the perimeter following the edges and the area the vertices.
  t.setLeftEdge(makeEdge({50, 50}, {60, 60}));
  EXPECT_EQ(t.getLeftEdge().getStart().getX(), 50);
  expectAt(t.getTop(), "left_end", 1, 1, 0);
  expectAt(t.getLeftVertex(), "left_start", 0, 0, 0);

  t.setTop(vertex("new top", 4, 4, 4));
  expectAt(t.getTop(), "new top", 4, 4, 4);
  EXPECT_EQ(t.getLeftEdge().getEnd().getX(), 60);
  expectAt(t.getLeftVertex(), "left_start", 0, 0, 0);
  expectAt(t.getRightVertex(), "right_end", 1, 0, 0);
}

TEST(TriangleTest, AreaIsTheAreaEnclosedByItsCorners) {
  // For (0, 0), (4, 2), (1, 3) the cross product is 4 * 3 - 2 * 1 = 10, half of it 5. The next row
  // gives -12, so the sign has to be dropped to reach 6. Corners on one line give 0. In the last
  // row the product of the two legs is too large even for a signed 64-bit integer.
  struct Case {
    point left, right, top;
    double area;
  } cases[] = {
      {{0, 0}, {1, 0}, {1, 1}, 0.5},
      {{0, 0}, {4, 2}, {1, 3}, 5},
      {{0, 0}, {0, 4}, {3, 1}, 6},
      {{-2, -2}, {2, -2}, {0, 5}, 14},
      {{0, 0}, {2, 2}, {4, 4}, 0},
      {{1, 1}, {1, 1}, {1, 9}, 0},
      {{3, 3}, {3, 3}, {3, 3}, 0},
      {{INT_MIN, INT_MIN},
       {INT_MAX, INT_MIN},
       {INT_MIN, INT_MAX},
       4294967295.0 * 4294967295.0 / 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "top (" << c.top.x << ", " << c.top.y << ")");
    triangle t = makeTriangle(c.left, c.right, c.top);
    EXPECT_DOUBLE_EQ(t.area(), c.area);
  }
}

} // namespace

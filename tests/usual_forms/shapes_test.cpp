#include "usual_forms/shapes.h"

#include "edge.h"
#include "report_triangle.h"
#include "shape.h"
#include "triangle.h"
#include "vertex.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

// The lesson's shapes (::shape and below) beside the usual form
// (usual::shapes): the same calls, and where the lesson's form misleads,
// opposite results. Deleting a lesson shape through a shape pointer is
// undefined behaviour, so no test here does it; the traits show the cause.
namespace {

namespace us = usual::shapes;

TEST(UsualShapesTest, FaceRulesHoldThroughAShapeReferenceOnlyInTheUsualForm) {
  struct Case {
    int given;
    int lessonEdge, lessonVertex, usualEdge, usualVertex;
  } cases[] = {{0, 0, 0, 1, 2}, {1, 1, 1, 1, 2}, {9, 9, 9, 1, 9}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.given);
    edge e("edge", vertex("a", 0, 0, 0), vertex("b", 1, 0, 0));
    vertex v("v", 0, 0, 0);
    us::edge ue("edge", us::vertex("a", 0, 0, 0), us::vertex("b", 1, 0, 0));
    us::vertex uv("v", 0, 0, 0);
    // [shapes-set-faces-compared]
    shape &lessonEdge = e;        // a lesson edge, seen as a shape
    us::shape &usualEdge = ue;    // a usual edge, seen as a shape
    lessonEdge.setFaces(c.given); // shape::setFaces runs: the rule is skipped
    usualEdge.setFaces(c.given);  // edge's override runs: always 1 face
    // [shapes-set-faces-compared]
    EXPECT_EQ(e.getFaces(), c.lessonEdge);
    EXPECT_EQ(ue.getFaces(), c.usualEdge);

    shape &lessonVertex = v;
    us::shape &usualVertex = uv;
    lessonVertex.setFaces(c.given);
    usualVertex.setFaces(c.given);
    EXPECT_EQ(v.getFaces(), c.lessonVertex);
    EXPECT_EQ(uv.getFaces(), c.usualVertex);
  }
}

TEST(UsualShapesTest, FaceRulesAgreeWhenCalledOnTheObjects) {
  edge e("edge", vertex("a", 0, 0, 0), vertex("b", 1, 0, 0));
  vertex v("v", 0, 0, 0);
  us::edge ue("edge", us::vertex("a", 0, 0, 0), us::vertex("b", 1, 0, 0));
  us::vertex uv("v", 0, 0, 0);
  e.setFaces(9);
  ue.setFaces(9);
  v.setFaces(1);
  uv.setFaces(1);
  EXPECT_EQ(e.getFaces(), 1);
  EXPECT_EQ(ue.getFaces(), 1);
  EXPECT_EQ(v.getFaces(), 2);
  EXPECT_EQ(uv.getFaces(), 2);
}

TEST(UsualShapesTest, OnlyTheUsualFormCanBeDeletedThroughAShapePointer) {
  // [shapes-destructor-traits]
  static_assert(!std::has_virtual_destructor_v<shape>);
  static_assert(std::has_virtual_destructor_v<us::shape>);
  // [shapes-destructor-traits]
  static_assert(std::has_virtual_destructor_v<us::triangle>);
}

// A shape that notes its own destruction, to show that deleting through a
// us::shape pointer runs the derived class's destructor.
class noted : public us::shape2d {
public:
  explicit noted(bool &destroyed)
      : shape2d("noted", 0, 0), destroyed(destroyed) {}
  ~noted() override { destroyed = true; }
  double perimeter() const override { return 0; }
  double volume() const override { return 0; }
  double area() const override { return 0; }
  std::string draw() const override { return ""; }

private:
  bool &destroyed;
};

TEST(UsualShapesTest, DeletingThroughTheBaseRunsTheDerivedDestructor) {
  bool destroyed = false;
  std::unique_ptr<us::shape> owner = std::make_unique<noted>(destroyed);
  owner.reset();
  EXPECT_TRUE(destroyed);
}

TEST(UsualShapesTest, TheReportsShapesMeasureTheSameInBoth) {
  triangle tri = reportTriangle();
  vertex start("start", 0, 0, 0);
  vertex end("end", 1, 0, 0);
  edge line("edge", start, end);
  shape *lesson[] = {&start, &end, &line, &tri};

  // [shapes-owning-vector]
  std::vector<std::unique_ptr<us::shape>> shapes;
  shapes.push_back(std::make_unique<us::vertex>("start", 0, 0, 0));
  shapes.push_back(std::make_unique<us::vertex>("end", 1, 0, 0));
  shapes.push_back(std::make_unique<us::edge>(
      "edge", us::vertex("start", 0, 0, 0), us::vertex("end", 1, 0, 0)));
  shapes.push_back(std::make_unique<us::triangle>(
      "triangle",
      us::edge("base edge", us::vertex("base_start", 0, 0, 0),
               us::vertex("base_end", 1, 0, 0)),
      us::edge("left edge", us::vertex("left_start", 0, 0, 0),
               us::vertex("left_end", 1, 1, 0)),
      us::edge("right edge", us::vertex("right_start", 1, 1, 0),
               us::vertex("right_end", 1, 0, 0))));
  // [shapes-owning-vector]

  ASSERT_EQ(shapes.size(), std::size(lesson));
  for (std::size_t i = 0; i < shapes.size(); i++) {
    SCOPED_TRACE(lesson[i]->getName());
    EXPECT_EQ(shapes[i]->getName(), lesson[i]->getName());
    EXPECT_EQ(shapes[i]->draw(), lesson[i]->draw());
    EXPECT_EQ(shapes[i]->perimeter(), lesson[i]->perimeter());
    EXPECT_EQ(shapes[i]->area(), lesson[i]->area());
    EXPECT_EQ(shapes[i]->volume(), lesson[i]->volume());
    EXPECT_EQ(shapes[i]->getEdges(), lesson[i]->getEdges());
    EXPECT_EQ(shapes[i]->getFaces(), lesson[i]->getFaces());
    EXPECT_EQ(shapes[i]->getVertices(), lesson[i]->getVertices());
  }
}

} // namespace

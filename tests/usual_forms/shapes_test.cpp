#include "usual_forms/shapes.h"

#include "detect.h"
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
#include <typeinfo>
#include <utility>
#include <vector>

// The lesson's shapes (::shape and below) beside the usual form
// (usual::shapes): the same calls, and where the lesson's form misleads,
// opposite results. Deleting a lesson shape through a shape pointer is
// undefined behaviour, so no test here does it; the traits show the cause.
namespace {

namespace us = usual::shapes;

template <class S>
using setFacesCall = decltype(std::declval<S &>().setFaces(0));
template <class S> using cloneCall = decltype(std::declval<S &>().clone());

// The report's four shapes in the usual form, owned through shape pointers.
std::vector<std::unique_ptr<us::shape>> usualReportShapes() {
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
  return shapes;
}

TEST(UsualShapesTest, FaceRulesHoldThroughAShapeReferenceOnlyInTheUsualForm) {
  struct Case {
    int given;
    int lessonEdge, lessonVertex;
  } cases[] = {{0, 0, 0}, {1, 1, 1}, {9, 9, 9}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.given);
    edge e("edge", vertex("a", 0, 0, 0), vertex("b", 1, 0, 0));
    vertex v("v", 0, 0, 0);
    // [shapes-set-faces-compared]
    shape &lessonEdge = e;        // a lesson edge, seen as a shape
    lessonEdge.setFaces(c.given); // shape::setFaces runs: the rule is skipped
    // [shapes-set-faces-compared]
    EXPECT_EQ(e.getFaces(), c.lessonEdge);
    shape &lessonVertex = v;
    lessonVertex.setFaces(c.given);
    EXPECT_EQ(v.getFaces(), c.lessonVertex);
  }
  // [shapes-no-face-setter]
  // The usual shapes fix their counts when they are built: there is no
  // setter to call, through a shape& or otherwise.
  static_assert(compiles<setFacesCall, shape>::value);
  static_assert(!compiles<setFacesCall, us::shape>::value);
  static_assert(!compiles<setFacesCall, us::edge>::value);
  // [shapes-no-face-setter]
  us::edge ue("edge", us::vertex("a", 0, 0, 0), us::vertex("b", 1, 0, 0));
  us::vertex uv("v", 0, 0, 0);
  const us::shape &usualEdge = ue;
  const us::shape &usualVertex = uv;
  EXPECT_EQ(usualEdge.getFaces(), 1);
  EXPECT_EQ(usualVertex.getFaces(), 2);
}

TEST(UsualShapesTest, FaceRulesHoldWhenCalledOnTheLessonsObjects) {
  edge e("edge", vertex("a", 0, 0, 0), vertex("b", 1, 0, 0));
  vertex v("v", 0, 0, 0);
  e.setFaces(9);
  v.setFaces(1);
  EXPECT_EQ(e.getFaces(), 1);
  EXPECT_EQ(v.getFaces(), 2);
}

TEST(UsualShapesTest, AssigningThroughAShapeSlicesOnlyInTheLessonsForm) {
  vertex v1("v1", 0, 0, 0);
  vertex v2("v2", 7, 8, 9);
  // [shapes-slicing]
  shape &s = v1; // v1, seen as a shape
  s = v2;        // shape's assignment: copies the name and counts alone
  // [shapes-slicing]
  EXPECT_EQ(v1.getName(), "v2");
  EXPECT_EQ(v1.getX(), 0);
  EXPECT_EQ(v1.getY(), 0);
  EXPECT_EQ(v1.getZ(), 0);

  // [shapes-no-slicing-traits]
  static_assert(std::is_copy_assignable_v<shape>); // the lesson slices
  static_assert(!std::is_copy_assignable_v<us::shape>);
  static_assert(!std::is_move_assignable_v<us::shape>);
  // A concrete usual shape is still copied, assigned and moved whole.
  static_assert(std::is_copy_assignable_v<us::vertex>);
  static_assert(std::is_nothrow_move_constructible_v<us::vertex>);
  // [shapes-no-slicing-traits]
  us::vertex u1("u1", 0, 0, 0);
  us::vertex u2("u2", 7, 8, 9);
  u1 = u2;
  EXPECT_EQ(u1.getName(), "u2");
  EXPECT_EQ(u1.getX(), 7);
  us::vertex moved = std::move(u2);
  EXPECT_EQ(moved.getZ(), 9);
}

// [hiding-by-name]
// A function hides every base function of its name, whatever their
// parameters, virtual or not: hides::set(int) overrides base::set(int) and
// hides base::set(double) as well. A using-declaration brings the base's
// overloads back into the derived class.
struct base {
  virtual ~base() = default;
  virtual std::string set(int) { return "base::set(int)"; }
  std::string set(double) { return "base::set(double)"; }
};
struct hides : base {
  std::string set(int) override { return "hides::set(int)"; }
};
struct unhides : base {
  using base::set;
  std::string set(int) override { return "unhides::set(int)"; }
};
// [hiding-by-name]

TEST(UsualShapesTest, AFunctionHidesTheBaseOverloadsOfItsNameUnlessUsed) {
  double half = 2.5;
  hides h;
  unhides u;
  base &seen = h;
  EXPECT_EQ(h.set(half), "hides::set(int)"); // 2.5 converted to 2
  EXPECT_EQ(seen.set(half), "base::set(double)");
  EXPECT_EQ(seen.set(2), "hides::set(int)");
  EXPECT_EQ(u.set(half), "base::set(double)");
  EXPECT_EQ(u.set(2), "unhides::set(int)");
}

// Only the usual form can be deleted through a shape pointer.
// [shapes-destructor-traits]
static_assert(!std::has_virtual_destructor_v<shape>);
static_assert(std::has_virtual_destructor_v<us::shape>);
// [shapes-destructor-traits]
static_assert(std::has_virtual_destructor_v<us::triangle>);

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
  std::unique_ptr<us::shape> clone() const override {
    return std::make_unique<noted>(*this);
  }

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

  std::vector<std::unique_ptr<us::shape>> shapes = usualReportShapes();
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

TEST(UsualShapesTest, ACopyThroughAShapeKeepsItsClassOnlyInTheUsualForm) {
  // The lesson cannot copy a shape it sees through a shape &: shape is
  // abstract, so `shape copy = seen;` does not compile, and nothing clones.
  static_assert(!std::is_copy_constructible_v<shape>);
  static_assert(!compiles<cloneCall, shape>::value);

  for (const std::unique_ptr<us::shape> &original : usualReportShapes()) {
    SCOPED_TRACE(original->getName());
    // [shapes-clone]
    const us::shape &seen = *original;
    std::unique_ptr<us::shape> copy = seen.clone(); // of seen's own class
    // [shapes-clone]
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), &seen); // a new object
    const us::shape &made = *copy;
    EXPECT_EQ(typeid(made), typeid(seen));
    EXPECT_EQ(copy->getName(), seen.getName());
    EXPECT_EQ(copy->draw(), seen.draw());
    EXPECT_EQ(copy->perimeter(), seen.perimeter());
    EXPECT_EQ(copy->area(), seen.area());
    EXPECT_EQ(copy->getEdges(), seen.getEdges());
    EXPECT_EQ(copy->getFaces(), seen.getFaces());
    EXPECT_EQ(copy->getVertices(), seen.getVertices());
  }
  // The copy is whole: a vertex keeps its coordinates, which shape lacks.
  const us::vertex point("point", 7, 8, 9);
  const us::shape &seenPoint = point;
  std::unique_ptr<us::shape> copied = seenPoint.clone();
  const auto *copiedPoint = dynamic_cast<const us::vertex *>(copied.get());
  ASSERT_NE(copiedPoint, nullptr);
  EXPECT_EQ(copiedPoint->getX(), 7);
  EXPECT_EQ(copiedPoint->getZ(), 9);
}

} // namespace

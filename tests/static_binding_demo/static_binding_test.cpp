#include "rectangle.h"
#include "shape2d.h"
#include "triangle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StaticBindingTest, TheObjectsOwnClassAnswersOnTheObject) {
  shape2d shape;
  triangle tri;
  rectangle rect;
  EXPECT_EQ(shape.whatAmI(), "Shape 2D");
  EXPECT_EQ(tri.whatAmI(), "Triangle");
  EXPECT_EQ(rect.whatAmI(), "Rectangle");
}

TEST(StaticBindingTest, TheDeclaredTypeDecidesThroughPointersAndReferences) {
  triangle tri;
  rectangle rect;

  shape2d *basePointer = &tri;
  shape2d &baseReference = rect;
  EXPECT_EQ(basePointer->whatAmI(), "Shape 2D");
  EXPECT_EQ(baseReference.whatAmI(), "Shape 2D");

  triangle *triPointer = &tri;
  rectangle &rectReference = rect;
  EXPECT_EQ(triPointer->whatAmI(), "Triangle");
  EXPECT_EQ(rectReference.whatAmI(), "Rectangle");
}

// auto && binds to whatever whatAmI returns: a reference to a string kept by
// the class would carry the change below into the next call.
TEST(StaticBindingTest, EachCallReturnsAnIndependentString) {
  triangle tri;
  auto &&first = tri.whatAmI();
  first += " changed";
  EXPECT_EQ(tri.whatAmI(), "Triangle");
  EXPECT_EQ(first, "Triangle changed");
}

} // namespace

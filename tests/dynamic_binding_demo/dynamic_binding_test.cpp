/*
 * Contrasts a function bound at compile time with a virtual one on a small class family. whatAmI
 * is chosen by the type of the expression, myName by the object behind it. The tests call both on
 * the objects, through base pointers and references, and through derived ones, so the two differ
 * only in the base case.
 */
#include "rectangle.h"
#include "shape2d.h"
#include "triangle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DynamicBindingTest, OnTheObjectBothFunctionsGiveItsOwnName) {
  // Here the declared type and the object's type are the same, so both ways of binding agree.
  shape2d shape;
  triangle tri;
  rectangle rect;
  struct Case {
    std::string whatAmI, myName, name;
  } cases[] = {{shape.whatAmI(), shape.myName(), "Shape 2D"},
               {tri.whatAmI(), tri.myName(), "Triangle"},
               {rect.whatAmI(), rect.myName(), "Rectangle"}};
  for (const Case &c : cases) {
    EXPECT_EQ(c.whatAmI, c.name);
    EXPECT_EQ(c.myName, c.name);
  }
}

TEST(DynamicBindingTest, ThroughTheBaseOnlyTheVirtualFunctionDispatches) {
  shape2d shape;
  triangle tri;
  rectangle rect;
  struct Case {
    shape2d *pointer;
    const char *createdAs;
  } cases[] = {{&shape, "Shape 2D"}, {&tri, "Triangle"}, {&rect, "Rectangle"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.createdAs);
    shape2d &reference = *c.pointer;
    // For the rectangle, whatAmI still gives "Shape 2D" because the pointer's type decides, while
    // myName gives "Rectangle".
    EXPECT_EQ(c.pointer->whatAmI(), "Shape 2D");
    EXPECT_EQ(reference.whatAmI(), "Shape 2D");
    EXPECT_EQ(c.pointer->myName(), c.createdAs);
    EXPECT_EQ(reference.myName(), c.createdAs);
  }
}

TEST(DynamicBindingTest, ThroughTheirOwnTypeDerivedClassesGiveTheirName) {
  triangle tri;
  rectangle rect;
  triangle &triReference = tri;
  rectangle *rectPointer = &rect;
  EXPECT_EQ(triReference.whatAmI(), "Triangle");
  EXPECT_EQ(triReference.myName(), "Triangle");
  EXPECT_EQ(rectPointer->whatAmI(), "Rectangle");
  EXPECT_EQ(rectPointer->myName(), "Rectangle");
}

// auto && binds to whatever a call returns: a reference to a string kept by
// the class would carry the change below into the next call.
TEST(DynamicBindingTest, EachCallReturnsAnIndependentString) {
  rectangle rect;
  shape2d &base = rect;
  auto &&name = base.myName();
  auto &&what = base.whatAmI();
  name.clear();
  what.clear();
  EXPECT_EQ(base.myName(), "Rectangle");
  EXPECT_EQ(base.whatAmI(), "Shape 2D");
}

} // namespace

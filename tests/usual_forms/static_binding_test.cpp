#include "usual_forms/binding.h"

#include "rectangle.h"
#include "shape2d.h"
#include "triangle.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

// The classes of static_binding_demo (::shape2d and below) beside the usual
// form (usual::binding): whatAmI hidden against whatAmI overridden.
namespace {

namespace ub = usual::binding;

TEST(UsualStaticBindingTest, OnTheObjectsBothAnswerWithTheirOwnClass) {
  triangle tri;
  rectangle rect;
  ub::triangle utri;
  ub::rectangle urect;
  EXPECT_EQ(tri.whatAmI(), utri.whatAmI());
  EXPECT_EQ(rect.whatAmI(), urect.whatAmI());
}

TEST(UsualStaticBindingTest, ThroughTheBaseOnlyTheUsualFormKnowsTheClass) {
  triangle tri;
  rectangle rect;
  ub::triangle utri;
  ub::rectangle urect;
  // [static-binding-compared]
  shape2d &lessonTri = tri;     // whatAmI hidden: the reference's type decides
  ub::shape2d &usualTri = utri; // whatAmI overridden: the object decides
  EXPECT_EQ(lessonTri.whatAmI(), "Shape 2D");
  EXPECT_EQ(usualTri.whatAmI(), "Triangle");
  // [static-binding-compared]
  shape2d *lessonRect = &rect;
  ub::shape2d *usualRect = &urect;
  EXPECT_EQ(lessonRect->whatAmI(), "Shape 2D");
  EXPECT_EQ(usualRect->whatAmI(), "Rectangle");
}

// Only the usual form is polymorphic, and only it can be deleted through a
// base pointer.
static_assert(!std::is_polymorphic_v<shape2d>);
static_assert(std::is_polymorphic_v<ub::shape2d>);
static_assert(!std::has_virtual_destructor_v<shape2d>);
static_assert(std::has_virtual_destructor_v<ub::shape2d>);

// The lesson's shape2d is copied out of a triangle, its shape2d part alone;
// the usual one only as part of a whole triangle or rectangle.
static_assert(std::is_convertible_v<triangle, shape2d>);
static_assert(!std::is_convertible_v<ub::triangle, ub::shape2d>);
static_assert(!std::is_copy_assignable_v<ub::shape2d>);
static_assert(std::is_copy_constructible_v<ub::triangle>);
static_assert(std::is_copy_assignable_v<ub::rectangle>);

} // namespace

#include "usual_forms/binding.h"

#include "rectangle.h"
#include "shape2d.h"
#include "triangle.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

// The classes of dynamic_binding_demo (::shape2d and below) beside the usual
// form (usual::binding). Deleting a lesson object through a shape2d pointer is
// undefined behaviour, so no test here does it; the traits show the cause.
namespace {

namespace ub = usual::binding;

TEST(UsualDynamicBindingTest, ThroughThePointersOnlyMyNameAndTheUsualAgree) {
  shape2d shape;
  triangle tri;
  rectangle rect;
  shape2d *lesson[3] = {&shape, &tri, &rect};
  std::vector<std::string> lessonWhatAmI;
  std::vector<std::string> lessonMyName;
  for (int i = 0; i <= 2; i++) {
    lessonWhatAmI.push_back(lesson[i]->whatAmI());
    lessonMyName.push_back(lesson[i]->myName());
  }

  // [dynamic-binding-array]
  const ub::shape2d usualShape;
  const ub::triangle usualTri;
  const ub::rectangle usualRect;
  // Sized by its initialiser: no count to disagree with the addresses.
  const ub::shape2d *const shapes[] = {&usualShape, &usualTri, &usualRect};
  std::vector<std::string> names;
  for (const ub::shape2d *s : shapes) // no index, no bound to get wrong
    names.push_back(s->whatAmI());
  // [dynamic-binding-array]

  const std::vector<std::string> created = {"Shape 2D", "Triangle",
                                            "Rectangle"};
  EXPECT_EQ(lessonWhatAmI, std::vector<std::string>(3, "Shape 2D"));
  EXPECT_EQ(lessonMyName, created);
  EXPECT_EQ(names, created);
}

TEST(UsualDynamicBindingTest,
     BothArePolymorphicOnlyTheUsualHasAVirtualDestructor) {
  // [dynamic-binding-destructor-traits]
  static_assert(std::is_polymorphic_v<shape2d>);          // myName is virtual
  static_assert(!std::has_virtual_destructor_v<shape2d>); // the destructor not
  static_assert(std::has_virtual_destructor_v<ub::shape2d>);
  // [dynamic-binding-destructor-traits]
}

} // namespace

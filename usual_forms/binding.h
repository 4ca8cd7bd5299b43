#ifndef USUAL_FORMS_BINDING_H
#define USUAL_FORMS_BINDING_H

#include <string>

namespace usual {
namespace binding {

// The shape2d family of static_binding_demo and dynamic_binding_demo written
// the usual way: one naming function, virtual in the base and marked override
// in each derived class, so every call, through the object or through a
// shape2d pointer or reference, answers with the class the object was created
// as. The destructor is virtual, so an object can be deleted through a
// shape2d pointer; whatAmI is const, so a const shape can be asked; and, as
// the C++ Core Guidelines' C.67 asks of a polymorphic class, shape2d's copy
// is protected, so a shape2d is never copied out of a triangle, keeping the
// shape2d part alone (slicing), while a triangle or a rectangle is copied
// whole.
//
// "// [binding-classes]" marks the region that the lesson's README quotes; the
// README check keeps the quote equal to these lines.
// [binding-classes]
// Answers "Shape 2D"; each derived class overrides whatAmI with its own name.
class shape2d {
public:
  shape2d() = default;
  virtual ~shape2d() = default;
  virtual std::string whatAmI() const { return "Shape 2D"; }

protected:
  // Only a derived class copies its shape2d part: shape2d s = triangle();
  // would keep that part alone, and answer "Shape 2D".
  shape2d(const shape2d &) = default;
  shape2d &operator=(const shape2d &) = default;
};

// Answers "Triangle" however it is reached.
class triangle : public shape2d {
public:
  std::string whatAmI() const override { return "Triangle"; }
};

// Answers "Rectangle" however it is reached.
class rectangle : public shape2d {
public:
  std::string whatAmI() const override { return "Rectangle"; }
};
// [binding-classes]

} // namespace binding
} // namespace usual

#endif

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
// shape2d pointer, and whatAmI is const, so a const shape can be asked.
//
// "// [binding-classes]" marks the region that the lesson's README quotes; the
// README check keeps the quote equal to these lines.
// [binding-classes]
// Answers "Shape 2D"; each derived class overrides whatAmI with its own name.
class shape2d {
public:
  virtual ~shape2d() = default;
  virtual std::string whatAmI() const { return "Shape 2D"; }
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

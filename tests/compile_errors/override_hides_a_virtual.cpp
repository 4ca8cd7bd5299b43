// polymorphism/README.md, "Warnings that catch these traps": a derived
// function that differs from the base's virtual one by const hides it, and
// override turns that silent hiding into an error. This file must not
// compile; its test checks the compiler's message.

#include <string>

class shape2d {
public:
  virtual ~shape2d() = default;
  virtual std::string whatAmI() const { return "Shape 2D"; }
};

class triangle : public shape2d {
public:
  std::string whatAmI() override { return "Triangle"; }
};

#ifndef USUAL_FORMS_CAR_H
#define USUAL_FORMS_CAR_H

#include <string>
#include <utility>

namespace usual {

// The car of car_demo written the usual way, with the lesson's rules on the
// price: it is never negative, += ignores an amount that is not positive and
// -= an amount that is not below the price.
//
// What differs from the lesson: members that only read are const, so a const
// car can be read and compared; += and -= return the car, as the built-in
// operators do; + is a non-member that returns a new car by value, built on
// +=, so a + x and a += x always agree and every sum is a car of its own;
// adding to the model is the named member extendModel, not += with text; and
// there is no >: "costs less" is the named function cheaper, which std::sort
// can take, since an operator that looks at the price alone would disagree
// with ==, which looks at all three fields. A sum or comparison whose result
// is dropped is [[nodiscard]]: a + 1000; alone changes nothing, and the
// compiler says so.
//
// Lines such as "// [car-plus]" mark the regions that the lesson's README
// quotes; the README check keeps the quotes equal to these lines.
// [car-class]
class car {
public:
  car(std::string make, std::string model, double price)
      : make(std::move(make)), model(std::move(model)) {
    setPrice(price);
  }

  std::string getMake() const { return make; }
  std::string getModel() const { return model; }
  double getPrice() const { return price; }
  void setPrice(double price) { this->price = price > 0 ? price : 0.0; }

  car &operator+=(double amount) {
    if (amount > 0)
      price += amount;
    return *this;
  }
  car &operator-=(double amount) {
    if (amount < price)
      price -= amount;
    return *this;
  }
  // [car-extend-model]
  // What the lesson writes as mycar += "SRi".
  void extendModel(const std::string &more) { model += more; }
  // [car-extend-model]

private:
  std::string make;
  std::string model;
  double price = 0;
};
// [car-class]

// [car-plus]
// A new car: the left operand is copied into sum, changed there, returned.
[[nodiscard]] inline car operator+(car sum, double amount) {
  sum += amount;
  return sum;
}
// [car-plus]

// [car-compare]
inline bool operator==(const car &a, const car &b) {
  return a.getMake() == b.getMake() && a.getModel() == b.getModel() &&
         a.getPrice() == b.getPrice();
}
inline bool operator!=(const car &a, const car &b) { return !(a == b); }
// [car-compare]

// [car-cheaper]
// What the lesson writes as b > a, under a name that says that it is
// about the price alone; std::sort(cars.begin(), cars.end(), cheaper) works.
[[nodiscard]] inline bool cheaper(const car &a, const car &b) {
  return a.getPrice() < b.getPrice();
}
// [car-cheaper]

} // namespace usual

#endif

#ifndef USUAL_FORMS_PHONE_H
#define USUAL_FORMS_PHONE_H

#include <istream>
#include <ostream>
#include <string>
#include <utility>

namespace usual {

// The phone of phone_demo written the usual way. The price is never negative,
// and a price that is not above 0, -0 included, is stored as 0.
//
// What differs from the lesson: there is no print member, since operator<<
// writes to any stream, standard output included; members that only read are
// const and operator<< takes a const phone, so a temporary or const phone can
// be written; the stream operators are hidden friends, found only for a
// phone operand; operator<< leaves the end of the line to the caller; and
// operator>> reads without writing a prompt and changes the phone only when
// all three values were read.
//
// Lines such as "// [phone-streams]" mark the regions that the lesson's README
// quotes; the README check keeps the quotes equal to these lines.
class phone {
public:
  phone(std::string make, std::string model, double price)
      : make(std::move(make)), model(std::move(model)) {
    setPrice(price);
  }

  std::string getMake() const { return make; }
  std::string getModel() const { return model; }
  double getPrice() const { return price; }
  // [phone-price]
  // "Keep it only if it is above 0" turns -0 and NaN into 0 too.
  void setPrice(double price) { this->price = price > 0 ? price : 0.0; }
  // [phone-price]

  // [phone-streams]
  // Hidden friends: defined in the class, they are found only by
  // argument-dependent lookup, for an operand that is a phone, and take part
  // in no other overload resolution. They read through the getters.
  friend std::ostream &operator<<(std::ostream &out, const phone &p) {
    return out << "PHONE: " << p.getMake() << ", " << p.getModel() << " ("
               << p.getPrice() << ")";
  }

  // Reads "make model price" and writes nothing: the caller prompts. On a
  // failed read the phone keeps its values and the stream says what happened.
  friend std::istream &operator>>(std::istream &in, phone &p) {
    std::string make;
    std::string model;
    double price = 0;
    if (in >> make >> model >> price)
      p = phone(std::move(make), std::move(model), price);
    return in;
  }
  // [phone-streams]

private:
  std::string make;
  std::string model;
  double price = 0;
};

} // namespace usual

#endif

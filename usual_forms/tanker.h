#ifndef USUAL_FORMS_TANKER_H
#define USUAL_FORMS_TANKER_H

#include <cmath>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

namespace usual {

// The tanker of tanker_demo written the usual way. The setters keep the
// lesson's rule (a name is never empty, weight and volume are at least 0) and
// ++ still adds 1000, but the step has a name, so the header says so.
//
// What differs from the lesson: the default tanker has a constructor of its
// own, not explicit, so tanker t = {}; and return {}; work, while a tanker is
// never made from a name by an implicit conversion; members that only read
// are const; postfix ++ and -- return a copy of the tanker as it was, by
// value, so every result is a tanker of its own; += and -= that cannot be
// done (a negative or non-finite amount, or more than the tanker holds) throw
// and leave the tanker as it was, where the lesson's -= writes a message and
// carries on and its += stores anything, NaN and a negative weight included,
// so here weight and volume are always numbers of at least 0; the comparisons
// are one ordering, by weight and then by volume, so exactly one of a < b,
// a == b and a > b holds and std::sort may use it (the lesson's "lighter and
// smaller" is the named function lighterAndSmaller); the stream operators are
// hidden friends, found only for a tanker operand; operator<< leaves the end
// of the line to the caller; and operator>> reads without writing a prompt
// and changes the tanker only when all three values were read.
//
// Lines such as "// [tanker-postfix]" mark the regions that the lesson's
// README quotes; the README check keeps the quotes equal to these lines.
class tanker {
public:
  // What one ++ adds to the weight and to the volume.
  static constexpr double step = 1000;

  // [tanker-constructors]
  // Two constructors, not one with every argument defaulted: explicit on that
  // one would make the default tanker explicit too, and tanker t = {}; would
  // not compile.
  tanker() : tanker("unnamed") {}
  explicit tanker(std::string name, double weight = 1000000,
                  double volume = 500000) {
    setName(std::move(name));
    setWeight(weight);
    setVolume(volume);
  }
  // [tanker-constructors]

  void setName(std::string name) {
    this->name = name.empty() ? "unnamed" : std::move(name);
  }
  void setWeight(double weight) { this->weight = weight > 0 ? weight : 0.0; }
  void setVolume(double volume) { this->volume = volume > 0 ? volume : 0.0; }
  std::string getName() const { return name; }
  double getWeight() const { return weight; }
  double getVolume() const { return volume; }

  // Refused, before anything changes, when the amount is negative or not a
  // finite number: NaN would make every comparison false.
  tanker &operator+=(double amount) {
    if (!std::isfinite(amount) || amount < 0)
      throw std::invalid_argument(
          "cannot load a negative or non-finite amount");
    weight += amount;
    volume += amount;
    return *this;
  }

  // [tanker-minus]
  // Refused, before anything changes, when the amount is negative (-= -500
  // would load 500, which += refuses), when it is not a finite number (NaN >
  // weight is false, so the check below would let it through) or when it
  // would leave a negative weight or volume.
  tanker &operator-=(double amount) {
    if (!std::isfinite(amount) || amount < 0)
      throw std::invalid_argument(
          "cannot unload a negative or non-finite amount");
    if (amount > weight || amount > volume)
      throw std::invalid_argument("cannot unload more than the tanker holds");
    weight -= amount;
    volume -= amount;
    return *this;
  }
  // [tanker-minus]

  // [tanker-postfix]
  tanker &operator++() { return *this += step; }
  // The tanker before the step, as a copy: a new object on every call.
  tanker operator++(int) {
    tanker before = *this;
    ++*this;
    return before;
  }
  // [tanker-postfix]
  tanker &operator--() { return *this -= step; }
  tanker operator--(int) {
    tanker before = *this;
    --*this;
    return before;
  }

  // [tanker-streams]
  // Hidden friends: defined in the class, they are found only by
  // argument-dependent lookup, for an operand that is a tanker, and take part
  // in no other overload resolution. They need no private member.
  //
  // Writes "name, weight, volume"; the caller ends the line.
  friend std::ostream &operator<<(std::ostream &out, const tanker &t) {
    return out << t.getName() << ", " << t.getWeight() << ", " << t.getVolume();
  }

  // Reads "name weight volume" and writes nothing: the caller prompts. On a
  // failed read the tanker keeps its values and the stream says what
  // happened.
  friend std::istream &operator>>(std::istream &in, tanker &t) {
    std::string name;
    double weight = 0;
    double volume = 0;
    if (in >> name >> weight >> volume)
      t = tanker(std::move(name), weight, volume);
    return in;
  }
  // [tanker-streams]

private:
  std::string name;
  double weight = 0;
  double volume = 0;
};

// [tanker-compare]
// One ordering, by weight and then by volume: since neither is ever NaN, of
// a < b, a == b and a > b exactly one holds. >, <= and >= follow from < alone
// (b < a, !(b < a) and !(a < b)), != from ==.
inline bool operator<(const tanker &a, const tanker &b) {
  return std::make_tuple(a.getWeight(), a.getVolume()) <
         std::make_tuple(b.getWeight(), b.getVolume());
}
// [tanker-compare]
inline bool operator>(const tanker &a, const tanker &b) { return b < a; }
inline bool operator<=(const tanker &a, const tanker &b) { return !(b < a); }
inline bool operator>=(const tanker &a, const tanker &b) { return !(a < b); }
inline bool operator==(const tanker &a, const tanker &b) {
  return a.getWeight() == b.getWeight() && a.getVolume() == b.getVolume();
}
inline bool operator!=(const tanker &a, const tanker &b) { return !(a == b); }

// The lesson's question, which is no ordering, under a name that says it.
[[nodiscard]] inline bool lighterAndSmaller(const tanker &a, const tanker &b) {
  return a.getWeight() < b.getWeight() && a.getVolume() < b.getVolume();
}

} // namespace usual

#endif

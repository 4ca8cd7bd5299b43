#include "usual_forms/car.h"
#include "usual_forms/tanker.h"

#include "car.h"

#include <gtest/gtest.h>

#include <compare>
#include <string>
#include <utility>

#if __cplusplus < 202002L
#error "compiled only in C++20 or later builds (CMAKE_CXX_STANDARD 20)"
#endif

// What C++20 changes in the usual forms of car_demo and tanker_demo: a == b is
// also tried as b == a (a reversed candidate) and a != b as !(a == b), and
// one operator<=> gives <, >, <= and >=. The C++20 forms below are set beside
// the C++17 ones of usual_forms/, which must agree with them.
namespace {

namespace cxx20 {

// [cxx20-car-equality]
// One defaulted == compares make, model and price, in that order; C++20
// writes != from it, and tries it either way round, so a member serves a
// temporary or a const car on either side.
class car {
public:
  car(std::string make, std::string model, double price)
      : make(std::move(make)), model(std::move(model)), price(price) {}
  bool operator==(const car &) const = default;

private:
  std::string make;
  std::string model;
  double price;
};
// [cxx20-car-equality]

// [cxx20-tanker-ordering]
// One <=> gives <, >, <= and >=: by weight, then by volume. A <=> written out
// declares no ==, so == (and with it !=) is written too.
class tanker {
public:
  tanker(double weight, double volume) : weight(weight), volume(volume) {}
  std::partial_ordering operator<=>(const tanker &other) const {
    if (auto byWeight = weight <=> other.weight; byWeight != 0)
      return byWeight;
    return volume <=> other.volume;
  }
  bool operator==(const tanker &other) const {
    return weight == other.weight && volume == other.volume;
  }

private:
  double weight;
  double volume;
};
// [cxx20-tanker-ordering]

} // namespace cxx20

TEST(Cxx20Test, TheLessonsEqualityTakesATemporaryOnTheRightByTheReversedCall) {
  // C++17 finds only mycar.operator==(car(...)), whose car& the temporary
  // cannot bind to; C++20 also tries car(...).operator==(mycar).
  car mycar("VW", "Polo SRi", 5800);
  EXPECT_TRUE(mycar == car("VW", "Polo SRi", 5800));
  EXPECT_FALSE(mycar == car("VW", "Polo", 5800));
}

TEST(Cxx20Test, ADefaultedEqualityAgreesWithTheUsualCars) {
  struct Car {
    const char *make, *model;
    double price;
  } cars[] = {{"VW", "Polo", 5800},
              {"vw", "Polo", 5800},
              {"VW", "Polo SRi", 5800},
              {"VW", "Polo", 5800.5}};
  for (const Car &a : cars) {
    for (const Car &b : cars) {
      SCOPED_TRACE(testing::Message()
                   << a.make << " " << a.model << " " << a.price << " vs "
                   << b.make << " " << b.model << " " << b.price);
      const cxx20::car ca(a.make, a.model, a.price);
      const usual::car ua(a.make, a.model, a.price);
      const usual::car ub(b.make, b.model, b.price);
      EXPECT_EQ(ca == cxx20::car(b.make, b.model, b.price), ua == ub);
      EXPECT_EQ(cxx20::car(b.make, b.model, b.price) == ca, ub == ua);
      EXPECT_EQ(ca != cxx20::car(b.make, b.model, b.price), ua != ub);
    }
  }
}

TEST(Cxx20Test, OneThreeWayComparisonGivesTheUsualTankersFourComparisons) {
  struct Pair {
    double weight, volume;
  } pairs[] = {{1, 1}, {5, 0}, {2, 2}, {5, 5}, {1, 1}, {0, 7}};
  for (const Pair &p : pairs) {
    for (const Pair &q : pairs) {
      SCOPED_TRACE(testing::Message() << p.weight << "," << p.volume << " vs "
                                      << q.weight << "," << q.volume);
      const cxx20::tanker a(p.weight, p.volume);
      const cxx20::tanker b(q.weight, q.volume);
      const usual::tanker ua("a", p.weight, p.volume);
      const usual::tanker ub("b", q.weight, q.volume);
      EXPECT_EQ(a < b, ua < ub);
      EXPECT_EQ(a > b, ua > ub);
      EXPECT_EQ(a <= b, ua <= ub);
      EXPECT_EQ(a >= b, ua >= ub);
      EXPECT_EQ(a == b, ua == ub);
      EXPECT_EQ(a != b, ua != ub);
    }
  }
}

} // namespace

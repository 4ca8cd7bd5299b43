#include "usual_forms/car.h"

#include "car.h"
#include "detect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The lesson's car (::car) beside the usual form (usual::car): the same
// expressions, and where the lesson's form misleads, opposite results.
namespace {

template <class L, class R>
using equality = decltype(std::declval<L>() == std::declval<R>());
template <class L, class R>
using greater = decltype(std::declval<L>() > std::declval<R>());
template <class C> using priceOf = decltype(std::declval<C>().getPrice());

TEST(UsualCarTest, SumsCompareEqualOnlyInTheLessonsForm) {
  car a("VW", "Polo", 5600);
  car b("Toyota", "Vitz", 7000);
  usual::car ua("VW", "Polo", 5600);
  usual::car ub("Toyota", "Vitz", 7000);
  // [car-sums-compared]
  // The lesson: both sums are the one shared car, compared with itself.
  EXPECT_TRUE((a + 1) == (b + 2));
  // The usual form: two new cars, which differ.
  EXPECT_FALSE((ua + 1) == (ub + 2));
  // [car-sums-compared]
}

TEST(UsualCarTest, AKeptSumIsOverwrittenOnlyInTheLessonsForm) {
  car a("VW", "Polo", 5600);
  car b("Toyota", "Vitz", 7000);
  car &kept = a + 1000;
  b + 1;
  EXPECT_EQ(kept.getMake(), "Toyota");
  EXPECT_EQ(kept.getPrice(), 7001);
  EXPECT_EQ(&kept, &(a + 0));

  usual::car ua("VW", "Polo", 5600);
  usual::car ub("Toyota", "Vitz", 7000);
  usual::car sum = ua + 1000;
  usual::car next = ub + 1;
  EXPECT_EQ(sum.getMake(), "VW");
  EXPECT_EQ(sum.getPrice(), 6600);
  EXPECT_EQ(next.getPrice(), 7001);
}

TEST(UsualCarTest, PlusAndPlusEqualsAgreeOnlyInTheUsualForm) {
  struct Case {
    double amount;
    double lessonSum, lessonAdded, usualSum, usualAdded;
  } cases[] = {
      {500, 6100, 6100, 6100, 6100},
      {-100, 5500, 5600, 5600, 5600},
      {-10000, 0, 5600, 5600, 5600},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.amount);
    car a("VW", "Polo", 5600);
    EXPECT_EQ((a + c.amount).getPrice(), c.lessonSum);
    a += c.amount;
    EXPECT_EQ(a.getPrice(), c.lessonAdded);

    usual::car ua("VW", "Polo", 5600);
    EXPECT_EQ((ua + c.amount).getPrice(), c.usualSum);
    ua += c.amount;
    EXPECT_EQ(ua.getPrice(), c.usualAdded);
  }
}

TEST(UsualCarTest, SumsLeaveTheLeftOperandUnchangedInBoth) {
  car a("VW", "Polo SRi", 5800);
  car sum = a + 1000;
  EXPECT_EQ(a.getPrice(), 5800);
  EXPECT_EQ(sum.getPrice(), 6800);

  usual::car ua("VW", "Polo SRi", 5800);
  usual::car usum = ua + 1000;
  EXPECT_EQ(ua.getPrice(), 5800);
  EXPECT_EQ(usum.getPrice(), 6800);
  EXPECT_EQ(usum.getModel(), "Polo SRi");
  EXPECT_EQ((ua + 500 + 1000).getPrice(), 7300);
}

TEST(UsualCarTest, OnlyTheUsualFormReadsAndComparesConstCarsAndTemporaries) {
  // [car-const-traits]
  // The lesson's car: no member is const, and == takes a car&.
  static_assert(!compiles<priceOf, const car &>::value);
  static_assert(!compiles<equality, car &, const car &>::value);
#if __cplusplus >= 202002L
  // C++20 also tries the operands the other way round, the temporary's
  // operator== given mycar, so mycar == car(...) compiles there.
  static_assert(compiles<equality, car &, car>::value);
#else
  // mycar == car(...): the temporary cannot bind to the car& of ==.
  static_assert(!compiles<equality, car &, car>::value);
#endif
  // The usual car: a const car can be read, and compared with a temporary.
  static_assert(compiles<priceOf, const usual::car &>::value);
  static_assert(compiles<equality, const usual::car &, usual::car>::value);
  // [car-const-traits]
  static_assert(compiles<equality, car &, car &>::value);
  // > is never tried reversed: mycar > car(...) compiles in neither standard.
  static_assert(!compiles<greater, car &, car>::value);
  static_assert(compiles<greater, car, car &>::value);

  const usual::car offered("VW", "Polo", 5800);
  EXPECT_TRUE(offered == usual::car("VW", "Polo", 5800));
  EXPECT_TRUE(offered != usual::car("vw", "Polo", 5800));
  EXPECT_FALSE(offered == usual::car("VW", "Polo", 5800.5));
}

TEST(UsualCarTest, CompoundAssignmentsReturnTheCarOnlyInTheUsualForm) {
  static_assert(std::is_void_v<decltype(std::declval<car &>() += 1.0)>);
  usual::car ua("VW", "Polo", 5600);
  usual::car &returned = (ua += 500) -= 300;
  EXPECT_EQ(&returned, &ua);
  EXPECT_EQ(ua.getPrice(), 5800);
  ua -= 5800;
  EXPECT_EQ(ua.getPrice(), 5800);
}

template <class C, class T>
using plusEquals = decltype(std::declval<C &>() += std::declval<T>());

TEST(UsualCarTest, TextIsAddedToTheModelByANamedMemberInTheUsualForm) {
  car mycar("VW", "Polo", 5600);
  mycar += "SRi";
  EXPECT_EQ(mycar.getModel(), "Polo SRi");

  usual::car ucar("VW", "Polo", 5600);
  // [car-extend-model-used]
  ucar.extendModel(
      " SRi"); // says what it does, and adds exactly what it is given
  // [car-extend-model-used]
  EXPECT_EQ(ucar.getModel(), "Polo SRi");
  static_assert(compiles<plusEquals, car, std::string>::value);
  static_assert(!compiles<plusEquals, usual::car, std::string>::value);
}

TEST(UsualCarTest, OrderingByPriceIsANamedFunctionInTheUsualForm) {
  // The lesson's > looks at the price alone, == at all three fields: two
  // different cars at one price are neither equal nor is either greater.
  car polo("VW", "Polo", 5800);
  car vitz("Toyota", "Vitz", 5800);
  EXPECT_FALSE(polo == vitz);
  EXPECT_FALSE(polo > vitz);
  EXPECT_FALSE(vitz > polo);

  std::vector<usual::car> cars = {usual::car("Toyota", "Vitz", 7000),
                                  usual::car("VW", "Polo", 5600),
                                  usual::car("Ford", "Fiesta", 6000)};
  std::sort(cars.begin(), cars.end(), usual::cheaper);
  EXPECT_EQ(cars[0].getModel(), "Polo");
  EXPECT_EQ(cars[1].getModel(), "Fiesta");
  EXPECT_EQ(cars[2].getModel(), "Vitz");
  EXPECT_FALSE(usual::cheaper(usual::car("VW", "Polo", 5800),
                              usual::car("Toyota", "Vitz", 5800)));
}

} // namespace

#include "usual_forms/car.h"

#include "car.h"
#include "detect.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

// The lesson's car (::car) beside the usual form (usual::car): the same
// expressions, and where the lesson's form misleads, opposite results.
namespace {

template <class L, class R>
using equality = decltype(std::declval<L>() == std::declval<R>());
template <class C> using priceOf = decltype(std::declval<C>().getPrice());

TEST(UsualCarTest, SumsCompareEqualOnlyInTheUsualForm) {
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
  ub + 1;
  EXPECT_EQ(sum.getMake(), "VW");
  EXPECT_EQ(sum.getPrice(), 6600);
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
  static_assert(!compiles<equality, car &, car>::value);
  // The usual car: a const car can be read, and compared with a temporary.
  static_assert(compiles<priceOf, const usual::car &>::value);
  static_assert(compiles<equality, const usual::car &, usual::car>::value);
  // [car-const-traits]
  static_assert(compiles<equality, car &, car &>::value);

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

} // namespace

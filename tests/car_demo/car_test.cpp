/*
 * Checks how car stores prices and text, compares, prints and adds, mostly through tables whose
 * rows each build a fresh car, so no case inherits another's state. The price limits are probed
 * at, below and above zero and with NaN. The sum tests rest on operator+ returning a reference to
 * one car shared by all sums: a result has to be copied or read before the next sum overwrites it.
 */
#include "car.h"
#include "cout_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Ordered comparisons with NaN are false, so a NaN row tells a rule written as "price >= 0" from
// one written as "not price < 0".
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

TEST(CarTest, ConstructorAndSetPriceClampNegativeAndNaNToZero) {
  struct Case {
    double given;
    double stored;
  } cases[] = {{5600, 5600}, {0.5, 0.5}, {0, 0},     {-5, 0},
               {-0.5, 0},    {NaN, 0},   {Inf, Inf}, {-Inf, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.given);
    car built("VW", "Polo", c.given);
    EXPECT_EQ(built.getPrice(), c.stored);

    // Starts from 100, so a setter that ignored -5 instead of storing 0 would be noticed.
    car set("VW", "Polo", 100);
    set.setPrice(c.given);
    EXPECT_EQ(set.getPrice(), c.stored);
  }
}

TEST(CarTest, ConstructorStoresMakeAndModel) {
  car c("Toyota", "Vitz", 7000);
  EXPECT_EQ(c.getMake(), "Toyota");
  EXPECT_EQ(c.getModel(), "Vitz");
}

// auto && binds to whatever a getter returns: a reference would let the
// changes below reach the car, a copy keeps them in a temporary.
TEST(CarTest, GettersReturnCopies) {
  car c("VW", "Polo", 5600);
  auto &&make = c.getMake();
  auto &&model = c.getModel();
  make += "x";
  model += "x";
  EXPECT_EQ(c.getMake(), "VW");
  EXPECT_EQ(c.getModel(), "Polo");
}

TEST(CarTest, PrintWritesOneLineInDefaultNumberFormat) {
  // Streams show six significant digits by default: 1000000 has seven and turns into 1e+06, while
  // 3.41421356 is rounded to 3.41421.
  struct Case {
    double price;
    const char *line;
  } cases[] = {{5600, "CAR: VW, Polo (5600)\n"},
               {0.5, "CAR: VW, Polo (0.5)\n"},
               {1000000, "CAR: VW, Polo (1e+06)\n"},
               {3.41421356, "CAR: VW, Polo (3.41421)\n"}};
  for (const Case &c : cases) {
    car printed("VW", "Polo", c.price);
    // The capture lives for one pass of the loop, so its text holds this car's line alone.
    CoutCapture out;
    printed.print();
    EXPECT_EQ(out.text(), c.line);
  }
}

TEST(CarTest, AddingAnAmountOnlyAcceptsPositiveAmounts) {
  // A refused amount leaves the price as it was: adding -100 to 5600 gives 5600, not 5500.
  struct Case {
    double amount;
    double after;
  } cases[] = {{500, 6100}, {0, 5600}, {-100, 5600}, {NaN, 5600}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.amount);
    car changed("VW", "Polo", 5600);
    changed += c.amount;
    EXPECT_EQ(changed.getPrice(), c.after);
  }
}

TEST(CarTest, AddingTextAppendsASpaceAndTheText) {
  // The space is added even next to empty text, so "Polo" plus "" ends in a blank.
  struct Case {
    const char *model;
    const char *text;
    const char *after;
  } cases[] = {
      {"Polo", "SRi", "Polo SRi"}, {"Polo", "", "Polo "}, {"", "SRi", " SRi"}};
  for (const Case &c : cases) {
    car changed("VW", c.model, 5600);
    changed += std::string(c.text);
    EXPECT_EQ(changed.getModel(), c.after);
    EXPECT_EQ(changed.getPrice(), 5600);
  }

  car twice("VW", "Polo", 5600);
  twice += std::string("A");
  twice += std::string("A");
  EXPECT_EQ(twice.getModel(), "Polo A A");
}

TEST(CarTest, SubtractingOnlyAcceptsAmountsBelowThePrice) {
  // The limit is strict: 6100 minus 6100 is refused, so subtraction cannot bring a price down to
  // 0. A negative amount passes the test and raises the price, 5800 to 5900.
  struct Case {
    double price;
    double amount;
    double after;
  } cases[] = {{6100, 300, 5800},  {6100, 6100, 6100}, {6100, 6100.01, 6100},
               {5800, -100, 5900}, {5800, NaN, 5800},  {0, 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.amount);
    car changed("VW", "Polo", c.price);
    changed -= c.amount;
    EXPECT_EQ(changed.getPrice(), c.after);
  }
}

TEST(CarTest, EqualityNeedsMakeModelAndPriceAllEqual) {
  struct Case {
    car left;
    car right;
    bool equal;
  } cases[] = {
      {{"VW", "Polo SRi", 5800}, {"VW", "Polo SRi", 5800}, true},
      {{"VW", "Polo", 5800}, {"VW", "Polo", 5800.5}, false},
      {{"VW", "Polo", 5800}, {"vw", "Polo", 5800}, false},
      {{"VW", "Polo", 5800}, {"VW", "Polo SRi", 5800}, false},
      {{"VW", "Polo", 5800}, {"Toyota", "Vitz", 7000}, false},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.right.getMake() + " " + c.right.getModel());
    EXPECT_EQ(c.left == c.right, c.equal);
    // Both orders are tried because equality has to be symmetric.
    EXPECT_EQ(c.right == c.left, c.equal);
  }
}

TEST(CarTest, GreaterComparesPricesOnly) {
  car cheap("VW", "Polo", 5800);
  car dear("Toyota", "Vitz", 7000);
  // Same price as cheap but another make and model: neither car is greater, although they are not
  // equal either.
  car sameAsCheap("Toyota", "Vitz", 5800);
  EXPECT_FALSE(cheap > dear);
  EXPECT_TRUE(dear > cheap);
  EXPECT_FALSE(cheap > sameAsCheap);
  EXPECT_FALSE(sameAsCheap > cheap);
}

TEST(CarTest, SumHasTheLeftCarsMakeAndModelAndLeavesItUnchanged) {
  car mycar("VW", "Polo SRi", 5800);
  // Declared as a car, not a reference, so this copy survives the sums further down.
  car sum = mycar + 1000;
  EXPECT_EQ(sum.getMake(), "VW");
  EXPECT_EQ(sum.getModel(), "Polo SRi");
  EXPECT_EQ(sum.getPrice(), 6800);
  EXPECT_EQ(mycar.getPrice(), 5800);
  EXPECT_EQ(mycar.getModel(), "Polo SRi");

  // Unlike +=, a sum takes any amount and clamps the result: 5800 - 10000 is -4200, stored as 0.
  EXPECT_EQ((mycar + -10000).getPrice(), 0);
  EXPECT_EQ((mycar + NaN).getPrice(), 0);
}

TEST(CarTest, EverySumIsTheSameSharedCar) {
  car first("VW", "Polo", 5800);
  car second("Toyota", "Vitz", 7000);

  car &held = first + 1;
  EXPECT_EQ(held.getMake(), "VW");
  // This sum overwrites the car that held refers to, which is why held reads as a Toyota below.
  car &later = second + 2;
  EXPECT_EQ(&held, &later);
  EXPECT_EQ(held.getMake(), "Toyota");
  EXPECT_EQ(held.getPrice(), 7002);

  // Both sides of the comparison are the shared car, whatever was summed.
  EXPECT_TRUE((first + 1) == (second + 2));
}

TEST(CarTest, ChainedSumReadsAndWritesTheSharedCar) {
  car mycar("VW", "Polo", 5800);
  // The inner sum leaves 6800 in the shared car, and the outer one has that same car as both
  // operand and result. It must read the price before writing 7300.
  car sum = (mycar + 1000) + 500;
  EXPECT_EQ(sum.getMake(), "VW");
  EXPECT_EQ(sum.getModel(), "Polo");
  EXPECT_EQ(sum.getPrice(), 7300);
  EXPECT_EQ(mycar.getPrice(), 5800);
}

TEST(CarTest, AssignmentCopiesAllFieldsAndKeepsTheSource) {
  car c1("ford", "fiesta", 5600);
  car c2("mercedes", "A150", 8500);
  c2 = c1;
  EXPECT_EQ(c2.getMake(), "ford");
  EXPECT_EQ(c2.getModel(), "fiesta");
  EXPECT_EQ(c2.getPrice(), 5600);
  c2.setMake("mercedes");
  EXPECT_EQ(c1.getMake(), "ford");
}

} // namespace

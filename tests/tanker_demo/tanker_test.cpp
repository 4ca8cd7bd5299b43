#include "cout_capture.h"
#include "tanker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const char *const refusal =
    "invalid value, cannot have negative weight or volume\n";
const char *const prompt =
    "Please enter the details of the tanker\nUsage: name weight volume: ";

std::string line(tanker &t) {
  std::ostringstream out;
  out << t;
  return out.str();
}

void expectTanker(tanker &t, const std::string &name, double weight,
                  double volume) {
  EXPECT_EQ(t.getName(), name);
  EXPECT_EQ(t.getWeight(), weight);
  EXPECT_EQ(t.getVolume(), volume);
}

TEST(TankerTest, DefaultsAreUnamedAMillionAndHalfAMillion) {
  tanker t;
  expectTanker(t, "unamed", 1000000, 500000);
  EXPECT_EQ(line(t), "unamed, 1e+06, 500000\n");
}

TEST(TankerTest, SettersReplaceUnusableValues) {
  struct Case {
    double given, stored;
  } cases[] = {{300, 300}, {0.5, 0.5}, {0, 0},  {-0.0, 0},
               {-0.5, 0},  {-3, 0},    {NaN, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.given);
    tanker t("T", c.given, c.given);
    EXPECT_EQ(t.getWeight(), c.stored);
    EXPECT_EQ(t.getVolume(), c.stored);
    EXPECT_FALSE(std::signbit(t.getWeight()));
    t.setWeight(c.given);
    t.setVolume(c.given);
    EXPECT_EQ(t.getWeight(), c.stored);
    EXPECT_EQ(t.getVolume(), c.stored);
  }

  tanker unnamed("", 0, -3);
  expectTanker(unnamed, "unamed", 0, 0);
  EXPECT_EQ(line(unnamed), "unamed, 0, 0\n");
  unnamed.setName("KT507");
  unnamed.setName("");
  EXPECT_EQ(unnamed.getName(), "unamed");
  tanker negativeZero("z", -0.0, -0.0);
  EXPECT_EQ(line(negativeZero), "z, 0, 0\n");
}

TEST(TankerTest, ComparisonsNeedWeightAndVolumeToAgree) {
  struct Case {
    double weight, volume, otherWeight, otherVolume;
    bool eq, ne, gt, lt, ge, le;
  } cases[] = {
      {100, 100, 100, 100, true, false, false, false, true, true},
      {200, 50, 100, 100, false, true, false, false, false, false},
      {5, 7, 5, 3, false, true, false, false, true, false},
      {5, 3, 5, 7, false, true, false, false, false, true},
      {1123, 1123, 125, 125, false, true, true, false, true, false},
      {123, 123, 125, 125, false, true, false, true, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.weight << "/" << c.volume << " vs "
                                    << c.otherWeight << "/" << c.otherVolume);
    tanker left("left", c.weight, c.volume);
    tanker right("a different name", c.otherWeight, c.otherVolume);
    EXPECT_EQ(left == right, c.eq);
    EXPECT_EQ(left != right, c.ne);
    EXPECT_EQ(left > right, c.gt);
    EXPECT_EQ(left < right, c.lt);
    EXPECT_EQ(left >= right, c.ge);
    EXPECT_EQ(left <= right, c.le);
  }
}

TEST(TankerTest, SubtractionRefusesAnAmountAboveWeightOrVolume) {
  struct Case {
    double weight, volume, amount;
    bool refused;
    double weightAfter, volumeAfter;
  } cases[] = {
      {300, 500, 300, false, 0, 200},   {500, 300, 400, true, 500, 300},
      {400, 500, 450, true, 400, 500},  {300, 300, -10, false, 310, 310},
      {125, 125, 1000, true, 125, 125}, {1125, 1125, 1000, false, 125, 125},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.amount);
    tanker t("T", c.weight, c.volume);
    CoutCapture out;
    tanker &returned = (t -= c.amount);
    EXPECT_EQ(&returned, &t);
    EXPECT_EQ(out.text(), c.refused ? refusal : "");
    EXPECT_EQ(t.getWeight(), c.weightAfter);
    EXPECT_EQ(t.getVolume(), c.volumeAfter);
  }
}

TEST(TankerTest, AdditionChecksNothing) {
  tanker t("T", 1000, 1000);
  CoutCapture out;
  tanker &returned = (t += -5000);
  EXPECT_EQ(&returned, &t);
  expectTanker(t, "T", -4000, -4000);
  EXPECT_EQ(out.text(), "");
}

TEST(TankerTest, PrefixStepsReturnTheTankerItself) {
  tanker t("T", 125, 125);
  {
    CoutCapture out;
    tanker &returned = --t;
    EXPECT_EQ(&returned, &t);
    EXPECT_EQ(out.text(), refusal);
  }
  expectTanker(t, "T", 125, 125);

  tanker &returned = ++t;
  EXPECT_EQ(&returned, &t);
  expectTanker(t, "T", 1125, 1125);
  --t;
  expectTanker(t, "T", 125, 125);
}

TEST(TankerTest, PostfixIncrementReturnsTheSharedOldTanker) {
  tanker a("A", 1125, 1125);
  tanker b("B", 50, 60);

  tanker &kept = a++;
  expectTanker(kept, "A", 1125, 1125);
  expectTanker(a, "A", 2125, 2125);

  tanker &later = b++;
  EXPECT_EQ(&kept, &later);
  expectTanker(kept, "B", 50, 60);
  expectTanker(b, "B", 1050, 1060);
}

TEST(TankerTest, PostfixDecrementHasAnOldTankerOfItsOwn) {
  tanker a("A", 3000, 4000);
  tanker b("B", 10, 10);

  tanker &afterIncrement = a++;
  tanker &afterDecrement = a--;
  EXPECT_NE(&afterIncrement, &afterDecrement);
  expectTanker(afterIncrement, "A", 3000, 4000);
  expectTanker(afterDecrement, "A", 4000, 5000);
  expectTanker(a, "A", 3000, 4000);

  // Refused: the message is written and the old tanker equals the tanker.
  CoutCapture out;
  tanker &refused = b--;
  EXPECT_EQ(out.text(), refusal);
  expectTanker(refused, "B", 10, 10);
  expectTanker(b, "B", 10, 10);
}

TEST(TankerTest, InsertionWritesDefaultNumberFormatAndEndl) {
  tanker t("vostrak1", 1123, 0.5);
  EXPECT_EQ(line(t), "vostrak1, 1123, 0.5\n");
  tanker big("big", 1e6, 3.41421356);
  EXPECT_EQ(line(big), "big, 1e+06, 3.41421\n");

  // The stream comes back, so insertions chain.
  std::ostringstream out;
  out << t << big;
  EXPECT_EQ(out.str(), "vostrak1, 1123, 0.5\nbig, 1e+06, 3.41421\n");
}

TEST(TankerTest, ExtractionPromptsThenStoresThroughTheSetters) {
  struct Case {
    const char *input;
    const char *name;
    double weight, volume;
    bool failed;
  } cases[] = {
      {"KT507 300 -5", "KT507", 300, 0, false},
      {"  Ship\n0\t0 rest", "Ship", 0, 0, false},
      {"Big Ship 300 200", "Big", 0, 0, true},
      {"KT507 12abc 100", "KT507", 12, 0, true},
      {"KT507 300", "KT507", 300, 0, true},
      {"", "unamed", 0, 0, true},
      {"   \n", "unamed", 0, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    tanker t("before", 7, 7);
    std::istringstream in(c.input);
    // Numbers are read as the demo reads them on std::cin.
    in.imbue(std::cin.getloc());
    CoutCapture out;
    std::istream &returned = in >> t;
    EXPECT_EQ(&returned, &in);
    EXPECT_EQ(out.text(), prompt);
    expectTanker(t, c.name, c.weight, c.volume);
    EXPECT_EQ(in.fail(), c.failed);
  }
}

TEST(TankerTest, ExtractionFromAFailedStreamStillPromptsAndResets) {
  std::istringstream in("A x 1 B 2 3");
  tanker first;
  tanker second("second", 5, 5);
  CoutCapture out;
  in >> first >> second;
  EXPECT_EQ(out.text(), std::string(prompt) + prompt);
  expectTanker(first, "A", 0, 0);
  expectTanker(second, "unamed", 0, 0);
}

} // namespace

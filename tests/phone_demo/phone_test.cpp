/*
 * Checks phone's price rule, its two ways of printing and its extraction from a stream. Extraction
 * prompts on standard output while reading from the given stream, so those tests pair a
 * CoutCapture with a string stream and check both sides. Failed reads matter as much as good ones:
 * fields that could not be read must come back empty or 0, not keep their old values.
 */
#include "cout_capture.h"
#include "phone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const char *const prompt =
    "Please enter the details for the phone\n : (make model price): ";

void expectPhone(phone &p, const std::string &make, const std::string &model,
                 double price) {
  EXPECT_EQ(p.getMake(), make);
  EXPECT_EQ(p.getModel(), model);
  EXPECT_EQ(p.getPrice(), price);
}

// The constructor and the setter are held to the same rule; the setter starts from 99, so ignoring
// a bad price would not pass for storing 0.
TEST(PhoneTest, PriceIsNeverNegative) {
  struct Case {
    double given, stored;
  } cases[] = {{200, 200}, {0.5, 0.5}, {0, 0}, {-1, 0}, {-0.01, 0}, {NaN, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.given);
    phone built("HTC", "One S", c.given);
    EXPECT_EQ(built.getPrice(), c.stored);
    phone set("HTC", "One S", 99);
    set.setPrice(c.given);
    EXPECT_EQ(set.getPrice(), c.stored);
  }
  // -0 compares equal to 0, so it is kept as given.
  phone negativeZero("HTC", "One S", -0.0);
  // signbit is needed because an equality check cannot tell -0 from 0.
  EXPECT_TRUE(std::signbit(negativeZero.getPrice()));
}

TEST(PhoneTest, PrintWritesToStandardOutputAndInsertionToItsStream) {
  phone p("HTC", "One S", 200);
  const std::string expected = "PHONE: HTC, One S (200)\n";

  CoutCapture out;
  p.print();
  EXPECT_EQ(out.text(), expected);

  std::ostringstream other;
  std::ostream &returned = other << p;
  EXPECT_EQ(&returned, &other);
  EXPECT_EQ(other.str(), expected);
  // The capture was still active during the insertion, so unchanged text shows that nothing leaked
  // there.
  EXPECT_EQ(out.text(), expected) << "operator<< wrote to standard output";

  phone cheap("A", "B", 1e6);
  // Empties the stream's buffer, so the next comparison covers only the two chained phones.
  other.str("");
  other << p << cheap;
  EXPECT_EQ(other.str(), expected + "PHONE: A, B (1e+06)\n");
}

TEST(PhoneTest, ExtractionPromptsThenStoresAllThreeValues) {
  // In "Alpha Beta Gamma 150" the price read meets "Gamma" and fails, leaving make and model
  // stored and the price 0. The left column is compared only for rows that succeed.
  struct Case {
    const char *input;
    const char *make;
    const char *model;
    double price;
    bool failed;
    const char *left;
  } cases[] = {
      {"Alpha Beta 150", "Alpha", "Beta", 150, false, ""},
      {"Alpha Beta -20\n", "Alpha", "Beta", 0, false, "\n"},
      {"Alpha Beta Gamma 150", "Alpha", "Beta", 0, true, "Gamma 150"},
      {"Alpha Beta 150abc", "Alpha", "Beta", 150, false, "abc"},
      {"Alpha Beta", "Alpha", "Beta", 0, true, ""},
      {"", "", "", 0, true, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    // The starting values differ from every expected one, so a field left untouched shows up.
    phone p("Make", "Model", 7);
    std::istringstream in(c.input);
    // Numbers are read as the demo reads them on std::cin.
    in.imbue(std::cin.getloc());
    CoutCapture out;
    std::istream &returned = in >> p;
    EXPECT_EQ(&returned, &in);
    EXPECT_EQ(out.text(), prompt);
    expectPhone(p, c.make, c.model, c.price);
    EXPECT_EQ(in.fail(), c.failed);
    if (!c.failed) {
      // This iterator reads the buffer directly: it works even when the stream is at its end, and
      // it keeps whitespace such as the "\n" after -20.
      std::string rest(std::istreambuf_iterator<char>(in), {});
      EXPECT_EQ(rest, c.left);
    }
  }
}

// Two phones read in one chain, as the report reads them. Each prompts, even
// after a failed read; after one, every later phone is reset to empty.
TEST(PhoneTest, ChainedExtractionPromptsForEachPhone) {
  struct Values {
    const char *make, *model;
    double price;
  };
  struct Case {
    const char *input;
    Values first, second;
  } cases[] = {
      {"Nokia 3310 25 Apple iPhone 999\n",
       {"Nokia", "3310", 25},
       {"Apple", "iPhone", 999}},
      {"Alpha Beta Gamma Nokia 3310 25", {"Alpha", "Beta", 0}, {"", "", 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    std::istringstream in(c.input);
    phone first("Make", "Model", 0);
    phone second("HTC", "One S", 200);
    CoutCapture out;
    in >> first >> second;
    EXPECT_EQ(out.text(), std::string(prompt) + prompt);
    expectPhone(first, c.first.make, c.first.model, c.first.price);
    expectPhone(second, c.second.make, c.second.model, c.second.price);
  }
}

} // namespace

#include "usual_forms/phone.h"

#include "cout_capture.h"
#include "detect.h"
#include "phone.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <utility>

// The lesson's phone (::phone) beside the usual form (usual::phone): the same
// expressions, and where the lesson's form misleads, opposite results.
namespace {

template <class T>
using insertion = decltype(std::declval<std::ostream &>() << std::declval<T>());

std::string written(phone &p) {
  std::ostringstream out;
  out << p;
  return out.str();
}

std::string written(const usual::phone &p) {
  std::ostringstream out;
  out << p;
  return out.str();
}

TEST(UsualPhoneTest, OnlyTheUsualFormWritesATemporaryOrConstPhone) {
  // [phone-const-traits]
  // std::cout << phone("A", "B", 1) does not compile: a temporary cannot
  // bind to the phone& that the lesson's operator<< takes.
  static_assert(!compiles<insertion, phone>::value);
  static_assert(!compiles<insertion, const phone &>::value);
  // The usual operator<< takes a const phone&, which binds to both.
  static_assert(compiles<insertion, usual::phone>::value);
  static_assert(compiles<insertion, const usual::phone &>::value);
  // [phone-const-traits]
  static_assert(compiles<insertion, phone &>::value);
  EXPECT_EQ(written(usual::phone("A", "B", 1)), "PHONE: A, B (1)");
}

// The usual stream operators are hidden friends, names of the class alone:
// even with namespace usual opened, a class that converts to a phone finds no
// <<, where a namespace-scope operator would take it by the conversion.
namespace opened {
using namespace usual;
struct convertsToPhone {
  operator usual::phone() const { return usual::phone("A", "B", 1); }
};
// Looked up from here, where namespace usual is open.
template <class T>
using insertion = decltype(std::declval<std::ostream &>() << std::declval<T>());
} // namespace opened
static_assert(!compiles<opened::insertion, opened::convertsToPhone>::value);

TEST(UsualPhoneTest, NegativeZeroIsKeptOnlyInTheLessonsForm) {
  phone p("Nokia", "3310", -0.0);
  EXPECT_EQ(written(p), "PHONE: Nokia, 3310 (-0)\n");
  usual::phone up("Nokia", "3310", -0.0);
  EXPECT_EQ(written(up), "PHONE: Nokia, 3310 (0)");

  std::istringstream in("Nokia 3310 -0");
  phone read("Make", "Model", 0);
  CoutCapture quiet;
  in >> read;
  EXPECT_EQ(written(read), "PHONE: Nokia, 3310 (-0)\n");
}

TEST(UsualPhoneTest, OnlyTheLessonsExtractionWritesAPrompt) {
  std::istringstream in("Alpha Beta 150");
  phone p("Make", "Model", 0);
  CoutCapture out;
  in >> p;
  EXPECT_EQ(out.take(),
            "Please enter the details for the phone\n : (make model price): ");

  std::istringstream usualIn("Alpha Beta 150");
  usual::phone up("Make", "Model", 0);
  usualIn >> up;
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(written(up), "PHONE: Alpha, Beta (150)");
}

TEST(UsualPhoneTest, OneBadPriceEmptiesTheLaterPhonesOnlyInTheLessonsForm) {
  const char *typed = "Alpha Beta Gamma 150\nNokia 3310 25\nApple iPhone 999\n";
  std::istringstream in(typed);
  phone first("Make", "Model", 0);
  phone second("Make", "Model", 0);
  phone third("Make", "Model", 0);
  CoutCapture prompts;
  in >> first >> second >> third;
  EXPECT_EQ(written(first), "PHONE: Alpha, Beta (0)\n");
  EXPECT_EQ(written(second), "PHONE: ,  (0)\n");
  EXPECT_EQ(written(third), "PHONE: ,  (0)\n");

  std::istringstream usualIn(typed);
  usual::phone ufirst("Make", "Model", 0);
  usual::phone usecond("Make", "Model", 0);
  // [phone-read-again]
  EXPECT_FALSE(usualIn >> ufirst); // Gamma is no price: nothing is stored,
  usualIn.clear();                 // so clear the stream's failure,
  usualIn.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  EXPECT_TRUE(usualIn >> usecond); // skip the bad line and read the next.
  // [phone-read-again]
  EXPECT_EQ(written(ufirst), "PHONE: Make, Model (0)");
  EXPECT_EQ(written(usecond), "PHONE: Nokia, 3310 (25)");
}

} // namespace

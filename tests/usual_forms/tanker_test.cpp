#include "usual_forms/tanker.h"

#include "cout_capture.h"
#include "detect.h"
#include "tanker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// The lesson's tanker (::tanker) beside the usual form (usual::tanker): the
// same expressions, and where the lesson's form misleads, opposite results.
namespace {

template <class T>
using insertion = decltype(std::declval<std::ostream &>() << std::declval<T>());
template <class T>
using lessThan = decltype(std::declval<T>() < std::declval<T>());

// A parameter taken by value, initialised from {} as return {}; and
// tanker t = {}; initialise theirs: copy-list-initialisation, which an
// explicit constructor cannot do.
template <class T> void takes(T);
template <class T> using fromEmptyBraces = decltype(takes<T>({}));

TEST(UsualTankerTest, PostfixResultsAreOneSharedTankerOnlyInTheLessonsForm) {
  tanker a("a", 100, 100);
  tanker b("b", 5, 5);
  usual::tanker ua("a", 100, 100);
  usual::tanker ub("b", 5, 5);
  // [tanker-postfix-compared]
  // The lesson: both results are the one shared tanker, compared with itself.
  EXPECT_TRUE(a++ == b++);
  // The usual form: two copies, of a at 100 and of b at 5.
  EXPECT_FALSE(ua++ == ub++);
  // [tanker-postfix-compared]
  EXPECT_EQ(a.getWeight(), 1100);
  EXPECT_EQ(ua.getWeight(), 1100);
}

TEST(UsualTankerTest, AKeptPostfixResultIsOverwrittenOnlyInTheLessonsForm) {
  tanker a("a", 100, 100);
  tanker b("b", 5, 5);
  tanker &kept = a++;
  b++;
  EXPECT_EQ(kept.getName(), "b");
  EXPECT_EQ(kept.getWeight(), 5);

  usual::tanker ua("a", 100, 100);
  usual::tanker ub("b", 5, 5);
  usual::tanker before = ua++;
  ub++;
  EXPECT_EQ(before.getName(), "a");
  EXPECT_EQ(before.getWeight(), 100);
  EXPECT_EQ(ua.getWeight(), 100 + usual::tanker::step);
}

TEST(UsualTankerTest, ARefusedUnloadIsReportedOnlyInTheUsualForm) {
  tanker t("t", 125, 125);
  CoutCapture out;
  tanker &stepped = --t; // refused: a message, and the caller carries on
  EXPECT_EQ(&stepped, &t);
  EXPECT_EQ(out.take(),
            "invalid value, cannot have negative weight or volume\n");
  EXPECT_EQ(t.getWeight(), 125);

  usual::tanker ut("t", 125, 125);
  // [tanker-minus-refused]
  EXPECT_THROW(--ut, std::invalid_argument); // the caller hears of it
  EXPECT_EQ(ut.getWeight(), 125);            // and the tanker is unchanged
  // [tanker-minus-refused]
  EXPECT_THROW(ut -= 126, std::invalid_argument);
  EXPECT_THROW(ut--, std::invalid_argument);
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(ut.getVolume(), 125);

  usual::tanker full("full", 2125, 2000);
  usual::tanker before = full--;
  EXPECT_EQ(before.getWeight(), 2125);
  EXPECT_EQ(full.getWeight(), 1125);
  EXPECT_EQ((--full).getVolume(), 0);
  EXPECT_EQ(full.getWeight(), 125);
}

TEST(UsualTankerTest, OnlyTheUsualFormRefusesANegativeOrNonFiniteAmount) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The lesson's += takes anything, and its -= lets NaN through, since
  // NaN > weight is false: a NaN weight makes <, == and > all false.
  tanker negative("negative", 100, 100);
  negative += -500;
  EXPECT_EQ(negative.getWeight(), -400);
  tanker other("other", 100, 100);
  tanker loaded("loaded", 100, 100);
  loaded += nan;
  EXPECT_FALSE(loaded < other || loaded == other || loaded > other);
  CoutCapture out;
  tanker unloaded("unloaded", 100, 100);
  unloaded -= nan;
  EXPECT_EQ(out.take(), ""); // not refused
  EXPECT_TRUE(std::isnan(unloaded.getWeight()));

  struct Case {
    const char *what;
    double amount;
    bool load;
  } cases[] = {{"+= -500", -500, true},  {"+= -0.5", -0.5, true},
               {"+= NaN", nan, true},    {"+= inf", inf, true},
               {"+= -inf", -inf, true},  {"-= -500", -500, false},
               {"-= -0.5", -0.5, false}, {"-= NaN", nan, false},
               {"-= inf", inf, false},   {"-= -inf", -inf, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    usual::tanker ut("t", 100, 100);
    if (c.load)
      EXPECT_THROW(ut += c.amount, std::invalid_argument);
    else
      EXPECT_THROW(ut -= c.amount, std::invalid_argument);
    // Unchanged, so it still compares as one ordering.
    EXPECT_EQ(ut.getWeight(), 100);
    EXPECT_EQ(ut.getVolume(), 100);
    usual::tanker same("same", 100, 100);
    EXPECT_TRUE(ut == same && !(ut < same) && !(ut > same));
  }
  tanker unloadedNegative("unloadedNegative", 100, 100);
  unloadedNegative -= -500; // the lesson's -= loads a negative amount
  EXPECT_EQ(unloadedNegative.getWeight(), 600);
  usual::tanker ut("t", 100, 100);
  EXPECT_EQ((ut += 0).getWeight(), 100); // a finite amount of 0 or more loads
  EXPECT_EQ((ut -= 0).getWeight(), 100); // and unloads
  EXPECT_EQ((ut += 50).getVolume(), 150);
  EXPECT_EQ((ut -= 150).getWeight(), 0);
}

TEST(UsualTankerTest, OnlyTheUsualComparisonsAreAnOrdering) {
  struct Pair {
    double weight, volume;
  } pairs[] = {{1, 1}, {5, 0}, {2, 2}, {5, 5}, {1, 1}};
  for (const Pair &p : pairs) {
    for (const Pair &q : pairs) {
      SCOPED_TRACE(testing::Message() << p.weight << "," << p.volume << " vs "
                                      << q.weight << "," << q.volume);
      usual::tanker a("a", p.weight, p.volume);
      usual::tanker b("b", q.weight, q.volume);
      EXPECT_EQ((a < b) + (a == b) + (a > b), 1);
      EXPECT_EQ(a <= b, !(a > b));
      EXPECT_EQ(a >= b, !(a < b));
      EXPECT_EQ(a != b, !(a == b));
    }
  }
  // [tanker-not-an-ordering]
  // The lesson's < : (1,1) and (5,0) are incomparable, and so are (5,0) and
  // (2,2), yet (1,1) < (2,2). std::sort needs incomparability to be
  // transitive, so sorting with this < is undefined behaviour where it
  // compiles at all (with libstdc++'s std::sort only: it takes a tanker &).
  tanker small("small", 1, 1), flat("flat", 5, 0), middle("middle", 2, 2);
  EXPECT_FALSE(small < flat || flat < small);
  EXPECT_FALSE(flat < middle || middle < flat);
  EXPECT_TRUE(small < middle);
  // [tanker-not-an-ordering]
  EXPECT_FALSE(small > flat || small == flat);
  EXPECT_FALSE(small <= flat || small >= flat);
  EXPECT_TRUE(usual::lighterAndSmaller(usual::tanker("s", 1, 1),
                                       usual::tanker("m", 2, 2)));
  EXPECT_FALSE(usual::lighterAndSmaller(usual::tanker("s", 1, 1),
                                        usual::tanker("f", 5, 0)));

  std::vector<usual::tanker> tankers = {
      usual::tanker("a", 5, 0), usual::tanker("b", 2, 2),
      usual::tanker("c", 1, 1), usual::tanker("d", 5, 5)};
  std::sort(tankers.begin(), tankers.end());
  std::string order;
  for (const usual::tanker &t : tankers)
    order += t.getName();
  EXPECT_EQ(order, "cbad");
}

TEST(UsualTankerTest, OnlyTheLessonsExtractionWritesAPrompt) {
  std::istringstream in("KT507 300 200");
  tanker t;
  CoutCapture out;
  in >> t;
  EXPECT_EQ(out.take(),
            "Please enter the details of the tanker\nUsage: name weight "
            "volume: ");

  std::istringstream usualIn("KT507 300 200");
  usual::tanker ut;
  usualIn >> ut;
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(ut.getName(), "KT507");
  EXPECT_EQ(ut.getWeight(), 300);
  EXPECT_EQ(ut.getVolume(), 200);
}

TEST(UsualTankerTest, AFailedReadChangesTheTankerOnlyInTheLessonsForm) {
  const char *inputs[] = {"KT507 heavy 100", "KT507 300", ""};
  for (const char *input : inputs) {
    SCOPED_TRACE(input);
    std::istringstream in(input);
    tanker t("before", 50, 60);
    CoutCapture out;
    EXPECT_FALSE(in >> t);
    EXPECT_NE(t.getName(), "before");
    EXPECT_EQ(t.getVolume(), 0);

    std::istringstream usualIn(input);
    usual::tanker ut("before", 50, 60);
    EXPECT_FALSE(usualIn >> ut);
    EXPECT_EQ(ut.getName(), "before");
    EXPECT_EQ(ut.getWeight(), 50);
    EXPECT_EQ(ut.getVolume(), 60);
  }
}

TEST(UsualTankerTest, OnlyTheLessonsInsertionEndsTheLine) {
  tanker t("vostrak2", 125, 125);
  usual::tanker ut("vostrak2", 125, 125);
  std::ostringstream lesson;
  std::ostringstream usual;
  // The lesson's driver writes each tanker this way.
  lesson << t << std::endl;
  usual << ut << std::endl;
  EXPECT_EQ(lesson.str(), "vostrak2, 125, 125\n\n");
  EXPECT_EQ(usual.str(), "vostrak2, 125, 125\n");
}

TEST(UsualTankerTest, TheDefaultTankerIsMadeFromEmptyBracesAndNoNameConverts) {
  static_assert(compiles<fromEmptyBraces, tanker>::value);
  static_assert(compiles<fromEmptyBraces, usual::tanker>::value);
  // A lone name still makes no tanker by an implicit conversion.
  static_assert(std::is_convertible_v<std::string, tanker>);
  static_assert(!std::is_convertible_v<std::string, usual::tanker>);
  usual::tanker braced = {};
  EXPECT_EQ(braced.getName(), "unnamed");
  EXPECT_EQ(braced.getWeight(), 1000000);
  EXPECT_EQ(braced.getVolume(), 500000);
}

// Neither std::set nor libc++'s std::sort can use the lesson's <, which takes
// a tanker &: they compare const tankers. libstdc++'s std::sort compiles it.
static_assert(!compiles<lessThan, const tanker &>::value);
static_assert(compiles<lessThan, tanker &>::value);
#if defined(__GLIBCXX__)
[[maybe_unused]] void sortLessonTankers(std::vector<tanker> &tankers) {
  std::sort(tankers.begin(), tankers.end());
}
#endif

TEST(UsualTankerTest, OnlyTheUsualFormWritesConstTankersAndTemporaries) {
  static_assert(!compiles<insertion, const tanker &>::value);
  static_assert(!compiles<insertion, tanker>::value);
  static_assert(compiles<insertion, const usual::tanker &>::value);
  static_assert(compiles<insertion, usual::tanker>::value);
  std::ostringstream out;
  out << usual::tanker("KT507", 300, 0);
  EXPECT_EQ(out.str(), "KT507, 300, 0");
}

// The usual stream operators are hidden friends, names of the class alone:
// even with namespace usual opened, a class that converts to a tanker finds
// no <<, where a namespace-scope operator would take it by the conversion.
namespace opened {
using namespace usual;
struct convertsToTanker {
  operator usual::tanker() const { return usual::tanker("converted"); }
};
// Looked up from here, where namespace usual is open.
template <class T>
using insertion = decltype(std::declval<std::ostream &>() << std::declval<T>());
} // namespace opened
static_assert(!compiles<opened::insertion, opened::convertsToTanker>::value);

} // namespace

#include "usual_forms/tanker.h"

#include "cout_capture.h"
#include "detect.h"
#include "tanker.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

// The lesson's tanker (::tanker) beside the usual form (usual::tanker): the
// same expressions, and where the lesson's form misleads, opposite results.
namespace {

template <class T>
using insertion = decltype(std::declval<std::ostream &>() << std::declval<T>());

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

TEST(UsualTankerTest, OnlyTheUsualFormWritesConstTankersAndTemporaries) {
  static_assert(!compiles<insertion, const tanker &>::value);
  static_assert(!compiles<insertion, tanker>::value);
  static_assert(compiles<insertion, const usual::tanker &>::value);
  static_assert(compiles<insertion, usual::tanker>::value);
  std::ostringstream out;
  out << usual::tanker("KT507", 300, 0);
  EXPECT_EQ(out.str(), "KT507, 300, 0");
}

} // namespace

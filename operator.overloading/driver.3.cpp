// tanker_demo: the comparison, increment, decrement and stream operators of
// tanker, with one tanker typed at the keyboard and a pause between sections.

#include "console_pause.h"
#include "finish_output.h"
#include "tanker.h"

#include <iostream>

namespace {

// Writes the first relation that holds, if any; weight and volume must agree,
// so two tankers can stand in none of the three.
void printComparison(tanker &left, tanker &right) {
  if (left > right)
    std::cout << "greater";
  else if (left == right)
    std::cout << "equal";
  else if (left < right)
    std::cout << "less";
}

} // namespace

int main() {
  std::cout << "\ndemonstrate the empty constructor and operator<<"
            << "tanker t1;"
            << "cout << \"t1: \" << t1;";
  tanker t1;
  std::cout << "\nt1: " << t1;
  waitForKeyPress();

  std::cout << "\n\ndemo the full operator<< & operator>>\n"
            << "\ntanker t2(\"KT507\", 200000, 100000)"
            << "\ncout << t2;"
            << "\ncin >> t2;"
            << "\ncout << t2;";
  tanker t2("KT507", 200000, 100000);
  std::cout << std::endl << t2;
  std::cin >> t2;
  std::cout << t2;
  waitForKeyPress();

  tanker t3("vostrak1", 123, 123);
  tanker t4("vostrak2", 125, 125);
  printComparison(t3, t4);
  waitForKeyPress();

  t3++;
  std::cout << t3 << std::endl << t4 << std::endl;
  printComparison(t3, t4);
  // 1000 is more than t4 holds: refused, with a message.
  --t4;
  std::cout << t4 << std::endl;
  std::cout << "prefix\n" << std::endl;
  std::cout << ++t4 << std::endl;
  std::cout << t4 << std::endl;
  std::cout << "post\n" << std::endl;
  // Postfix ++ returns the tanker as it was before the step.
  std::cout << t4++ << std::endl;
  std::cout << t4 << std::endl;

  return finishOutput("tanker_demo");
}

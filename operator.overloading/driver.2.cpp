// phone_demo: a phone written by its print member function and by operator<<,
// then phones typed at the keyboard, read with operator>> and written back.

#include "console_pause.h"
#include "finish_output.h"
#include "phone.h"

#include <iostream>

int main() {
  phone myphone("HTC", "One S", 200);

  std::cout << "\t\toutput using print\n";
  std::cout << "my phone details are:\n ";
  myphone.print();

  std::cout << "\n\t\toutput using cout<<\n";
  std::cout << "my phone details are:\n " << myphone;
  waitForKeyPress();
  std::cout << std::endl << std::endl;

  phone newphone2("Make", "Model", 0);
  std::cout << "\n\t\t using cin>>newphone2\n";
  std::cin >> newphone2;
  std::cout << "\n\t\t using cout<<newphone2\n";
  std::cout << newphone2;
  waitForKeyPress();

  phone p3("Make", "Model", 0);
  phone p4("Make", "Model", 0);
  // Each extraction prompts before it reads, so the prompt comes twice.
  std::cout << "\n\t\t using cin >> p3 >> p4\n";
  std::cin >> p3 >> p4;
  std::cout << "\n\t\t using cout << p3 << << p4\n";
  std::cout << p3 << p4;

  return finishOutput("phone_demo");
}

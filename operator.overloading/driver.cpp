// car_demo: every operator of car, each step labelled on standard output.

#include "car.h"
#include "finish_output.h"

#include <iostream>

int main() {
  car mycar("VW", "Polo", 5600);

  std::cout << "\n========================\noperator+=";
  std::cout << "\nmycar before: ";
  mycar.print();
  std::cout << "\nmycar+=500";
  mycar += 500;
  std::cout << "\nmycar after: ";
  mycar.print();
  std::cout << "\nmycar+=\"SRi\" ";
  mycar += "SRi";
  std::cout << "\nmycar after: ";
  mycar.print();

  std::cout << "\n========================\noperator-=";
  std::cout << "\nmycar before: ";
  mycar.print();
  std::cout << "\nmycar-=300";
  mycar -= 300;
  std::cout << "\nmycar after: ";
  mycar.print();

  std::cout << "\n========================\noperator==\n";
  car other("VW", "Polo", 5800);
  other += "SRi";
  std::cout << "\nmycar: ";
  mycar.print();
  std::cout << "\nother: ";
  other.print();
  std::cout << "\nmycar == other : " << (mycar == other ? "True\n" : "False\n");
  car other2("Toyota", "Vitz", 7000);
  std::cout << "\nother2: ";
  other2.print();
  std::cout << "\nmycar == other2 : "
            << (mycar == other2 ? "True\n" : "False\n");

  std::cout << "\n========================\noperator>\n";
  std::cout << "mycar: ";
  mycar.print();
  std::cout << "\nother2: ";
  other2.print();
  std::cout << "\nmycar > other2 : " << (mycar > other2 ? "True\n" : "False\n");
  std::cout << "\nswap them\n";
  std::cout << "other2 > mycar : " << (other2 > mycar ? "True\n" : "False\n");

  std::cout << "\n========================\noperator+\n";
  std::cout << "mycar before: ";
  mycar.print();
  std::cout << "\nother2 before: ";
  other2.print();
  std::cout << "\n    other2 = mycar+1000      ";
  // operator+ returns the shared result car; the assignment copies it out.
  other2 = mycar + 1000;
  std::cout << "\nmycar after: ";
  mycar.print();
  std::cout << "\nother2 after: ";
  other2.print();

  car c1("ford", "fiesta", 5600);
  car c2("mercedes", "A150", 8500);
  c1.print();
  c2.print();
  c2 = c1;
  std::cout << "after\n\n";
  c1.print();
  c2.print();

  return finishOutput("car_demo");
}

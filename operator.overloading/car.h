#ifndef CAR
#define CAR

#include <string>

// A car offered for sale, described by its make, model and price, to show
// member operator overloading on a value class.
//
// The price is never negative and never NaN. setPrice clamps anything else to
// 0; += and -= change the price directly but ignore an amount that would break
// the rule. operator+ does not build a new car: it fills one function-static
// car and returns a reference to it, so every sum overwrites the previous one
// and a caller copies the result out at once.
class car {
public:
  car(std::string ma, std::string mo, double pr);

  void setMake(std::string ma);
  void setModel(std::string mo);
  void setPrice(double pr);
  std::string getMake();
  std::string getModel();
  double getPrice();

  // Writes "CAR: make, model (price)" and a newline to standard output.
  void print();

  // Adds a positive amount to the price; any other amount is ignored.
  void operator+=(double toadd);
  // Appends a space and the text to the model, every time.
  void operator+=(std::string x);
  // Subtracts an amount below the price; any other amount is ignored.
  void operator-=(double todelete);

  bool operator==(car &another);
  // Compares prices only.
  bool operator>(car &other);

  // This car with the amount added to its price, in the shared result car.
  car &operator+(double toadd);

private:
  std::string make;
  std::string model;
  double price;
};

#endif

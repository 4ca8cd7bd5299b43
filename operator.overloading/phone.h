#ifndef PHONE_H
#define PHONE_H

#include <iosfwd>
#include <string>

// A phone offered for sale, described by its make, model and price, to set a
// printing member function beside the stream operators.
//
// print always writes to standard output; operator<< writes the same line to
// whatever stream it is given. operator>> prompts on standard output and
// reads a one-word make, a one-word model and a price. The fields are private:
// the two operators are friends, and the price is only ever stored through
// setPrice, so it is never negative.
class phone {
public:
  phone(std::string make, std::string model, double price);

  void setMake(std::string make);
  void setModel(std::string model);
  // A negative price, or NaN, stores 0.
  void setPrice(double price);
  std::string getMake();
  std::string getModel();
  double getPrice();

  // Writes "PHONE: make, model (price)" and a newline to standard output.
  void print();

  friend std::ostream &operator<<(std::ostream &out, phone &p);
  friend std::istream &operator>>(std::istream &in, phone &p);

private:
  std::string make;
  std::string model;
  double price;
};

// Writes the line that print writes, to out.
std::ostream &operator<<(std::ostream &out, phone &p);

// Prompts on standard output, then reads make, model and price from in and
// stores all three through the setters, even when a read failed: a value the
// stream did not deliver stays empty, or 0 for the price.
std::istream &operator>>(std::istream &in, phone &p);

#endif

#ifndef TANKER_H
#define TANKER_H

#include <iosfwd>
#include <string>

// A tanker with a name, a weight and a volume, to show the comparison,
// compound-assignment, increment, decrement and stream operators.
//
// The setters keep the rule: after construction or a setter the name is not
// empty and the weight and volume are at least 0. The changing operators
// write the numbers directly: += and ++ check nothing, while -= (and -- on
// top of it) refuses, with a message, an amount larger than the weight or the
// volume. The comparisons look at weight and volume only, and both must
// agree. The postfix operators return the tanker as it was before the step in
// one function-static tanker each, overwritten by the next call.
class tanker {
public:
  tanker(std::string name = "unamed", double weight = 1000000,
         double volume = 500000);

  // An empty name stores "unamed".
  void setName(std::string name);
  // A value not greater than 0 (or NaN) stores 0.
  void setWeight(double weight);
  void setVolume(double volume);
  std::string getName();
  double getWeight();
  double getVolume();

  bool operator==(tanker &other);
  bool operator!=(tanker &other);
  bool operator>(tanker &other);
  bool operator<(tanker &other);
  bool operator>=(tanker &other);
  bool operator<=(tanker &other);

  // Adds the amount to the weight and to the volume.
  tanker &operator+=(double amount);
  // Subtracts the amount from both, unless it exceeds either.
  tanker &operator-=(double amount);
  tanker &operator++();
  tanker &operator--();
  tanker &operator++(int);
  tanker &operator--(int);

  friend std::ostream &operator<<(std::ostream &out, tanker &t);

private:
  std::string name;
  double weight;
  double volume;
};

// Writes "name, weight, volume" and endl.
std::ostream &operator<<(std::ostream &out, tanker &t);

// Prompts on standard output, then reads a one-word name, a weight and a
// volume from the stream and stores them through the setters, even when a
// read failed: a number the stream did not deliver counts as 0.
std::istream &operator>>(std::istream &in, tanker &t);

#endif

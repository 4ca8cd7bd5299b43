#include "tanker.h"

#include <iostream>
#include <utility>

tanker::tanker(std::string name, double weight, double volume) {
  setName(std::move(name));
  setWeight(weight);
  setVolume(volume);
}

void tanker::setName(std::string name) {
  if (name.empty())
    this->name = "unamed";
  else
    this->name = std::move(name);
}

// "Keep it if it is greater than 0" also turns -0.0 and NaN into 0.
void tanker::setWeight(double weight) {
  if (weight > 0)
    this->weight = weight;
  else
    this->weight = 0;
}

void tanker::setVolume(double volume) {
  if (volume > 0)
    this->volume = volume;
  else
    this->volume = 0;
}

std::string tanker::getName() { return name; }

double tanker::getWeight() { return weight; }

double tanker::getVolume() { return volume; }

bool tanker::operator==(tanker &other) {
  return weight == other.getWeight() && volume == other.getVolume();
}

bool tanker::operator!=(tanker &other) { return !(*this == other); }

bool tanker::operator>(tanker &other) {
  return weight > other.getWeight() && volume > other.getVolume();
}

bool tanker::operator<(tanker &other) {
  return weight < other.getWeight() && volume < other.getVolume();
}

bool tanker::operator>=(tanker &other) {
  return weight >= other.getWeight() && volume >= other.getVolume();
}

bool tanker::operator<=(tanker &other) {
  return weight <= other.getWeight() && volume <= other.getVolume();
}

tanker &tanker::operator+=(double amount) {
  weight += amount;
  volume += amount;
  return *this;
}

tanker &tanker::operator-=(double amount) {
  if (amount > weight || amount > volume) {
    std::cout << "invalid value, cannot have negative weight or volume\n";
    return *this;
  }
  weight -= amount;
  volume -= amount;
  return *this;
}

tanker &tanker::operator++() { return *this += 1000; }

tanker &tanker::operator--() { return *this -= 1000; }

// The tanker before the step is kept in a static tanker and returned by
// reference: there is one such tanker for all calls, so the next postfix ++
// overwrites it.
tanker &tanker::operator++(int) {
  static tanker old;
  old = *this;
  *this += 1000;
  return old;
}

// Like postfix ++, with a static tanker of its own.
tanker &tanker::operator--(int) {
  static tanker old;
  old = *this;
  *this -= 1000;
  return old;
}

std::ostream &operator<<(std::ostream &out, tanker &t) {
  out << t.name << ", " << t.weight << ", " << t.volume << std::endl;
  return out;
}

std::istream &operator>>(std::istream &in, tanker &t) {
  std::cout
      << "Please enter the details of the tanker\nUsage: name weight volume: ";
  std::string name;
  double weight = 0;
  double volume = 0;
  in >> name >> weight >> volume;
  t.setName(name);
  t.setWeight(weight);
  t.setVolume(volume);
  return in;
}

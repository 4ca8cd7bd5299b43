#include "car.h"

#include <iostream>
#include <utility>

car::car(std::string ma, std::string mo, double pr) {
  setMake(std::move(ma));
  setModel(std::move(mo));
  setPrice(pr);
}

void car::setMake(std::string ma) { make = std::move(ma); }

void car::setModel(std::string mo) { model = std::move(mo); }

// Written as "keep it if it is at least 0" so that NaN, which compares false
// with everything, is clamped too.
void car::setPrice(double pr) {
  if (pr >= 0)
    price = pr;
  else
    price = 0;
}

std::string car::getMake() { return make; }

std::string car::getModel() { return model; }

double car::getPrice() { return price; }

void car::print() {
  std::cout << "CAR: " << make << ", " << model << " (" << price << ")\n";
}

void car::operator+=(double toadd) {
  if (toadd > 0)
    price += toadd;
}

void car::operator+=(std::string x) {
  model += " ";
  model += x;
}

// An amount equal to the price is refused too, so the price cannot reach 0
// this way. A negative amount is below any price and raises it.
void car::operator-=(double todelete) {
  if (todelete < price)
    price -= todelete;
}

bool car::operator==(car &another) {
  return make == another.getMake() && model == another.getModel() &&
         price == another.getPrice();
}

bool car::operator>(car &other) { return price > other.getPrice(); }

// The result lives in one static car, built on the first call. setPrice clamps
// a negative sum to 0.
car &car::operator+(double toadd) {
  static car copy("Make", "Model", 0);
  copy.setMake(make);
  copy.setModel(model);
  copy.setPrice(price + toadd);
  return copy;
}

#include "phone.h"

#include <iostream>
#include <utility>

phone::phone(std::string make, std::string model, double price) {
  setMake(std::move(make));
  setModel(std::move(model));
  setPrice(price);
}

void phone::setMake(std::string make) { this->make = std::move(make); }

void phone::setModel(std::string model) { this->model = std::move(model); }

// "Keep it if it is at least 0" also clamps NaN, which compares false.
void phone::setPrice(double price) {
  if (price >= 0)
    this->price = price;
  else
    this->price = 0;
}

std::string phone::getMake() { return make; }

std::string phone::getModel() { return model; }

double phone::getPrice() { return price; }

void phone::print() {
  std::cout << "PHONE: " << make << ", " << model << " (" << price << ")\n";
}

std::ostream &operator<<(std::ostream &out, phone &p) {
  out << "PHONE: " << p.make << ", " << p.model << " (" << p.price << ")\n";
  return out;
}

std::istream &operator>>(std::istream &in, phone &p) {
  std::cout
      << "Please enter the details for the phone\n : (make model price): ";
  std::string make;
  std::string model;
  double price = 0;
  in >> make >> model >> price;
  p.setMake(make);
  p.setModel(model);
  p.setPrice(price);
  return in;
}

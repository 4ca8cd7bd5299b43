// Bytes decoded into a sequence of operations on two cars and two tankers,
// with any doubles (NaN and infinities included). After each step the
// promises of the classes are checked.

#include "car.h"
#include "cout_capture.h"
#include "fuzz_check.h"
#include "tanker.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Hands out the fuzz input from front to back. It does not own the bytes, so they must outlive the
// reader.
class ByteReader {
public:
  ByteReader(const uint8_t *data, size_t size) : data(data), size(size) {}

  bool empty() const { return size == 0; }

  // Past the end it yields 0 instead of failing, so a step cut short by the end of the input still
  // completes with defined values.
  uint8_t byte() {
    if (size == 0)
      return 0;
    size--;
    return *data++;
  }

  // Eight bytes as they are: every double can come out, NaN included.
  double number() {
    unsigned char bytes[sizeof(double)] = {};
    for (unsigned char &b : bytes)
      b = byte();
    double value;
    // memcpy avoids the alignment and aliasing trouble of reading the bytes through a double
    // pointer.
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }

  std::string text() {
    static const char *const texts[] = {"", "SRi", "A", "Polo", " ", "VW"};
    // The 6 must match the length of the list. Byte 9, for example, gives index 3, "Polo".
    return texts[byte() % 6];
  }

private:
  const uint8_t *data;
  size_t size;
};

// The price a car should hold after being given this one. NaN fails the comparison and becomes 0.
double clamped(double price) { return price >= 0 ? price : 0; }

bool validPrice(car &c) { return c.getPrice() >= 0; }

// Compares through the getters instead of car's operator==, which is itself being checked.
bool sameCar(car &a, car &b) {
  return a.getMake() == b.getMake() && a.getModel() == b.getModel() &&
         (a.getPrice() == b.getPrice() ||
          (std::isnan(a.getPrice()) && std::isnan(b.getPrice())));
}

// Treats two NaNs as the same, since == would report an unchanged NaN as a difference.
bool sameNumber(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

bool sameTanker(tanker &a, tanker &b) {
  return a.getName() == b.getName() &&
         sameNumber(a.getWeight(), b.getWeight()) &&
         sameNumber(a.getVolume(), b.getVolume());
}

const char *const refusal =
    "invalid value, cannot have negative weight or volume\n";

// Applies one operation to c and compares the result with the copy taken beforehand. The other car
// serves as second operand.
void carStep(ByteReader &in, car &c, car &other) {
  car before = c;
  switch (in.byte() % 8) {
  case 0: {
    // Values are read into variables first: the evaluation order of call arguments is unspecified,
    // so reading inside the call could decode one input in several ways.
    std::string make = in.text();
    std::string model = in.text();
    double price = in.number();
    c = car(make, model, price);
    FUZZ_CHECK(sameNumber(c.getPrice(), clamped(price)));
    break;
  }
  case 1: {
    double price = in.number();
    c.setPrice(price);
    FUZZ_CHECK(sameNumber(c.getPrice(), clamped(price)));
    break;
  }
  case 2: {
    double amount = in.number();
    c += amount;
    // Plain == is enough: the old price is never NaN or negative, so adding a positive amount
    // cannot give NaN. A NaN amount counts as refused.
    FUZZ_CHECK(amount > 0 ? c.getPrice() == before.getPrice() + amount
                          : sameCar(c, before));
    break;
  }
  case 3: {
    std::string text = in.text();
    c += text;
    FUZZ_CHECK(c.getModel() == before.getModel() + " " + text);
    break;
  }
  case 4: {
    double amount = in.number();
    c -= amount;
    // The strict comparison keeps out infinity minus infinity, so the difference cannot be NaN.
    FUZZ_CHECK(amount < before.getPrice()
                   ? c.getPrice() == before.getPrice() - amount
                   : sameCar(c, before));
    break;
  }
  case 5: {
    double amount = in.number();
    car &sum = c + amount;
    FUZZ_CHECK(sameCar(c, before));
    FUZZ_CHECK(sum.getMake() == c.getMake() && sum.getModel() == c.getModel());
    FUZZ_CHECK(sameNumber(sum.getPrice(), clamped(c.getPrice() + amount)));
    // Must come last, as other + 0 overwrites the car that sum refers to.
    FUZZ_CHECK(&sum == &(other + 0));
    break;
  }
  case 6:
    FUZZ_CHECK((c == other) == (other == c));
    FUZZ_CHECK(!(c > other && other > c));
    FUZZ_CHECK(!(c > other && c == other));
    break;
  case 7:
    c = other;
    FUZZ_CHECK(sameCar(c, other));
    break;
  }
  FUZZ_CHECK(validPrice(c) && validPrice(other));
}

// Does for tankers what carStep does for cars. The capture is shared by all steps, so a step that
// may print has to empty it.
void tankerStep(ByteReader &in, tanker &t, tanker &other, CoutCapture &out) {
  tanker before = t;
  switch (in.byte() % 9) {
  case 0: {
    double weight = in.number();
    double volume = in.number();
    std::string name = in.text();
    t = tanker(name, weight, volume);
    FUZZ_CHECK(!t.getName().empty());
    FUZZ_CHECK(t.getWeight() >= 0 && t.getVolume() >= 0);
    FUZZ_CHECK(t.getWeight() == (weight > 0 ? weight : 0));
    break;
  }
  case 1: {
    t.setWeight(in.number());
    t.setVolume(in.number());
    std::string name = in.text();
    t.setName(name);
    FUZZ_CHECK(t.getWeight() >= 0 && t.getVolume() >= 0);
    FUZZ_CHECK(t.getName() == (name.empty() ? "unamed" : name));
    break;
  }
  case 2: {
    double amount = in.number();
    FUZZ_CHECK(&(t += amount) == &t);
    // += applies any amount, so from here on a weight may be negative, infinite or NaN.
    FUZZ_CHECK(sameNumber(t.getWeight(), before.getWeight() + amount));
    FUZZ_CHECK(sameNumber(t.getVolume(), before.getVolume() + amount));
    break;
  }
  case 3: {
    double amount = in.number();
    // An amount equal to the smaller value is accepted. NaN is too, because both comparisons are
    // false, and the fields then become NaN.
    bool refused = amount > before.getWeight() || amount > before.getVolume();
    FUZZ_CHECK(&(t -= amount) == &t);
    FUZZ_CHECK(out.take() == (refused ? refusal : ""));
    if (refused) {
      FUZZ_CHECK(sameTanker(t, before));
    } else {
      FUZZ_CHECK(sameNumber(t.getWeight(), before.getWeight() - amount));
      FUZZ_CHECK(sameNumber(t.getVolume(), before.getVolume() - amount));
    }
    break;
  }
  case 4:
    FUZZ_CHECK(&++t == &t);
    FUZZ_CHECK(sameNumber(t.getWeight(), before.getWeight() + 1000));
    break;
  case 5:
    FUZZ_CHECK(&--t == &t);
    // A refused decrement may have printed; left in place, that text would spoil the next check of
    // -=.
    out.take();
    break;
  case 6: {
    // The postfix form returns a reference to a separate tanker holding the old values.
    tanker &old = t++;
    FUZZ_CHECK(&old != &t && sameTanker(old, before));
    FUZZ_CHECK(sameNumber(t.getWeight(), before.getWeight() + 1000));
    break;
  }
  case 7: {
    tanker &old = t--;
    out.take();
    FUZZ_CHECK(&old != &t && sameTanker(old, before));
    break;
  }
  case 8:
    FUZZ_CHECK((t == other) == !(t != other));
    // Each line reads as "if the first holds, so must the rest". None demands that one of <, ==
    // and > hold, which NaN could prevent.
    FUZZ_CHECK(!(t > other) || (t >= other && !(t < other) && !(t == other)));
    FUZZ_CHECK(!(t < other) || (t <= other && !(t > other)));
    FUZZ_CHECK(!(t == other) || (t >= other && t <= other));
    break;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ByteReader in(data, size);
  CoutCapture out;
  car cars[2] = {car("VW", "Polo", 5600), car("Toyota", "Vitz", 7000)};
  tanker tankers[2] = {tanker(), tanker("KT507", 200000, 100000)};
  while (!in.empty()) {
    // Bit 0 picks the object and bit 1 the class: 3 runs carStep on cars[1] with cars[0] as the
    // other, 0 runs tankerStep on tankers[0]. Each pass uses at least this byte, so the loop ends.
    uint8_t which = in.byte();
    int i = which & 1;
    if (which & 2)
      carStep(in, cars[i], cars[1 - i]);
    else
      tankerStep(in, tankers[i], tankers[1 - i], out);
  }
  return 0;
}

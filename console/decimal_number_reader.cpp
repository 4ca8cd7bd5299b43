/*
 * Changes how std::cin parses a double. A facet installed at program start gathers characters
 * while they fit a decimal number, and strtod then converts the gathered field. The first
 * character that does not fit stays in the stream, so "1.2.3" reads 1.2 and leaves ".3".
 */
#include "decimal_number_reader.h"

#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>

DecimalNumberReader::iter_type
DecimalNumberReader::do_get(iter_type in, iter_type end, std::ios_base &,
                            std::ios_base::iostate &state,
                            double &value) const {
  std::string field;
  auto take = [&] {
    field += *in;
    ++in;
  };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (in != end && (*in == '+' || *in == '-'))
    take();
  bool mantissaDigits = false;
  bool point = false;
  while (in != end) {
    char c = *in;
    if (isDigit(c)) {
      mantissaDigits = true;
      take();
    } else if (c == '.' && !point) {
      point = true;
      take();
    } else {
      break;
    }
  }
  // The exponent letter cannot be put back once taken, so "2em" fails with value 0 and leaves "m",
  // rather than reading 2.
  if (in != end && mantissaDigits && (*in == 'e' || *in == 'E')) {
    take();
    if (in != end && (*in == '+' || *in == '-'))
      take();
    while (in != end && isDigit(*in))
      take();
  }
  if (in == end)
    state |= std::ios_base::eofbit;

  char *stop = nullptr;
  double read = std::strtod(field.c_str(), &stop);
  const double largest = std::numeric_limits<double>::max();
  // An empty field needs its own test: strtod stops at its terminating null, just as after a full
  // match.
  if (field.empty() || *stop != '\0') {
    value = 0;
    state |= std::ios_base::failbit;
  } else if (read > largest || read < -largest) {
    // "1e999" converts to infinity and is stored as the largest double.
    value = read > 0 ? largest : -largest;
    state |= std::ios_base::failbit;
  } else {
    value = read;
  }
  return in;
}

namespace {

// Static: a locale deletes a facet whose count of references starts at 0.
DecimalNumberReader decimalNumbers(1);

// Runs once, when the program starts, after the standard streams exist.
struct InstallOnCin {
  InstallOnCin() {
    std::cin.imbue(std::locale(std::cin.getloc(), &decimalNumbers));
  }
} installOnCin;

} // namespace

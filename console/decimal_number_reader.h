#ifndef DECIMAL_NUMBER_READER_H
#define DECIMAL_NUMBER_READER_H

#include <ios>
#include <locale>

// A num_get facet that reads a double the way libstdc++ does, for standard
// libraries that read one differently.
//
// Where a number's text ends is the standard library's choice. libstdc++ ends
// it at the first character that cannot continue a decimal number, so "12abc"
// reads 12 and leaves "abc" to be read next. libc++ (the library of macOS and
// of the browser build) takes every character that could belong to any
// number, hexadecimal letters included, so "12abc" fails whole and reads 0.
// With this facet on a stream, libc++ builds write the same reports as
// libstdc++ ones: the field is taken as libstdc++ takes it, then converted
// whole or not at all. A field that cannot be converted reads 0, and a value
// out of range reads the largest double of its sign, both with failbit.
//
// Builds that need it link decimal_number_reader.cpp, which installs the
// facet on std::cin before main runs; other builds link nothing.
class DecimalNumberReader : public std::num_get<char> {
public:
  using std::num_get<char>::num_get;

protected:
  iter_type do_get(iter_type in, iter_type end, std::ios_base &stream,
                   std::ios_base::iostate &state, double &value) const override;
};

#endif

#ifndef DECIMAL_NUMBER_READER_H
#define DECIMAL_NUMBER_READER_H

#include <ios>
#include <locale>

// A num_get facet that reads a double the way libstdc++ does, for standard
// libraries that read one differently.
//
// Where a number's text ends is fixed by the standard: num_get takes a
// character only if it is allowed as the next character of the field
// ([facet.num.get.virtuals], stage 2), so "12abc" reads 12 and leaves "abc"
// to be read next, as libstdc++ does. libc++ (the library of macOS and of the
// browser build) takes every character that could belong to any number (a to
// f, x, p, i, n), so "12abc" fails whole and reads 0, and "12xyz" reads 0 and
// leaves "yz", a known libc++ bug (llvm-project issue #87969). With this facet
// on a stream, libc++ builds write the same reports as libstdc++ ones: the
// field is taken as libstdc++ takes it, then converted whole or not at all. A
// field that cannot be converted reads 0, and a value out of range reads the
// largest double of its sign, both with failbit.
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

// Arbitrary bytes as the input stream of two chained phone extractions; the
// phones are then printed both ways.

#include "cout_capture.h"
#include "fuzz_check.h"
#include "phone.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

void checkPhone(phone &p) {
  FUZZ_CHECK(p.getPrice() >= 0);
  FUZZ_CHECK(!hasWhitespace(p.getMake()) && !hasWhitespace(p.getModel()));
  // A model is only read after a make.
  FUZZ_CHECK(!p.getMake().empty() || p.getModel().empty());

  CoutCapture out;
  p.print();
  std::ostringstream inserted;
  inserted << p;
  FUZZ_CHECK(out.take() == inserted.str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string prompt =
      "Please enter the details for the phone\n : (make model price): ";
  std::istringstream in(
      std::string(reinterpret_cast<const char *>(data), size));
  phone first("Make", "Model", 1);
  phone second("Make", "Model", 1);
  bool firstFailed;
  {
    CoutCapture out;
    in >> first;
    firstFailed = in.fail();
    in >> second;
    FUZZ_CHECK(out.take() == prompt + prompt);
  }
  checkPhone(first);
  checkPhone(second);
  // Once the stream has failed, every later phone is reset.
  if (firstFailed) {
    FUZZ_CHECK(second.getMake().empty() && second.getModel().empty() &&
               second.getPrice() == 0);
  }
  return 0;
}

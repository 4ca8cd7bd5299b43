// Arbitrary bytes as the input stream of tanker's operator>>, then the tanker
// is printed, compared and stepped, so that a bad state would show.

#include "cout_capture.h"
#include "fuzz_check.h"
#include "tanker.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);
  CoutCapture out;

  std::istringstream in(input);
  tanker t("before", 1, 1);
  in >> t;
  FUZZ_CHECK(out.take() == "Please enter the details of the tanker\n"
                           "Usage: name weight volume: ");

  // The name is the input's first word, or "unamed" when there is none.
  std::istringstream words(input);
  std::string firstWord;
  words >> firstWord;
  FUZZ_CHECK(t.getName() == (firstWord.empty() ? "unamed" : firstWord));
  FUZZ_CHECK(!hasWhitespace(t.getName()));
  FUZZ_CHECK(t.getWeight() >= 0 && t.getVolume() >= 0);

  std::ostringstream line;
  line << t;
  const std::string written = line.str();
  FUZZ_CHECK(written.compare(0, t.getName().size() + 2, t.getName() + ", ") ==
             0);
  FUZZ_CHECK(written.back() == '\n');

  FUZZ_CHECK(t == t && !(t != t) && t >= t && t <= t && !(t > t) && !(t < t));

  tanker stepped = t;
  tanker &before = stepped++;
  FUZZ_CHECK(before == t && before.getName() == t.getName());
  FUZZ_CHECK(stepped.getWeight() == t.getWeight() + 1000);
  FUZZ_CHECK(stepped.getVolume() == t.getVolume() + 1000);
  // The decrement is never refused after the increment.
  --stepped;
  FUZZ_CHECK(out.take().empty());
  FUZZ_CHECK(stepped.getWeight() == (t.getWeight() + 1000) - 1000);
  FUZZ_CHECK(stepped.getVolume() == (t.getVolume() + 1000) - 1000);
  return 0;
}

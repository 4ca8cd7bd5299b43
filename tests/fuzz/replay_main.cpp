// Runs a fuzz target's checks once on every file in the folders given: the
// seed corpus and the inputs of past findings. Used by the ordinary test run,
// with any compiler, so a fixed finding stays fixed.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv) {
  namespace fs = std::filesystem;
  int replayed = 0;
  for (int i = 1; i < argc; i++) {
    if (!fs::is_directory(argv[i]))
      continue;
    for (const fs::directory_entry &entry : fs::directory_iterator(argv[i])) {
      if (!entry.is_regular_file() ||
          entry.path().filename().string().front() == '.')
        continue;
      std::ifstream file(entry.path(), std::ios::binary);
      std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()),
                             bytes.size());
      replayed++;
    }
  }
  std::cout << replayed << " inputs replayed\n";
  return replayed > 0 ? 0 : 1;
}

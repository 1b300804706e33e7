// libFuzzer target of the dictionary reader: the input is the content of one dictionary file,
// which is read once with each of the three line handlers. A checking handler in front of each
// real handler traps when the reader hands over a line that breaks its contract.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dictionary/DicoLineHandler.h"
#include "dictionary/DictionaryLoader.h"

namespace {

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

// What the reader promises every handler: 1 to 5 tokens of 1 to 2047 bytes without separators,
// the unused slots null, and line numbers that grow.
class CheckingHandler final : public qorts::DicoLineHandler {
 public:
  explicit CheckingHandler(qorts::DicoLineHandler& inner) : inner_(inner) {}

  HRESULT HandleLine(char** tokens, int count, const char* path, int line) override {
    Check(count >= 1 && count <= qorts::kDicoMaxTokens);
    Check(line > lastLine_);
    lastLine_ = line;
    for (int i = 0; i < count; ++i) {
      const size_t length = std::strlen(tokens[i]);
      Check(length >= 1 && length < static_cast<size_t>(qorts::kDicoLineBufferSize));
      Check(std::strpbrk(tokens[i], " \t\n") == nullptr);
    }
    for (int i = count; i < qorts::kDicoMaxTokens; ++i) Check(tokens[i] == nullptr);
    return inner_.HandleLine(tokens, count, path, line);
  }

 private:
  qorts::DicoLineHandler& inner_;
  int lastLine_ = 0;
};

// One file per fuzzing process (fork mode runs several), rewritten for every input.
const std::string& InputPath() {
  static const std::string path = [] {
    const char* directory = std::getenv("TMPDIR");
    std::string p = directory != nullptr && directory[0] != '\0' ? directory : "/tmp";
    return p + "/qorts-dico-fuzz-" + std::to_string(getpid()) + ".dicts";
  }();
  return path;
}

bool WriteInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(InputPath().c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!WriteInput(data, size)) std::abort();
  qorts::DictsLineHandler dicts;
  qorts::IidtsLineHandler iidts;
  qorts::ClsidtsLineHandler clsidts;
  qorts::DicoLineHandler* handlers[] = {&dicts, &iidts, &clsidts};
  for (qorts::DicoLineHandler* handler : handlers) {
    CheckingHandler checking(*handler);
    qorts::ReadDicoFile(InputPath().c_str(), &checking);
  }
  return 0;
}

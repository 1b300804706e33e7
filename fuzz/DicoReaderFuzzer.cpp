// libFuzzer target of the dictionary reader: the input is the content of one dictionary file,
// which is read once with each of the three line handlers. A checking handler in front of each
// real handler records what the reader hands over; the record must match a model of the reader
// built from the input's bytes, or the target traps.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/DicoLineHandler.h"
#include "dictionary/DictionaryLoader.h"

namespace {

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

struct Call {
  int line;
  std::vector<std::string> tokens;
  bool operator==(const Call& other) const { return line == other.line && tokens == other.tokens; }
};

// The reader as a model: reads of at most 2047 bytes that end after a line feed, each read a
// C string (an embedded NUL ends it), a carriage return before the line feed dropped (also when
// the line feed is the first byte after a full read), comment and blank reads counted but not
// handed over, the further reads of a line whose first read was a comment that filled the buffer
// counted but not handed over, at most five tokens split on space, tab and line feed.
std::vector<Call> ModelCalls(const uint8_t* data, size_t size) {
  constexpr size_t kMaxRead = qorts::kDicoLineBufferSize - 1;
  std::vector<Call> calls;
  size_t at = 0;
  int line = 0;
  // The next read's text; `endsLine` false when it stopped at 2047 bytes before a line feed.
  auto nextRead = [&](bool& endsLine) {
    size_t end = at;
    while (end < size && end - at < kMaxRead) {
      if (data[end++] == '\n') break;
    }
    std::string read(reinterpret_cast<const char*>(data + at), end - at);
    endsLine = read.size() < kMaxRead || read.back() == '\n';
    at = end;
    read = read.c_str();  // what strlen sees
    const size_t n = read.size();
    if (n >= 2 && read[n - 1] == '\n' && read[n - 2] == '\r') {
      read.erase(n - 2, 1);
    } else if (n == kMaxRead && read[n - 1] == '\r' && at < size && data[at] == '\n') {
      read[n - 1] = '\n';
      ++at;
      endsLine = true;
    }
    return read;
  };
  while (at < size) {
    bool endsLine = true;
    const std::string read = nextRead(endsLine);
    ++line;
    if (!read.empty() && (read[0] == '#' || (read[0] == '/' && read.size() > 1 && read[1] == '/'))) {
      while (!endsLine && at < size) {
        nextRead(endsLine);
        ++line;
      }
      continue;
    }
    Call call{line, {}};
    std::string token;
    for (char c : read) {
      if (c == ' ' || c == '\t' || c == '\n') {
        if (!token.empty()) call.tokens.push_back(token);
        token.clear();
      } else {
        token += c;
      }
      if (call.tokens.size() == static_cast<size_t>(qorts::kDicoMaxTokens)) break;
    }
    if (!token.empty() && call.tokens.size() < static_cast<size_t>(qorts::kDicoMaxTokens)) {
      call.tokens.push_back(token);
    }
    if (!call.tokens.empty()) calls.push_back(call);
  }
  return calls;
}

// Records every call, checks the unused token slots, and lets the real handler judge the line.
class CheckingHandler final : public qorts::DicoLineHandler {
 public:
  explicit CheckingHandler(qorts::DicoLineHandler& inner) : inner_(inner) {}

  HRESULT HandleLine(char** tokens, int count, const char* path, int line) override {
    Check(count >= 1 && count <= qorts::kDicoMaxTokens);
    Call call{line, {}};
    for (int i = 0; i < count; ++i) call.tokens.emplace_back(tokens[i]);
    for (int i = count; i < qorts::kDicoMaxTokens; ++i) Check(tokens[i] == nullptr);
    // Every line is told ahead first, its tokens untouched since.
    Check(!ahead_.empty() && ahead_.front() == call.tokens);
    if (!ahead_.empty()) ahead_.erase(ahead_.begin());
    calls.push_back(call);
    const HRESULT result = inner_.HandleLine(tokens, count, path, line);
    refused = result < 0;
    return result;
  }

  void LineAhead(char** tokens, int count) override {
    Check(count >= 1 && count <= qorts::kDicoMaxTokens);
    inner_.LineAhead(tokens, count);
    // At most kDicoLinesAhead lines are ahead of the one to be handled next.
    ahead_.emplace_back(tokens, tokens + count);
    Check(ahead_.size() <= static_cast<size_t>(qorts::kDicoLinesAhead) + 1);
  }

  // Whether every line told ahead was handled too.
  bool AllHandled() const { return ahead_.empty(); }

  std::vector<Call> calls;
  bool refused = false;

 private:
  qorts::DicoLineHandler& inner_;
  std::vector<std::vector<std::string>> ahead_;  // told ahead, not yet handled
};

// One file per fuzzing process (fork mode runs several), rewritten for every input and removed
// when the process exits normally.
const std::string& InputPath() {
  static const std::string path = [] {
    const char* directory = std::getenv("TMPDIR");
    std::string p = directory != nullptr && directory[0] != '\0' ? directory : "/tmp";
    return p + "/qorts-dico-fuzz-" + std::to_string(getpid()) + ".dicts";
  }();
  return path;
}

void RemoveInput() { std::remove(InputPath().c_str()); }

bool WriteInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(InputPath().c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InputPath();  // built before RemoveInput is registered, so that it outlives the call
  std::atexit(&RemoveInput);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!WriteInput(data, size)) std::abort();
  const std::vector<Call> expected = ModelCalls(data, size);
  qorts::DictsLineHandler dicts;
  qorts::IidtsLineHandler iidts;
  qorts::ClsidtsLineHandler clsidts;
  qorts::DicoLineHandler* handlers[] = {&dicts, &iidts, &clsidts};
  for (qorts::DicoLineHandler* handler : handlers) {
    CheckingHandler checking(*handler);
    const HRESULT result = qorts::ReadDicoFile(InputPath().c_str(), &checking);
    // Every line up to the first refused one, in order; all of them when none is refused.
    Check(result == (checking.refused ? E_FAIL : S_OK));
    Check(checking.calls.size() <= expected.size());
    if (!checking.refused) Check(checking.calls.size() == expected.size() && checking.AllHandled());
    for (size_t i = 0; i < checking.calls.size(); ++i) Check(checking.calls[i] == expected[i]);
  }
  return 0;
}

// qordico check and the library's dictionary load agree: every line that a finding names is a
// line that the library's reader reported, with the same number and the same tokens, and every
// line that the library refuses or reports as a conflict is named by a finding. Run over the
// reader fuzzer's corpus and over a table of hand-made files, each in a directory of its own.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "QorSysTSDiagnostics.h"
#include "support/DictionaryFiles.h"

namespace {

using Key = std::pair<std::string, int>;

struct LoadSeen {
  std::map<Key, std::vector<std::string>> lines;
  std::set<Key> refusedOrConflicting;
};

void Record(const QorSysTSDiagLoadEvent* e, void* context) {
  auto& seen = *static_cast<LoadSeen*>(context);
  if (e->step == QorSysTSDiagLoadLine) {
    seen.lines[{e->file, e->line}] = std::vector<std::string>(e->tokens, e->tokens + e->count);
  } else if (e->step == QorSysTSDiagLoadLineRefused || e->step == QorSysTSDiagLoadConflict) {
    seen.refusedOrConflicting.insert({e->file, e->line});
  }
}

// qordico check --format=json on the directory list of this process.
nlohmann::json RunCheck() {
  const std::string command = std::string("'") + QORDICO_PROGRAM + "' --format=json check 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return nlohmann::json();
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return nlohmann::json::parse(out, nullptr, false);
}

// Loads the directory in this process and checks it with qordico; returns the findings' kinds.
std::multiset<std::string> ExpectAgreement(const std::string& directory) {
  setenv("QorDictionaryPath", directory.c_str(), 1);
  LoadSeen seen;
  const std::string err = qorts_test::CapturedStderr(
      [&] { EXPECT_EQ(QorSysTSDiagLoadDictionaries(&Record, &seen, nullptr), 1); });
  static_cast<void>(err);
  const nlohmann::json doc = RunCheck();
  EXPECT_TRUE(doc.is_object()) << "qordico's output is no JSON document";
  std::multiset<std::string> kinds;
  std::set<Key> named;
  if (!doc.is_object()) return kinds;
  for (const nlohmann::json& f : doc["findings"]) {
    kinds.insert(f["kind"].get<std::string>());
    if (f["file"].is_null() || f["line"].is_null()) continue;
    const Key key{f["file"].get<std::string>(), f["line"].get<int>()};
    named.insert(key);
    const auto line = seen.lines.find(key);
    if (line == seen.lines.end()) {
      ADD_FAILURE() << "qordico names " << key.first << " line " << key.second << ", which the library did not report";
      continue;
    }
    EXPECT_EQ(f["tokens"].get<std::vector<std::string>>(), line->second) << key.first << " line " << key.second;
  }
  for (const Key& key : seen.refusedOrConflicting) {
    EXPECT_EQ(named.count(key), 1U) << "no finding names " << key.first << " line " << key.second;
  }
  return kinds;
}

// ---- The reader fuzzer's corpus --------------------------------------------------------------

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  std::string list = QORDICO_CORPUS_FILES;
  for (size_t begin = 0; begin <= list.size();) {
    const size_t end = list.find(',', begin);
    const std::string file = list.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (!file.empty()) files.push_back(file);
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return files;
}

class CorpusFile : public testing::TestWithParam<std::string> {};

TEST_P(CorpusFile, QordicoAndTheLoadAgree) {
  std::FILE* in = std::fopen((std::string(QORDICO_CORPUS_DIR) + "/" + GetParam()).c_str(), "rb");
  ASSERT_NE(in, nullptr);
  std::string content;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) content.append(buffer, n);
  std::fclose(in);
  const std::string directory = qorts_test::MakeTempDirectory();
  qorts_test::WriteFile(directory, GetParam(), content);
  ExpectAgreement(directory);
}

std::string TestName(const testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (const char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFile, testing::ValuesIn(CorpusFiles()), TestName);

// ---- Hand-made files, with the kinds of finding that each must give ---------------------------

struct HandMade {
  const char* name;
  const char* file;
  const char* content;
  std::multiset<std::string> kinds;
};

class HandMadeFile : public testing::TestWithParam<HandMade> {};

TEST_P(HandMadeFile, QordicoAndTheLoadAgree) {
  const HandMade& c = GetParam();
  const std::string directory = qorts_test::MakeTempDirectory();
  qorts_test::WriteFile(directory, c.file, c.content);
  EXPECT_EQ(ExpectAgreement(directory), c.kinds);
}

const HandMade kHandMade[] = {
    // A carriage return inside a line is a byte of a token: the interface "IShape\rIRound".
    {"CarriageReturnInLine", "Cr.dicts", "LaCircle IShape\rIRound QorShapes\n", {"no-interface-identifier"}},
    {"CarriageReturnLineEnds", "Crlf.iidts", "{5D0C6A10-1B2E-4C3D-8E9F-102132435465} ILaOne\r\n", {}},
    {"SecondKeywordPair", "Pair.dicts", "LaA ILaA LaLib ITFLEAF LaX EXTENDED_BY LaY\n",
     {"keyword-pair-dropped", "no-interface-identifier"}},
    {"StrayWords", "Stray.dicts", "LaA ILaA LaLib ITFLEAF LaX stray more\n", {"tokens-dropped", "no-interface-identifier"}},
    {"NotAHexDigit", "Hex.iidts", "{5D0C6A10-1B2E-4C3D-8E9F-1021324354G5} ILaG\n", {"identifier-byte"}},
    {"NoHyphen", "Hyphen.clsidts", "{5D0C6A10-1B2E-4C3D-8E9Fx102132435465} LaG\n", {"identifier-byte"}},
    {"IidConflict", "Twice.iidts",
     "{5D0C6A10-1B2E-4C3D-8E9F-102132435465} ILaOne\n{5D0C6A10-1B2E-4C3D-8E9F-102132435465} ILaTwo\nnever read\n",
     {"conflict", "refused-line"}},
    {"LibraryIgnored", "Ignored.clsidts",
     "{5D0C6A30-1B2E-4C3D-8E9F-102132435465} LaP\n{5D0C6A30-1B2E-4C3D-8E9F-102132435465} LaP LaLib\n",
     {"library-ignored"}},
    {"RefusedLine", "Refused.dicts", "LaA ILaA\nLaB ILaB LaLib\n", {"refused-line"}},
    {"PairConflict", "Pairs.dicts", "LaA ILaA LaOne\nLaA ILaA LaTwo\n", {"conflict", "no-interface-identifier"}},
    {"LibraryAsPath", "Path.dicts", "LaA ILaA ./libLa.so\n", {"library-path", "no-interface-identifier"}},
};

INSTANTIATE_TEST_SUITE_P(Table, HandMadeFile, testing::ValuesIn(kHandMade),
                         [](const testing::TestParamInfo<HandMade>& info) { return std::string(info.param.name); });

}  // namespace

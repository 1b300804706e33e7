// The re-entrant tokenizer keeps the contract of strtok_r.
#include "runtime/QorSysTSStrtok.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the tokenizer in two ways. Split runs it to the end of its own copy of a text, because a
// strtok_r style call writes into the characters it scans, and a table compares the collected
// tokens. The last test advances two texts in turn, each through its own context. In both, the
// first call passes the text and later calls pass null to continue from the context.
std::vector<std::string> Split(std::string text, const char* delimiters) {
  std::vector<std::string> tokens;
  char* context = nullptr;
  for (char* token = qorts::QorSysTSStrtok(&text[0], delimiters, &context); token != nullptr;
       token = qorts::QorSysTSStrtok(nullptr, delimiters, &context)) {
    tokens.emplace_back(token);
  }
  return tokens;
}

TEST(QorSysTSStrtok, SplitsLikeStrtokR) {
  struct Case {
    const char* text;
    const char* delimiters;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"/a;/b", ";", {"/a", "/b"}},
      {";;/a;;;/b;", ";", {"/a", "/b"}},
      {"", ";", {}},
      {";;;", ";", {}},
      {"one", ";", {"one"}},
      {" a b ", "; ", {"a", "b"}},
      {"a b;c", ";", {"a b", "c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.text, c.delimiters), c.tokens) << c.text;
}

TEST(QorSysTSStrtok, TwoSplitsInterleaveWithTheirOwnContexts) {
  char first[] = "a;b";
  char second[] = "x;y";
  char* c1 = nullptr;
  char* c2 = nullptr;
  EXPECT_STREQ(qorts::QorSysTSStrtok(first, ";", &c1), "a");
  EXPECT_STREQ(qorts::QorSysTSStrtok(second, ";", &c2), "x");
  EXPECT_STREQ(qorts::QorSysTSStrtok(nullptr, ";", &c1), "b");
  EXPECT_STREQ(qorts::QorSysTSStrtok(nullptr, ";", &c2), "y");
  // Asked twice on purpose: a context that has run out must keep giving null and not start over.
  EXPECT_EQ(qorts::QorSysTSStrtok(nullptr, ";", &c1), nullptr);
  EXPECT_EQ(qorts::QorSysTSStrtok(nullptr, ";", &c1), nullptr);
}

}  // namespace

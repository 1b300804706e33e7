// Writes the manual page qordico.1 from the help texts (Help.cpp): qordico_manpage OUTPUT VERSION.
// Each text becomes a section set without filling, so that the page shows what --help prints.
#include <cstdio>
#include <string>

#include "Help.h"

namespace {

// The text as roff lines: a backslash written as \e, a line that begins with a control
// character protected by \&.
std::string Roff(const char* text) {
  std::string out;
  bool lineStart = true;
  for (const char* p = text; *p != '\0'; ++p) {
    if (lineStart && (*p == '.' || *p == '\'')) out += "\\&";
    if (*p == '\\') {
      out += "\\e";
    } else {
      out += *p;
    }
    lineStart = *p == '\n';
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qordico_manpage OUTPUT VERSION\n");
    return 2;
  }
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out,
               ".TH QORDICO 1 \"\" \"QorSysTSObjectModeler %s\" \"User Commands\"\n"
               ".SH NAME\n"
               "qordico \\- inspect the dictionaries of QorSysTSObjectModeler\n",
               argv[2]);
  for (int i = 0; i < qordico::kHelpTextCount; ++i) {
    const qordico::HelpText& help = qordico::kHelpTexts[i];
    const std::string title = i == 0 ? std::string("DESCRIPTION") : "COMMAND " + std::string(help.name);
    std::fprintf(out, ".SH \"%s\"\n.nf\n%s.fi\n", title.c_str(), Roff(help.text).c_str());
  }
  std::fprintf(out, ".SH ENVIRONMENT\n.TP\n.B QorDictionaryPath\nthe dictionary directories, separated by ';'\n");
  return std::fclose(out) == 0 ? 0 : 1;
}

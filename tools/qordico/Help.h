// The help texts of qordico: what --help prints, and what its manual page is made of.
#ifndef QORDICO_HELP_H
#define QORDICO_HELP_H

namespace qordico {

struct HelpText {
  const char* name;  // "main", or the command's name
  const char* text;  // as --help prints it
};

// The main text first, then one per command.
extern const HelpText kHelpTexts[];
extern const int kHelpTextCount;

// The text of `name`, or null.
const char* FindHelp(const char* name);

}  // namespace qordico

#endif  // QORDICO_HELP_H

// What check finds, for the text report and the JSON document alike.
#ifndef QORDICO_FINDINGS_H
#define QORDICO_FINDINGS_H

#include <string>
#include <vector>

namespace qordico {

struct Finding {
  std::string file;  // empty when the finding concerns no file
  int line = 0;      // from 1, or 0
  bool error = true;  // an error fails check; a warning only with --strict
  std::string message;
  bool conflict = false;  // a declaration that the load refused for an earlier one
};

using Findings = std::vector<Finding>;

// A dictionary file that the load read, in the order of the load, and its refused line (or 0).
struct FileRead {
  std::string path;
  int refusedLine = 0;
};

// The lines that the library accepts but that do not do what they seem to, as warnings; the
// files are read again here, in the load's order, only for this. A conflict of `findings` (a
// finding whose message begins "conflicting declaration") gets the earlier declaration that
// stays added to its message. `librariesLoaded`: the dictionaries' libraries were loaded first, so
// that their meta objects name interfaces too.
void LintFiles(const std::vector<FileRead>& files, bool librariesLoaded, Findings& findings);

}  // namespace qordico

#endif  // QORDICO_FINDINGS_H

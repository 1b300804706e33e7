// What the child processes of qordico do alike on every platform.
#include "ChildProcess.h"

namespace qordico {

ChildProcess::~ChildProcess() {
  if (running_) {
    Kill();
    Wait();
  }
  CloseEnds();
}

int SilenceDescriptor(int fd) {
  const int saved = CopyDescriptor(fd);
  const int null = OpenNullDevice();
  if (null >= 0) MoveDescriptor(null, fd);
  return saved;
}

void RestoreDescriptor(int fd, int saved) {
  if (saved >= 0) MoveDescriptor(saved, fd);
}

}  // namespace qordico

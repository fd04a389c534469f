// The file-name checks made before a file is received or sent, their report
// to the operator or the connected station, and the Esc hint.
#include <filesystem>

#include "core/core.h"
#include "platform/failure.h"
#include "tools/tools.h"

namespace nodus {

void fileExists(Nodus& n) {
  const std::string& name = n.st.fileName;
  // A name outside the drives or in a missing folder is no "missing file":
  // it goes to the error recovery like any unusable name.
  fs::path host = n.files.resolve(name);
  std::error_code ec;
  if (!fs::is_directory(host.parent_path(), ec)) throw Failure(err::pathNotFound, name);
  n.st.fileFound = n.files.fileSize(name) > 0 ? 1 : 0;
}

void reportLine(Nodus& n) {
  checkCarrier(n);
  if (n.st.remoteConnected == 1)
    sendLine(n);
  else
    n.con.printLine(n.st.outText);
}

void requireNoFile(Nodus& n) {
  fileExists(n);
  if (n.st.fileFound > 0) {
    n.st.outText = n.st.CR + "  File Esistente !!!";
    reportLine(n);
  }
}

void requireFile(Nodus& n) {
  fileExists(n);
  if (n.st.fileFound == 0) {
    n.st.outText = n.st.CR + "  File Inesistente !!!";
    reportLine(n);
  }
}

void showEscHint(Nodus& n) {
  n.con.printLine();
  n.con.printLine("  Esc = Chiude il file ed esce ");
  n.con.printLine();
}

}  // namespace nodus

// Where the installed program finds its manual: beside its own binary in the
// tree it was installed or unpacked into, else where it was configured to go.
#pragma once
#include <filesystem>

namespace nodus {

// The first of <binary>/../share/doc/nodus and the configured install folder
// that holds nodus.doc; the configured one when neither does.
std::filesystem::path installedDocDir();

}  // namespace nodus

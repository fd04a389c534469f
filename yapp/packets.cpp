// PLACEHOLDER: not built yet; its issue replaces this file.
#include "yapp/yapp.h"

namespace nodus {

void readPacketHeader(Nodus&) {}
void readPacketBody(Nodus&) {}
bool parseHeaderData(const std::string&, std::string&, int32_t&) { return false; }
std::string buildHeaderPacket(const std::string&, const std::string&) { return {}; }
std::string buildResumePacket(int32_t) { return {}; }

}  // namespace nodus

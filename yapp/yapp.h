// Routines of the YAPP file transfer: packets, reception, sending, the
// progress panel and the supervision of a running transfer.
#pragma once
#include <string>

#include "core/nodus.h"

namespace nodus {

// --- packets (packets.cpp)
void readPacketHeader(Nodus& n);
void readPacketBody(Nodus& n);
// The failure path of the packet reader and of Esc on a silent link:
// endTransfer, CN, then the transfer is abandoned.
[[noreturn]] void cancelTransfer(Nodus& n);
// endTransfer, the packet to the other station, then the transfer is
// abandoned: how cancelTransfer and abortByUser end.
[[noreturn]] void abandonTransfer(Nodus& n, const std::string& packet);
// Header data as the receiver parses it; false when unusable.
bool parseHeaderData(const std::string& data, std::string& name, int32_t& size);
// HD packet for a name (no drive or directory) and a size text.
std::string buildHeaderPacket(const std::string& name, const std::string& sizeText);
// RE packet asking to resume after offset bytes.
std::string buildResumePacket(int32_t offset);

// --- reception (receive.cpp)
void yappReceiveLoop(Nodus& n);
void receiveFile(Nodus& n);
void detectAutoYapp(Nodus& n);
void stripPath(Nodus& n);

// --- send menu (send_menu.cpp)
void sendMenu(Nodus& n);
void openSendFile(Nodus& n);

// --- sending (send.cpp)
void yappSend(Nodus& n);
void checkResumeRequest(Nodus& n);
void sendDataBlock(Nodus& n, char lengthByte, int count);
void pollDuringSend(Nodus& n);

// --- progress panel (progress.cpp)
void showProgress(Nodus& n);
float timeOfDaySeconds(Nodus& n);
std::string formatMinSec(float seconds);

// --- supervision (supervision.cpp)
void readLinkByte(Nodus& n);
// readLinkByte, then whether the byte is the one expected.
bool nextByteIs(Nodus& n, const std::string& expected);
void armWatchdog(Nodus& n);
void onWatchdog(Nodus& n);
// Runs onWatchdog when the deadline has passed; true when it did.
bool checkWatchdog(Nodus& n);
[[noreturn]] void abortByUser(Nodus& n);
void showAbort(Nodus& n);
void showKeyboardDisabled(Nodus& n);

}  // namespace nodus

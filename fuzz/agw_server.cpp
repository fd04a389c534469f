// Fuzz target: the AGWPE server under clients' requests of any kind and any
// content, with frames from the air between them, on a station of its own.
// Checks that every answer is a whole frame, that a client's queue stays
// within its bound, and that the connections of clients gone end on the
// air.
#include "tnc/agw/agw_server.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "station_channel.h"
#include "test_platform.h"
#include "world.h"

using namespace nodus;
using namespace nodus::fuzz;

namespace {
constexpr const char* kCalls[] = {"IK0ABC", "IK0ABC-1", "N0B", "IW2AAA", "CQ", ""};
constexpr char kKinds[] = "RGgHkmXxMVKCvcDdYyP?";

std::string call(Input& in) { return kCalls[in.byte() % 6]; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  test::TestClock clock;
  test::StationChannel channel;
  AgwServer server(channel, clock, {"test", {}, {}});
  const int clients[] = {server.open("a"), server.open("b")};
  bool open[] = {true, true};
  while (in.remaining() > 0) {
    const int who = in.byte() % 2;
    const uint8_t what = in.byte();
    clock.t += (what & 3) * 0.5;
    if (what >> 6 == 3) {
      // A frame from the air, to a call of the clients' or another.
      Ax25Frame f;
      f.source = *parseCall("N0B");
      f.dest = *parseCall(in.byte() & 1 ? "IK0ABC" : "IW2AAA");
      f.type = Ax25Type(in.byte() % 14);
      f.pf = in.byte() & 1;
      f.command = in.byte() & 1;
      f.ns = in.byte() % 8;
      f.nr = in.byte() % 8;
      if (f.type == Ax25Type::I || f.type == Ax25Type::UI) f.info = std::string(in.byte() % 64, 'x');
      channel.hear(f, clock.t);
    } else if (what >> 6 == 2) {
      if (channel.station.nextDeadline() <= clock.t) {
        channel.station.tick(clock.t);
        channel.flush(clock.t);
      }
    } else if (open[who]) {
      AgwFrame f;
      f.port = in.byte() % 3 == 0 ? 1 : 0;
      f.kind = kKinds[in.byte() % (sizeof kKinds - 1)];
      f.pid = in.byte();
      f.from = call(in);
      f.to = call(in);
      f.data = std::string(in.byte() % 40, char(in.byte()));
      if (!f.data.empty() && (f.kind == 'V' || f.kind == 'v')) f.data[0] = char(in.byte() % 10);
      std::string why;
      if (!server.fromClient(clients[who], encodeAgw(f), clock.t, why)) {
        server.close(clients[who], clock.t);
        open[who] = false;
      }
    }
    for (int c = 0; c < 2; ++c) {
      if (!open[c]) continue;
      const std::string_view pending = server.pending(clients[c]);
      if (pending.size() > AgwServer::kMostHeld + kAgwHeader + 4096)
        broken("a client's queue beyond its bound");
      // Read now and then, as a slow client does.
      if (in.byte() & 1) {
        const AgwDecoded d = decodeAgw(pending);
        if (d.broken || d.used != pending.size()) broken("an answer that is no whole frame");
        server.sent(clients[c], pending.size(), clock.t);
      }
    }
  }
  for (int c = 0; c < 2; ++c)
    if (open[c]) server.close(clients[c], clock.t);
  // With nobody answering on the air, every link ends by its retries.
  for (int i = 0; i < 2000 && server.connections() > 0; ++i) {
    clock.t += 1;
    channel.station.tick(clock.t);
    channel.flush(clock.t);
  }
  if (server.connections() > 0) broken("a gone client's connection never ended");
  return 0;
}

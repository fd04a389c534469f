// The simulated radio side of the software TNC: the demo station that
// answers a connect to IK0DEM and the visiting station that the BBS command
// brings, so that NODUS works at once with no radio at all.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "tnc/radio/radio.h"
#include "tnc/radio/sim_station.h"

namespace nodus {

class SimRadio final : public Radio {
 public:
  void start(RadioEvents& events, double t) override;
  double deadline() const override;
  void onTime(double t) override;
  Connection connect(const Path& to, double t) override;
  void disconnect(Connection c, double t) override;
  void sendPacket(Connection c, std::string_view data, double t) override {
    if (c != id_ || !station_) return;
    for (char b : data) station_->take(uint8_t(b), t);
  }
  bool packetises() const override { return false; }
  bool produceOnDemand(double t) override { return station_ && station_->sendNextBlock(t); }
  RadioSide side() const override { return kSimSide; }
  std::span<const TncCommand> commands() const override;
  std::string command(const std::string& name, const std::string& arg, double t) override;
  std::string help() const override;

 private:
  void connected(std::unique_ptr<SimStation> station, double t);
  SimStation::Emit toTnc();

  RadioEvents* events_ = nullptr;
  std::unique_ptr<SimStation> station_;
  Connection id_ = kNoConnection, lastId_ = kNoConnection;
  // A connect's answer, told on the next pass: up (the demo station) or
  // nobody there.
  std::optional<bool> answer_;
};

}  // namespace nodus

// The AX.25 station under the TNC: our calls (MYCALL, MYALIAS) and the data
// links they hold, one per connection. Every frame heard is sorted here
// first: to the link it belongs to, to a new link for a call we take, to the
// digipeater, or answered DM. Pure like the link: frames and the time in,
// frames and indications out.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tnc/ax25/ax25_frame.h"
#include "tnc/ax25/ax25_link.h"

namespace nodus {

// Names one link of the station for as long as it lives; 0 is none.
using Ax25Handle = uint32_t;

// Where the station put a frame it was given.
enum class Ax25Sorted {
  monitor,     // not for us: others' traffic, UI frames, or nothing to answer
  link,        // to the link it belongs to
  newLink,     // a call taken by a new link
  refused,     // a call refused with DM, CONOK OFF (takeRefused() has it)
  busy,        // a call refused with DM: no link free (takeRefused() too)
  answered,    // a command for us that no link holds, answered DM
  digipeated,  // repeated as a digipeater (DIGIPEAT ON)
  notYet,      // through a digipeater still to repeat it
};

// A link's indication, with the link it came from.
struct Ax25StationEvent {
  Ax25Handle link;
  Ax25Indication indication;
  std::vector<Ax25Address> path;  // connected: the digipeaters towards the station
};

class Ax25Station {
 public:
  explicit Ax25Station(Ax25Address mycall);

  // Our identity: a link made from now on answers to these.
  void setMycall(const Ax25Address& mycall) { mycall_ = mycall; }
  const Ax25Address& mycall() const { return mycall_; }
  void setAlias(std::optional<Ax25Address> alias) { alias_ = std::move(alias); }
  bool answersTo(const Ax25Address& call) const;

  // What the TNC's settings say: every link's parameters, whether a call is
  // taken at all (CONOK), whether we digipeat, how many links may be up for
  // a station's call to be taken (the owner's connects are its own to
  // limit), and whether the TNC is too full for more data (RNR on every
  // link).
  void setParams(const Ax25LinkParams& params);
  void setConok(bool on) { conok_ = on; }
  void setDigipeat(bool on) { digipeat_ = on; }
  void setMostLinks(int n) { mostLinks_ = n; }
  void setBusy(bool busy);
  void setTrace(Ax25Trace trace);
  // The calls the channel's other user holds (nodus-tnc's AGWPE clients): a
  // frame to one is ours as to MYCALL, and a call to one makes a link
  // whatever CONOK and the free streams say, since its holder decides.
  void setRegistered(std::function<bool(const Ax25Address&)> registered) {
    registered_ = std::move(registered);
  }
  // One link refused I frames (RNR) while its owner cannot take more, beside
  // the whole station's busy.
  void setLinkBusy(Ax25Handle h, bool busy);

  // A connect from MYCALL: the new link's handle.
  Ax25Handle connect(const Ax25Address& remote, const std::vector<Ax25Address>& via, double now);
  // A connect from `local`, a call of the channel's other user.
  Ax25Handle connect(const Ax25Address& local, const Ax25Address& remote, const std::vector<Ax25Address>& via,
                     double now);
  // The owner's requests to one link; a handle no longer held is ignored.
  void disconnect(Ax25Handle h, double now);
  void hangUp(Ax25Handle h, double now);
  void send(Ax25Handle h, std::string_view bytes, double now);
  // The link's bytes not yet in a frame dropped; how many (Ax25Link::dropQueued).
  size_t dropQueued(Ax25Handle h);

  // Every frame heard on the channel.
  Ax25Sorted receive(const Ax25Frame& f, double now);
  void tick(double now);
  double nextDeadline() const;
  // For the codec: whether a frame with these addresses belongs to a link
  // running modulo 128.
  bool extendedFor(const Ax25Frame& addressed) const;

  // What goes out: the links' frames, digipeated ones and our DMs, in order.
  std::vector<Ax25Frame> takeFrames();
  // The links' indications. A link that has ended is gone at once: its
  // handle names nothing any more.
  std::vector<Ax25StationEvent> takeEvents();
  // The calls refused since the last look (CONOK OFF, or no link free), as
  // heard.
  std::vector<Ax25Frame> takeRefused();

  // The link behind a handle, or null when it has ended.
  const Ax25Link* link(Ax25Handle h) const;
  size_t links() const { return links_.size(); }
  // The handle the last new link got (a connect, or a call taken).
  Ax25Handle newest() const { return lastHandle_; }
  bool takesCall() const { return int(links_.size()) < mostLinks_; }
  // Ends every link at once, as a lost device does: nothing more is sent.
  void reset();

 private:
  struct Held {
    Ax25Handle handle;
    std::unique_ptr<Ax25Link> link;
    bool ownerBusy = false;
  };
  Held* find(Ax25Handle h);
  Held* linkFor(const Ax25Frame& f);
  Held& add(const Ax25Address& local);
  void collect();
  void answer(const Ax25Frame& f, Ax25Type type);
  bool digipeat(const Ax25Frame& f);

  Ax25Address mycall_;
  std::optional<Ax25Address> alias_;
  Ax25LinkParams params_;
  bool conok_ = true, digipeat_ = true, busy_ = false;
  int mostLinks_ = 1;
  std::function<bool(const Ax25Address&)> registered_;
  Ax25Trace trace_;
  Ax25Handle lastHandle_ = 0;
  std::vector<Held> links_;
  std::vector<Ax25Frame> out_;
  std::vector<Ax25StationEvent> events_;
  std::vector<Ax25Frame> refused_;
};

}  // namespace nodus

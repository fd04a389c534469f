// The AGWPE server: each request of a client answered as Direwolf answers
// it, the channel's frames shown to the clients that asked for them, and a
// link of the station for each connection a client makes or takes.
#include "tnc/agw/agw_server.h"

#include <algorithm>
#include <utility>

#include "tnc/radio/radio.h"

namespace nodus {

namespace {
// A digipeater's field in 'V' and 'v' requests.
constexpr size_t kViaField = 10;
// What 'H' answers at most.
constexpr size_t kHeardAnswers = 20;

// Only the low eight bits count, and the result has two capital digits: 0xF0 gives "F0", 5 gives
// "05".
std::string hex2(unsigned n) {
  const char* digits = "0123456789ABCDEF";
  return {digits[(n >> 4) & 15], digits[n & 15]};
}

// The call as the client's field holds it, in its normal form; empty when
// it is no call.
std::string callOf(const std::string& field) {
  // Calls are compared as plain strings, so a client's field has to take this form before it is
  // looked up. An empty result matches no registered call, as registerCall never stores one.
  const std::optional<Ax25Address> a = parseCall(field);
  return a ? callText(*a) : std::string();
}

// "<UI pid=F0 Len=5 P=0 >", and the kind of monitor frame it goes in; a
// frame of AX.25 1.x (both C bits alike in `bytes`) has "PF".
char describe(const Ax25Frame& f, std::string_view bytes, std::string& out) {
  // The two addresses take seven bytes each, so bytes 6 and 13 are the last of the destination and
  // of the source. The size test comes first to keep a short frame from being read past its end.
  const bool old = bytes.size() > 13 && (bytes[6] & 0x80) == (bytes[13] & 0x80);
  const std::string pf = std::string(old ? "PF" : f.command ? "P" : "F") + "=" + (f.pf ? "1" : "0");
  const std::string len = "Len=" + std::to_string(f.info.size());
  const std::string nr = "R" + std::to_string(f.nr);
  std::string name = controlText(f);
  // Only the first word is kept, as the numbers and the P/F bit are written separately below; a
  // text without a space stays whole.
  name = name.substr(0, name.find(' '));
  switch (f.type) {
    case Ax25Type::I:
      out = "<I S" + std::to_string(f.ns) + " " + nr + " pid=" + hex2(f.pid) + " " + len + " " + pf + " >";
      return 'I';
    case Ax25Type::UI:
      out = "<UI pid=" + hex2(f.pid) + " " + len + " " + pf + " >";
      return 'U';
    case Ax25Type::RR:
    case Ax25Type::RNR:
    case Ax25Type::REJ:
      out = "<" + name + " " + nr + " " + pf + " >";
      break;
    case Ax25Type::SREJ:
      out = "<SREJ " + nr + " " + pf + " " + len + " >";
      break;
    case Ax25Type::XID:
    case Ax25Type::TEST:
      out = "<" + name + " " + pf + " " + len + " >";
      break;
    default:
      out = "<" + name + " " + pf + " >";
  }
  return 'S';
}

// Stops at the last whole field, whatever the count claims: a count of 3 over 25 bytes reads two
// fields. A field that is no call is left out, so the list may be shorter than the count.
std::vector<Ax25Address> viaList(std::string_view fields, size_t count) {
  std::vector<Ax25Address> via;
  for (size_t i = 0; i < count && fields.size() >= kViaField * (i + 1); ++i) {
    const std::string_view field = fields.substr(kViaField * i, kViaField);
    if (std::optional<Ax25Address> a = parseCall(field.substr(0, field.find('\0')))) via.push_back(*a);
  }
  return via;
}
}  // namespace

AgwServer::AgwServer(Channel& channel, Clock& clock, AgwServerOptions options)
    : channel_(channel), clock_(clock), options_(std::move(options)) {
  channel_.share(this);
}

// The channel is called here to let go of the server, so it has to outlive it.
AgwServer::~AgwServer() { channel_.share(nullptr); }

// Ids count up and are not used again after a close. A connection with client 0 belongs to nobody,
// so 0 must not be given out.
int AgwServer::open(const std::string& name) {
  const int id = next_++;
  clients_[id].name = name;
  return id;
}

// The client's calls become free at once, but its connections stay, marked with client 0, until
// their links report the end. The handles are gathered first because a link that ends can come
// back through linkEvent, which erases from connections_ and would upset the loop.
void AgwServer::close(int id, double t) {
  std::erase_if(calls_, [&](const auto& kv) { return kv.second == id; });
  clients_.erase(id);
  std::vector<Ax25Handle> ending;
  for (Connection& c : connections_)
    if (c.client == id) {
      c.client = 0;
      ending.push_back(c.link);
    }
  for (Ax25Handle h : ending) channel_.linkDisconnect(h, t);
}

// False tells the caller to drop the client. Complete frames that the reader delivered are still
// carried out when a later one is too long. For an unknown id `why` is left as it was.
bool AgwServer::fromClient(int id, std::string_view bytes, double t, std::string& why) {
  auto it = clients_.find(id);
  if (it == clients_.end()) return false;
  std::vector<AgwFrame> frames;
  const bool ok = it->second.reader.feed(bytes, frames);
  for (const AgwFrame& f : frames) {
    // Looked up anew for each frame, so that a client gone in the meantime ends the loop instead
    // of leaving a dangling reference.
    auto c = clients_.find(id);
    if (c == clients_.end()) break;
    request(id, c->second, f, t);
  }
  // The answers just queued may have filled the client's room, so its links are told before the
  // next data comes.
  followRoom(id, t);
  if (!ok) {
    why = "it sent a frame longer than " + std::to_string(kMaxRequest) + " bytes";
    return false;
  }
  auto c = clients_.find(id);
  if (c != clients_.end() && c->second.overrun) {
    why = "it read nothing while " + std::to_string(c->second.held) + " bytes waited for it";
    return false;
  }
  return true;
}

// Gives the unsent rest of the first queued frame only. The view points into the queue and is void
// once sent or close removes that frame.
std::string_view AgwServer::pending(int id) const {
  auto it = clients_.find(id);
  if (it == clients_.end() || it->second.out.empty()) return {};
  return std::string_view(it->second.out.front()).substr(it->second.sentOfFirst);
}

void AgwServer::sent(int id, size_t n, double t) {
  auto it = clients_.find(id);
  if (it == clients_.end()) return;
  Client& c = it->second;
  c.held -= std::min(n, c.held);
  // One write may finish a frame and begin the next. With 40 and 60 bytes queued and 10 of the
  // first already gone, n = 50 uses the remaining 30, drops that frame and leaves sentOfFirst at
  // 20.
  while (n > 0 && !c.out.empty()) {
    const size_t left = c.out.front().size() - c.sentOfFirst;
    if (n < left) {
      c.sentOfFirst += n;
      break;
    }
    n -= left;
    c.out.pop_front();
    c.sentOfFirst = 0;
  }
  followRoom(id, t);
}

// Hands the list over and empties it, so each overrun is reported once; put refuses an overrun
// client and cannot add it again.
std::vector<int> AgwServer::takeOverrun() { return std::exchange(overrun_, {}); }

// False while one of the client's links still has kDataInHand bytes or more outstanding. The
// caller can then leave the client unread, so that its data waits on its side and not in memory
// here.
bool AgwServer::readable(int id) const {
  return std::none_of(connections_.begin(), connections_.end(), [&](const Connection& c) {
    const Ax25Link* link = channel_.link(c.link);
    return c.client == id && link && link->bytesOutstanding() >= kDataInHand;
  });
}

void AgwServer::request(int id, Client& c, const AgwFrame& f, double t) {
  switch (f.kind) {
    case 'R':
      put(id, {0, 'R', 0, "", "", agwNumberData(kMajor) + agwNumberData(kMinor)});
      break;
    case 'G':
      put(id, {0, 'G', 0, "", "", "1;Port1 " + options_.portText + ";" + std::string(1, '\0')});
      break;
    case 'g': {
      const TncSettings& s = channel_.settings();
      // Counts the live connections of all clients, since the answer describes the port and not
      // the asker.
      const auto active =
          std::count_if(connections_.begin(), connections_.end(), [](const Connection& k) { return k.up; });
      std::string caps;
      caps += char(0);  // the bit rate on the air: 1200 as far as a KISS TNC tells
      caps += char(1);  // traffic level: not measured
      // Each setting has a single byte here; the clamp makes 300 read as 255, where a plain cast
      // would wrap to 44.
      caps += char(std::clamp(s.txdelay, 0, 255));
      caps += char(std::clamp(s.axhang, 0, 255));
      caps += char(std::clamp(s.persist, 0, 255));
      caps += char(std::clamp(s.slottime, 0, 255));
      caps += char(std::clamp(s.maxframe, 0, 255));
      caps += char(std::min<long>(active, 255));
      caps += agwNumberData(1);
      put(id, {f.port, 'g', 0, "", "", caps});
      break;
    }
    case 'H':
      heardList(id, f);
      break;
    case 'k':
      // Both 'k' and 'm' are switches: the same request sent again turns the frames off.
      c.raw = !c.raw;
      break;
    case 'm':
      c.monitor = !c.monitor;
      break;
    case 'X':
      registerCall(id, f);
      break;
    case 'x':
      // Only the client that holds a call can give it up. Connections already made from it go on.
      if (auto r = calls_.find(callOf(f.from)); r != calls_.end() && r->second == id) calls_.erase(r);
      break;
    case 'M':
      sendUi(id, f, {}, f.data, t);
      break;
    case 'V': {
      // The number of digipeaters, their fields, then the information.
      const std::string_view d(f.data);
      // With a count of 2 the head is 1 + 20 bytes and the information starts at byte 21. If the
      // data is shorter, head shrinks to its size and the information is empty; with no data at
      // all, first is 0 too, so no substr starts past the end.
      const size_t count = d.empty() ? 0 : uint8_t(d[0]);
      const size_t head = std::min(d.size(), 1 + count * kViaField);
      const size_t first = std::min<size_t>(1, head);
      sendUi(id, f, d.substr(first, head - first), d.substr(head), t);
      break;
    }
    case 'K':
      sendRaw(id, f, t);
      break;
    case 'C':
    case 'v':
    case 'c':
      connect(id, f, t);
      break;
    case 'D':
      data(id, f, t);
      break;
    case 'd':
      disconnect(id, f, t);
      break;
    case 'Y':
      framesOutstanding(id, f);
      break;
    case 'y':
      // Frames go to the device as they are made: none wait for the port.
      put(id, {f.port, 'y', 0, "", "", agwNumberData(0)});
      break;
    case 'P':  // a login: there is nothing to log in to
      break;
    default:
      noteFor(id, "asked for '" + std::string(1, f.kind) + "', which no AGWPE server answers");
  }
}

// The client gets an answer either way, 1 for success and 0 for refusal. Registering a call it
// already holds succeeds again.
void AgwServer::registerCall(int id, const AgwFrame& f) {
  const std::string call = callOf(f.from);
  bool ok = f.port == 0 && !call.empty() && allowed(call);
  if (ok) {
    // emplace leaves an existing holder in place, so the first client to register keeps the call.
    auto [it, fresh] = calls_.emplace(call, id);
    ok = fresh || it->second == id;
    // The holder is sure to exist, as close removes a client's calls together with the client; the
    // lookup therefore adds no empty entry.
    if (!ok) noteFor(id, "may not register " + call + ": " + clients_[it->second].name + " holds it");
  } else if (!call.empty() && !allowed(call)) {
    noteFor(id, "may not register " + call + ": not allowed on this port");
  }
  put(id, {f.port, 'X', 0, f.from, "", std::string(1, ok ? '\1' : '\0')});
}

bool AgwServer::allowed(const std::string& call) const {
  if (options_.monitorOnly) return false;
  if (options_.calls.empty()) return true;
  const std::string base = call.substr(0, call.find('-'));
  // An entry without an SSID covers the call with every SSID: "N0CALL" admits N0CALL-7, while
  // "N0CALL-7" admits just that one.
  return std::any_of(options_.calls.begin(), options_.calls.end(), [&](const std::string& c) {
    const std::string allow = callOf(c);
    return allow == call || (c.find('-') == std::string::npos && allow == base);
  });
}

void AgwServer::sendUi(int id, const AgwFrame& f, std::string_view via, std::string_view info, double t) {
  const std::optional<Ax25Address> from = parseCall(f.from), to = parseCall(f.to);
  if (f.port != 0 || !from || !to || !allowed(callText(*from))) {
    noteFor(id,
            "sent a UI frame from \"" + f.from + "\" to \"" + f.to + "\", not sent: no call, or not allowed");
    return;
  }
  Ax25Frame ui;
  ui.dest = *to;
  ui.source = *from;
  // The division counts whole fields, so a cut-off last one is ignored.
  ui.digis = viaList(via, via.size() / kViaField);
  ui.type = Ax25Type::UI;
  // Longer information is cut without telling the client.
  ui.info = std::string(info.substr(0, kAx25MaxInfo));
  channel_.transmit(ui, t);
}

// The order of the tests matters: the size comes before the first byte is skipped, and the source
// is read only once decoding has filled it in.
void AgwServer::sendRaw(int id, const AgwFrame& f, double t) {
  Ax25Frame raw;
  // The first byte names a "TNC" beside the port: Direwolf skips it too.
  if (f.port != 0 || f.data.size() < 2 ||
      decodeAx25(std::string_view(f.data).substr(1), raw) != Ax25Error::none ||
      !allowed(callText(raw.source))) {
    noteFor(id, "sent a raw frame, not sent: no AX.25 frame, or from a call not allowed");
    return;
  }
  // What goes out is the decoded frame, not the client's own bytes.
  channel_.transmit(raw, t);
}

// Matches the pair of calls whoever owns the connection, so callers check the client themselves.
// The pointer holds only until connections_ next changes.
AgwServer::Connection* AgwServer::find(const std::string& local, const std::string& remote) {
  for (Connection& c : connections_)
    if (c.local == local && c.remote == remote) return &c;
  return nullptr;
}

// The three connect requests share this path, and only 'v' brings digipeaters. The calling station
// need not be registered, but a call held by another client is refused.
void AgwServer::connect(int id, const AgwFrame& f, double t) {
  const std::optional<Ax25Address> local = parseCall(f.from), remote = parseCall(f.to);
  std::vector<Ax25Address> via;
  if (f.kind == 'v' && !f.data.empty())
    via = viaList(std::string_view(f.data).substr(1), std::min<size_t>(uint8_t(f.data[0]), kAx25MaxDigis));
  const std::string own = local ? callText(*local) : std::string();
  auto holder = calls_.find(own);
  const std::string end(1, '\0');
  if (!local || !remote || f.port != 0 || !allowed(own) || (holder != calls_.end() && holder->second != id)) {
    noteFor(id, "may not connect from \"" + f.from + "\" to \"" + f.to + "\"");
    // The refusal looks like a connection that failed: the calls are swapped, as if it came from
    // the remote station.
    put(id, {f.port, 'd', 0, f.to, f.from, "*** DISCONNECTED RETRYOUT With " + f.to + "\r" + end});
    return;
  }
  // One link for each pair of calls. The repeat gets no answer, only a log line, and the first
  // attempt goes on.
  if (find(own, callText(*remote))) {
    noteFor(id, "connects again from " + own + " to " + callText(*remote) + ": it is under way");
    return;
  }
  const Ax25Handle h = channel_.linkConnect(*local, *remote, via, t);
  if (h == 0) {
    put(id, {f.port, 'd', 0, f.to, f.from, "*** DISCONNECTED RETRYOUT With " + f.to + "\r" + end});
    return;
  }
  // A link that ended within the connect leaves nothing to hold.
  if (channel_.link(h)) connections_.push_back({id, h, own, callText(*remote), false});
}

void AgwServer::data(int id, const AgwFrame& f, double t) {
  Connection* c = find(callOf(f.from), callOf(f.to));
  // Data sent before the link is up is not kept for later: it is dropped with a note.
  if (!c || c->client != id || !c->up) {
    noteFor(id, "sent data for no connection of its own (" + f.from + " to " + f.to + ")");
    return;
  }
  channel_.linkSend(c->link, f.data, t);
}

void AgwServer::disconnect(int id, const AgwFrame& f, double t) {
  Connection* c = find(callOf(f.from), callOf(f.to));
  // A link still being set up can be ended too, as `up` is not asked for. With no link the client
  // gets its 'd' at once; otherwise the answer comes from linkEvent when the link ends.
  if (!c || c->client != id || !channel_.link(c->link)) {
    put(id, {f.port, 'd', 0, f.to, f.from,
             "*** DISCONNECTED From Station " + f.to + "\r" + std::string(1, '\0')});
    return;
  }
  channel_.linkDisconnect(c->link, t);
}

void AgwServer::framesOutstanding(int id, const AgwFrame& f) {
  // Either order of the calls, as the protocol's texts disagree.
  const std::string from = callOf(f.from), to = callOf(f.to);
  // The reversed order is tried only when the first finds nothing. A connection of another client
  // counts as none and is answered with 0.
  Connection* c = find(from, to);
  if (!c) c = find(to, from);
  const Ax25Link* link = c && c->client == id ? channel_.link(c->link) : nullptr;
  int64_t frames = 0;
  if (link) {
    // At least 1, as it divides below. The division rounds up: 300 bytes with a paclen of 128 make
    // 3 frames.
    const size_t paclen = std::max<size_t>(1, link->params().paclen);
    frames = int64_t((link->bytesOutstanding() + paclen - 1) / paclen);
  }
  put(id, {f.port, 'Y', 0, f.from, f.to, agwNumberData(uint32_t(frames))});
}

void AgwServer::heardList(int id, const AgwFrame& f) {
  size_t n = 0;
  for (const HeardList::Entry& e : heard_.entries()) {
    // The count is compared before it grows, so exactly kHeardAnswers entries go out. If nothing
    // was heard, no frame is sent at all.
    if (n++ == kHeardAnswers) break;
    put(id, {f.port, 'H', 0, e.call, "", e.call + (e.viaDigipeater ? "*" : "") + std::string(1, '\0')});
  }
}

void AgwServer::put(int id, const AgwFrame& f, bool monitor) {
  auto it = clients_.find(id);
  if (it == clients_.end() || it->second.overrun) return;
  Client& c = it->second;
  std::string bytes = encodeAgw(f);
  // Monitor frames may be lost, so they are left out once kMonitorRoom would be passed. Answers
  // and connection data are queued regardless, up to the limit below.
  if (monitor && c.held + bytes.size() > kMonitorRoom) {
    ++c.dropped;
    return;
  }
  c.held += bytes.size();
  c.out.push_back(std::move(bytes));
  if (c.held > kMostHeld) {
    // The frame that passes the limit is still queued, but nothing after it. The client is only
    // marked here, not erased, because callers such as frame are going through clients_ or hold a
    // reference into it.
    c.overrun = true;
    overrun_.push_back(id);
    note(c.name + " reads nothing: closed with " + std::to_string(c.held) + " bytes waiting and " +
         std::to_string(c.dropped) + " monitor frames left out");
  }
}

void AgwServer::frame(const Ax25Frame& f, std::string_view bytes, bool ours, double t) {
  if (!ours) heard_.heard(f, t);
  // The text is the same for every watcher, so it is built once, and not at all when nobody
  // watches.
  const bool watched =
      std::any_of(clients_.begin(), clients_.end(), [](const auto& kv) { return kv.second.monitor; });
  // Direwolf's monitor text: " 1:Fm FROM To TO Via D1,D2 <UI pid=F0 Len=2 P=0 >[hh:mm:ss]\r" and
  // the information field with a CR.
  std::string monitor;
  char kind = 'T';
  if (watched) {
    monitor = " 1:Fm " + callText(f.source) + " To " + callText(f.dest);
    for (size_t i = 0; i < f.digis.size(); ++i) monitor += (i == 0 ? " Via " : ",") + callText(f.digis[i]);
    std::string desc;
    kind = describe(f, bytes, desc);
    // The station's own frames are all shown as 'T', whatever their type; describe is still needed
    // for the text.
    if (ours) kind = 'T';
    monitor += " " + desc + "[" + clockText(clock_.now()) + "]\r";
    if (!f.info.empty()) monitor += f.info + "\r";
    monitor += '\0';
  }
  for (auto& [id, c] : clients_) {
    // Raw copies are made of other stations' frames only, with a zero byte in front, in the place
    // of the one that sendRaw skips.
    if (c.raw && !ours)
      put(id, {0, 'K', 0, callText(f.source), callText(f.dest), std::string(1, '\0') + std::string(bytes)},
          true);
    if (c.monitor) put(id, {0, kind, 0, callText(f.source), callText(f.dest), monitor}, true);
  }
}

// Data from a link must not be dropped as monitor frames are, so the links are held busy while the
// client has kMonitorRoom or more waiting, and released when it has read enough. It has to run
// whenever held may have changed much.
void AgwServer::followRoom(int id, double t) {
  auto it = clients_.find(id);
  if (it == clients_.end()) return;
  const bool full = it->second.held >= kMonitorRoom;
  std::vector<Ax25Handle> links;
  for (const Connection& c : connections_)
    if (c.client == id) links.push_back(c.link);
  for (Ax25Handle h : links) channel_.linkBusy(h, full, t);
}

void AgwServer::linkEvent(const Ax25StationEvent& e, double t) {
  auto c = std::find_if(connections_.begin(), connections_.end(),
                        [&](const Connection& k) { return k.link == e.link; });
  const Ax25Indication& i = e.indication;
  if (c == connections_.end()) {
    // A call taken for one of the clients' calls.
    const Ax25Link* link = channel_.link(e.link);
    // Only a new connection can introduce an unknown link; other events for one are ignored.
    if (i.kind != Ax25Indication::Kind::connected || !link) return;
    const std::string local = callText(link->mycall());
    auto holder = calls_.find(local);
    // With no holder the client is 0: put then finds nobody to tell, and the link is ended again
    // below.
    connections_.push_back({holder == calls_.end() ? 0 : holder->second, e.link, local, i.text, true});
    c = connections_.end() - 1;
  }
  const std::string end(1, '\0');
  // A copy, because a disconnect below may lead to another event that erases the entry while its
  // calls and handle are still in use.
  const Connection k = *c;
  switch (i.kind) {
    case Ax25Indication::Kind::connected:
      c->up = true;
      put(k.client,
          {0, 'C', 0, k.remote, k.local,
           "*** CONNECTED " + std::string(k.incoming ? "To" : "With") + " Station " + k.remote + "\r" + end});
      // Its holder went between the call and now.
      if (k.client == 0) channel_.linkDisconnect(k.link, t);
      return;
    case Ax25Indication::Kind::data:
      put(k.client, {0, 'D', kAx25NoLayer3, k.remote, k.local, i.text});
      // Received data is what fills a client that reads slowly, so the room is checked after each
      // piece.
      followRoom(k.client, t);
      return;
    case Ax25Indication::Kind::frmr:
      note(k.local + " and " + k.remote + ": " + i.text);
      return;
    case Ax25Indication::Kind::retryExceeded:
      put(k.client,
          {0, 'd', 0, k.remote, k.local, "*** DISCONNECTED RETRYOUT With " + k.remote + "\r" + end});
      break;
    case Ax25Indication::Kind::disconnected:
    case Ax25Indication::Kind::refused:
      put(k.client, {0, 'd', 0, k.remote, k.local, "*** DISCONNECTED From Station " + k.remote + "\r" + end});
      break;
  }
  // Reached only by the kinds that end a link; the others have returned and keep their entry.
  connections_.erase(c);
}

void AgwServer::noteFor(int id, const std::string& line) {
  auto it = clients_.find(id);
  if (it == clients_.end()) return;
  // A client that repeats a refused request is told of in the log a few
  // times, not once a frame.
  Client& c = it->second;
  // The counter goes on past the limit, so the closing line is written once, right after the last
  // refusal that is logged.
  if (c.notes < kNotesPerClient) note(c.name + " " + line);
  if (++c.notes == kNotesPerClient) note(c.name + ": its further refusals are not logged");
}

void AgwServer::note(const std::string& line) const {
  if (options_.log) options_.log(line);
}

}  // namespace nodus

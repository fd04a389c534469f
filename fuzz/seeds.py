#!/usr/bin/env python3
# Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/:
# one valid exchange or session per seed, for the fuzzer to mutate from.
# Regression inputs found by the fuzzer live beside them, named crash-*.
import os

HERE = os.path.dirname(os.path.abspath(__file__))
SI, RR, RF, AF, AT = b"\x05\x01", b"\x06\x01", b"\x06\x02", b"\x06\x03", b"\x06\x04"
EF, ET, CN = b"\x03\x01", b"\x04\x01", b"\x18\x00"


def header(name, size):
    data = name + b"\x00" + (b" " + str(size).encode()).rjust(8) + b"\x00"
    return b"\x01" + bytes([len(data)]) + data


def data_packets(content):
    out = b""
    for at in range(0, len(content), 256):
        block = content[at:at + 256]
        out += b"\x02" + bytes([len(block) & 0xFF]) + block
    return out


def content(size):
    return bytes((i * 7 + i // 256) & 0xFF for i in range(size))


def sender(size, name=b"DATA.BIN", skip=0):
    body = content(size)[skip:]
    return SI + header(name, size) + data_packets(body) + EF + ET


def resume_request(offset):
    number = b" " + str(offset).encode()
    return b"\x15" + bytes([len(number) + 3]) + b"R\x00" + number + b"\x00"


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# yapp_receive: start, pace, ending, partial size / 8, manual count / 8, Esc time; then the link.
write("yapp_receive", "capture", bytes([0, 0, 0, 0, 0, 0]) + sender(300))
write("yapp_receive", "capture_paced", bytes([0, 7, 1, 0, 0, 0]) + sender(1000))
write("yapp_receive", "auto_resume", bytes([1, 0, 0, 100, 0, 0]) + SI + header(b"PART.BIN", 2000)
      + data_packets(content(2000)[744:]) + EF + ET)
write("yapp_receive", "manual_resume", bytes([2, 0, 0, 100, 64, 0]) + SI + header(b"PART.BIN", 1500)
      + data_packets(content(1500)[512:]) + EF + ET)
write("yapp_receive", "autoyapp", bytes([3, 2, 0, 0, 0, 0]) + b"hell" + sender(700, b"C:\\UP\\AUTO.TXT"))
write("yapp_receive", "blank_header", bytes([0, 0, 0, 0, 0, 0]) + SI + b"\x01\x0dDATA.BIN 300\x00"
      + data_packets(content(300)) + EF + ET)
write("yapp_receive", "cancelled", bytes([0, 0, 0, 0, 0, 0]) + SI + header(b"DATA.BIN", 3000)
      + data_packets(content(600)) + CN)
write("yapp_receive", "overrun", bytes([0, 0, 2, 0, 0, 0]) + SI + header(b"DATA.BIN", 100)
      + data_packets(content(600)) + EF + ET)

# yapp_send: start, pace, ending, size / 16, size % 16; then the receiver's answers.
write("yapp_send", "key", bytes([0, 2, 0, 40, 5]) + RR + RF + AF + AT)
write("yapp_send", "fetch", bytes([1, 2, 0, 20, 0]) + RR + RF + AF + AT)
write("yapp_send", "fetch_resume", bytes([1, 2, 0, 200, 0]) + RR + resume_request(1024) + AF + AT)
write("yapp_send", "archive", bytes([2, 1, 0, 1, 0]) + RR + RF + AF + AT)
write("yapp_send", "cancel", bytes([0, 2, 0, 100, 0]) + RR + RF + b"\x18\x00" * 4)

# yapp_parsers: even first byte: header data; odd: file size (2 bytes) and a resume request.
write("yapp_parsers", "header_padded", b"\x00" + header(b"NAME.TXT", 12345)[2:])
write("yapp_parsers", "header_dated", b"\x00NAME.TXT\x0012345\x0015A3\x00")
write("yapp_parsers", "header_blank", b"\x00NAME.TXT 12345\x00")
write("yapp_parsers", "resume", b"\x01\x13\x88" + resume_request(1024)[2:])
write("yapp_parsers", "resume_beyond", b"\x01\x00\x10" + resume_request(99999)[2:])

# bbs_dialogue: key (0 none, 1 unknown to the station, 2 entered), pace, ending; then the station.
write("bbs_dialogue", "commands", bytes([0, 0, 0]) + b"H\rYW\rYW *.TXT\rYW /W\rYW *.TXT /W\rYD FILE.TXT\rYWX\r?\rB\r")
write("bbs_dialogue", "upload", bytes([0, 3, 0]) + b"YU NEW.BIN\r" + sender(600, b"NEW.BIN"))
write("bbs_dialogue", "download", bytes([0, 2, 0]) + b"YD FILE.TXT\r" + RR + RF + AF + AT)
write("bbs_dialogue", "archive", bytes([0, 0, 0]) + b"LH A FILE.TXT\rLH A SUB FILE.TXT\rLH L\rLH L X.LZH\rYH\rLH D\r")
write("bbs_dialogue", "hostile", bytes([0, 0, 0]) + b"YD ..\\PRIVATE.TXT\rYD OUT\\secret.txt\rYD LEAK.TXT\r"
      b"YU NEW.TXT\rYW ..\rLH A OUT\rYD C:\\PRIVATE.TXT\rYU \\X\r")
write("bbs_dialogue", "remote_dos", bytes([2, 0, 0]) + b"DIR\rTYPE C:\\PRIVATE.TXT\rCD TT\rC\rFORMAT C:\rX\rH\r")
write("bbs_dialogue", "wrong_key", bytes([1, 0, 0]) + b"kk9\rKK9 X \rDIR\r")

# dos_shell: one command per line.
write("dos_shell", "builtins", b"dir\ndir /w c:\\\ntype tt\\file.txt\ncd tt\ndir\ncd ..\ncls\necho on\n")
write("dos_shell", "redirect", b"echo hello > tt\\x.txt\ntype tt\\x.txt\ndir > nul\ndel cat*.*\ndel tt\\x.txt\n")
write("dos_shell", "programs", b"lha a 0.lzh tt\\*.*\nlha l 0.lzh\nc:\\sbpro\\sbtalker\\read >nul hello\n")
write("dos_shell", "hostile", b"type ..\\outside\\secret.txt\ndir up\ntype up\\secret.txt\ndel tt\\out\\*.*\n"
      b"lha a 0.lzh tt\\out\ncd \\..\\..\necho x > tt\\new.txt\n")

# ax25_link: window and retries, PACLEN - 1, the 2.2 window; then operations
# (their number modulo 10): 0 raw frame (length, bytes), 1 frame (selector,
# control, a second control byte when the selector has 0x40, I field length,
# bytes), 2 wait, 3 next timer, 4 connect, 5 disconnect, 6 send, 7 busy,
# 8 the station's numbered I frame (N(S), N(R); P when the op has 0x10),
# 9 its S frame (type + 4 * N(R); P 0x10, command 0x20).
# Selector 2: the station's command to us; 0: its response.
def frame(selector, control, info=b"", second=None):
    selector |= 0x40 if second is not None else 0
    return bytes([1, selector, control]) + (bytes([second]) if second is not None else b"") \
        + bytes([len(info)]) + info


def numbered(ns, nr=0, poll=False):
    return bytes([8 | (0x10 if poll else 0), ns, nr])


def supervisory(kind, nr, poll=False, command=False):
    return bytes([9 | (0x10 if poll else 0) | (0x20 if command else 0), kind + 4 * nr])


RR_, RNR_, REJ_, SREJ_ = 0, 1, 2, 3
SABM_P, SABME_P, UA_F, DISC_P, DM_F, XID_P = 0x3F, 0x7F, 0x73, 0x53, 0x1F, 0xBF
TIMER, WAIT, CONNECT, DISCONNECT, SEND = 3, 2, 4, 5, 6
V20 = bytes([0x4B, 127, 0])   # window 6, 10 retries, PACLEN 128, 2.0 only
V22 = bytes([0x4B, 127, 32])  # the same, and modulo 128 with a window of 32


def xid(window=32, info=256, srej=True):
    group = bytes([2, 2, 0x21, 0x00, 3, 3, 0x86 if srej else 0x82, 0xA8, 0x02, 6, 2]) + (info * 8).to_bytes(2, "big") \
        + bytes([8, 1, window, 9, 2, 0x0B, 0xB8, 10, 1, 10])
    return bytes([0x82, 0x80]) + len(group).to_bytes(2, "big") + group


# The station connects, sends in order, loses one frame and sends it again
# after our REJ, takes our data and disconnects.
write("ax25_link", "incoming", V20 + frame(2, SABM_P) + numbered(0) + numbered(1) + numbered(2)
      + numbered(4) + numbered(5) + numbered(3) + numbered(4) + numbered(5, poll=True)
      + bytes([SEND, 30, TIMER]) + supervisory(RR_, 1) + frame(2, DISC_P))
# We connect; the station answers, our frames and its acknowledgements, a
# frame of ours lost and polled for, its frames, and our disconnect.
write("ax25_link", "outgoing", V20 + bytes([CONNECT]) + frame(0, UA_F) + bytes([SEND, 200])
      + supervisory(RR_, 3) + bytes([TIMER]) + supervisory(RR_, 5, poll=True) + numbered(0, 5) + numbered(1, 7)
      + bytes([WAIT, 40, TIMER]) + supervisory(REJ_, 6) + supervisory(RR_, 7) + bytes([DISCONNECT])
      + frame(0, UA_F))
# A connect refused, one that times out, and strangers in between.
write("ax25_link", "refused_and_silent", V20 + bytes([CONNECT]) + frame(0, DM_F) + bytes([CONNECT | 8])
      + bytes([TIMER] * 12) + frame(3, SABM_P) + frame(0x21, SABM_P))
write("ax25_link", "busy_and_strangers", bytes([0x13, 63, 0]) + frame(2, SABM_P) + frame(3, SABM_P)
      + bytes([7 | 8]) + numbered(0) + numbered(1, poll=True) + bytes([7, SEND, 50, TIMER, TIMER])
      + supervisory(RNR_, 0, poll=True) + supervisory(RR_, 1) + frame(2, 0x10, b"P") + bytes([TIMER] * 3))
# A 2.2 station: its XID, then SABME; a burst with frames 1 and 4 lost,
# its poll, the missing frames, and our own burst asked for with SREJ.
write("ax25_link", "selective_repair", V22 + frame(2, XID_P, xid()) + frame(2, SABME_P) + numbered(0) + numbered(2)
      + numbered(3) + numbered(5) + numbered(6, poll=True) + numbered(1) + numbered(4) + bytes([SEND, 250])
      + supervisory(SREJ_, 2) + supervisory(SREJ_, 3) + bytes([WAIT, 60, TIMER]))
# We call a 2.2 station: our SABME and XID, its UA and XID answer, data both
# ways, and frames of the I field built by hand with both control bytes.
write("ax25_link", "outgoing_2_2", V22 + bytes([CONNECT]) + frame(0, UA_F) + frame(0, 0xAF | 0x10, xid(8, 128, False))
      + bytes([SEND, 100]) + numbered(0, 2) + numbered(1, 4) + frame(2, 0x04, b"\xa5\x02", second=0x08)
      + supervisory(RR_, 8, command=True, poll=True) + bytes([DISCONNECT, TIMER]) + frame(0, UA_F))


# KISS frames: data on port 0, a timing command, and the high ports whose
# type byte is FEND or FESC.
FEND, FESC = 0xC0, 0xDB


def kiss(port, command, payload):
    out = bytearray([FEND])
    for b in bytes([(port << 4) | command]) + payload:
        out += {FEND: bytes([FESC, 0xDC]), FESC: bytes([FESC, 0xDD])}.get(b, bytes([b]))
    return bytes(out + bytes([FEND]))


def address(call, ssid=0, last=False, command=False):
    field = bytes(ord(c) << 1 for c in call.ljust(6))
    return field + bytes([0x60 | (ssid << 1) | (0x80 if command else 0) | (1 if last else 0)])


def ax25(control, info=b"", pid=True):
    head = address("IK0ABC", command=True) + address("N0B", last=True)
    return head + bytes([control]) + (b"\xF0" if pid else b"") + info


SABM = ax25(0x3F, pid=False)


def i_frames(count, size=128):
    return b"".join(kiss(0, 0, ax25((ns % 8) << 1, bytes([65 + ns % 26]) * size)) for ns in range(count))


write("kiss_codec", "frames", kiss(0, 0, SABM) + kiss(0, 1, b"\x1e") + kiss(3, 0, b"\xc0\xdb data"))
write("kiss_codec", "high_ports", kiss(12, 0, b"twelve") + kiss(13, 11, b"x") + b"\xc0\xc0noise\xc0")

# What an RFC 2217 server says: its options, the COM-PORT answers and
# notifications, data with a doubled IAC, an option the client refuses.
IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254
write("rfc2217_reader", "handshake", bytes([IAC, DO, 44, IAC, WILL, 0, IAC, DO, 0, IAC, SB, 44, 101, 0, 0, 0x25,
                                             0x80, IAC, SE, IAC, SB, 44, 107, 0x90, IAC, SE]) + b"data\xff\xffmore")
write("rfc2217_reader", "refused", bytes([IAC, DO, 24, IAC, WILL, 1, IAC, DO, 24, IAC, DONT, 0, IAC, DO, 0]))

# What an RFC 2217 client says to the server: NODUS's offers and port
# settings, pyserial's asks, a poll, and a subnegotiation left open.
write("rfc2217_server", "nodus", bytes([IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 44,
                                        IAC, SB, 44, 1, 0, 0, 0x25, 0x80, IAC, SE, IAC, SB, 44, 11, 0x99, IAC, SE,
                                        IAC, SB, 44, 4, 1, IAC, SE]) + b"c ik0abc\r\xff\xff")
write("rfc2217_server", "pyserial", bytes([IAC, DO, 1, IAC, DO, 44, IAC, SB, 44, 5, 8, IAC, SE, IAC, SB, 44, 12, 3,
                                           IAC, SE, IAC, SB, 44, 7, IAC, SE, IAC, SB, 44, 0, IAC, SE,
                                           IAC, SB, 44, 8, IAC, SE, IAC, SB, 44, 1, 0]))

# A TNC's messages around a connection, and words that only look like them.
write("text_carrier", "session", b"\x10cmd:c ik0abc\r*** CONNECTED to IK0ABC\rciao\r*** DISCONNECTED\rcmd:")
write("text_carrier", "lookalike", b"\x03data *** DISCONNECTED\rmore\r*** CONNECTED to\r")


def agw(kind, data=b"", frm=b"N0B", to=b"IK0ABC", pid=0):
    call = lambda c: c.ljust(10, b"\x00")
    return (bytes([0, 0, 0, 0, ord(kind), 0, pid, 0]) + call(frm) + call(to)
            + len(data).to_bytes(4, "little") + bytes(4) + data)


# The first byte chooses KISS (even) or AGWPE (odd) and the TNC's monitor
# (0x02 MONITOR ON, 0x04 MALL, 0x08 MCOM, 0x10 MSTAMP and HEADERLN, 0x40
# MRPT OFF) and digipeater (0x20 DIGIPEAT ON, MYALIAS RELAY), 0x80 the
# program asking MHEARD at each look; the second how much it reads then.
write("radio_tnc", "kiss_station", bytes([0, 4]) + kiss(0, 0, SABM) + i_frames(8))
write("radio_tnc", "kiss_unread", bytes([0, 0]) + kiss(0, 0, SABM) + i_frames(16, 256))
write("radio_tnc", "agw_data", bytes([1, 4]) + agw("D", b"x" * 200, pid=0xF0) + agw("Y", bytes(4)))
write("radio_tnc", "agw_calls", bytes([1, 0]) + agw("C", frm=b"N0C") + agw("D", b"y" * 256, pid=0xF0)
      + agw("d", b"*** DISCONNECTED"))

# A client's requests to an AGWPE server: the start of a session, and a UI
# frame through digipeaters with a connect behind it.
write("agw_reader", "session", agw("R") + agw("G") + agw("X", frm=b"IK0ABC") + agw("m") + agw("y"))
write("agw_reader", "via", agw("V", b"\x01" + b"IR0DIG".ljust(10, b"\x00") + b"cq", frm=b"IK0ABC", to=b"CQ")
      + agw("C", frm=b"IK0ABC", to=b"N0B") + agw("D", b"z" * 40, frm=b"IK0ABC", to=b"N0B", pid=0xF0))

# ax25_station: the window, SABM or SABME for each caller and how many links
# may be up, then PACLEN - 1; then operations, each a byte whose value modulo
# 9 is the kind and whose high nibble modulo 3 the peer: numbered I frames
# of the three peers in turn, the owner's data for each, time, a stranger's
# call and I frame.
write("ax25_station", "three_links", bytes([0, 127]) + bytes([0, 0, 18, 0, 36, 0, 0, 1, 18, 1, 36, 1])
      + bytes([3, 50, 21, 50, 39, 50, 4, 20, 5, 5, 1, 4, 19, 4, 37, 4]))
write("ax25_station", "stranger", bytes([0x70, 31]) + bytes([2, 0, 0xC5, 0, 0, 2, 0, 0x80, 0, 0, 3, 1, 1, 1])
      + bytes([0, 0, 9, 1, 27, 0, 6, 0, 0, 7, 4, 200, 5, 5, 5]))


def heard(src, dst, control, info=b"", digis=(), pid=True, command=True):
    """A frame on the channel: digis as (call, repeated) pairs."""
    out = address(dst, command=command) + address(src, command=not command, last=not digis)
    for i, (call, done) in enumerate(digis):
        field = bytearray(address(call, last=i == len(digis) - 1))
        field[6] |= 0x80 if done else 0
        out += bytes(field)
    return out + bytes([control]) + (b"\xF0" if pid else b"") + info


MONITOR_ALL, DIGIPEATER = 0x02 | 0x04 | 0x08 | 0x10, 0x02 | 0x20
channel = [
    heard("N0B", "CQ", 0x03, b"hello from N0B"),
    heard("N0C", "APRS", 0x03, b"!4153.00N/01230.00E-", digis=[("WIDE1-1", True), ("WIDE2-1", False)]),
    heard("N0C", "N0D", 0x3F, pid=False),
    heard("N0D", "N0C", 0x73, pid=False, command=False),
    heard("N0C", "N0D", 0x10, b"text between others\r"),
    heard("N0D", "N0C", 0x21, pid=False, command=False),
    heard("N0C", "N0D", 0x53, pid=False),
]
via_us = [
    heard("N0B", "CQ", 0x03, b"via our call", digis=[("IK0ABC", False)]),
    heard("N0B", "CQ", 0x03, b"via our alias", digis=[("RELAY", False), ("N0E", False)]),
    heard("N0B", "N0E", 0x3F, pid=False, digis=[("N0F", True), ("IK0ABC", False)]),
    heard("N0B", "CQ", 0x03, b"already repeated", digis=[("IK0ABC", True)]),
    heard("N0B", "CQ", 0x03, b"another's turn", digis=[("N0F", False), ("IK0ABC", False)]),
]
write("radio_tnc", "kiss_monitor", bytes([0x80 | MONITOR_ALL, 4]) + b"".join(kiss(0, 0, f) for f in channel))
write("radio_tnc", "kiss_monitor_unread", bytes([0x80 | MONITOR_ALL | 0x40, 0]) + b"".join(kiss(0, 0, f) for f in channel))
write("radio_tnc", "kiss_digipeater", bytes([DIGIPEATER, 4]) + b"".join(kiss(0, 0, f) for f in via_us + channel))
write("radio_tnc", "agw_raw_frames", bytes([1 | MONITOR_ALL, 4])
      + b"".join(agw("K", b"\x00" + f, frm=b"N0B", to=b"CQ") for f in channel + via_us))

# tnc_memory: a memory file as the TNC writes it, one from another system
# (CR LF), and damaged ones: a line too long among good ones, binary junk.
write("tnc_memory", "written", b"MYCALL IK0ABC-1\nPACLEN 64\nBTEXT NODUS, Roma JN61\nUNPROTO CQ VIA IR0DIG\n")
write("tnc_memory", "crlf", b"MYCALL IK0ABC\r\nMONITOR OFF\r\n\r\nFRACK 7")
write("tnc_memory", "damaged", b"PACLEN 64\nBTEXT " + b"x" * 600 + b"\nFRACK 7\n\x00\x01\xff\n" + b"\n" * 20)

# tnc_commands: the first byte 0x01 a memory up to the first NUL, 0x02 lines
# sent one by one, 0x04 the program not reading, 0x08 said over and over, the
# high nibble the size of a piece typed (by 16, from 1); in typing a NUL is a
# second of silence.
PARAMETER_FILE = b"\r".join([
    b"MYcall IK0ABC-1", b"myalias IR0NOD", b"UNproto CQ VIA IR0DIG,IR0DUE", b"BT NODUS, Roma JN61",
    b"beacon every 180", b"BE A 30", b"ctext Benvenuto", b"cmsg on", b"PACLEN 200", b"pacl 0",
    b"MAXframe 4", b"EMAXFRAME 16", b"FRack 5", b"RETRY 8", b"RESPTIME 12", b"CHECK 30", b"MONitor ON",
    b"mall on", b"MCOM ON", b"MCON off", b"MRPT ON", b"MSTAMP ON", b"CONSTAMP ON", b"HEADERLN OFF",
    b"TXdelay 30", b"PERSIST 63", b"SLOTTIME 10", b"DIGIPEAT ON", b"HID ON", b"CONOK ON", b"NEWMODE OFF",
    b"NOMODE OFF", b"conmode trans", b"SENDPAC $0D", b"COMMAND $03", b"CMDTIME 1", b"PACTIME AFTER 10",
    b"CPACTIME ON", b"CR ON", b"ECHO ON", b"FLOW ON", b"AUTOLF ON", b"LFADD OFF", b"DAYTIME 2612250930",
    b"DISPLAY", b"DISP M", b"MHEARD", b"MHCLEAR", b"ID", b"?", b"? PACLEN", b"pacl 999", b"GARBLE",
]) + b"\r"
write("tnc_commands", "parameter_file", bytes([0x02]) + PARAMETER_FILE)
write("tnc_commands", "memory_replayed", bytes([0x01]) + b"PACLEN 64\nBTEXT " + b"x" * 600 + b"\nMONITOR ON\n"
      + b"UNPROTO CQ VIA IR0DIG\nGARBLE\x01\n\x00disp\rpacl 77\rreset\r")
write("tnc_commands", "converse_and_back", bytes([0x10]) + b"conv\rciao a tutti\rabc\x7f\x08d\r\x03"
      + b"c ik0dem\r\x00hello station\r\x03d\r\x00")
write("tnc_commands", "transparent_escape", bytes([0x00]) + b"c ik0dem\r\x00\x00trans\rdata\x03data\x00\x03"
      + b"\x03\x03\x00\x00d\r\x00")
write("tnc_commands", "help_flood_unread", bytes([0x0C | 0xF0]) + b"?\r")
write("tnc_commands", "garbage_flood", bytes([0x08 | 0x30]) + bytes(range(1, 256)) + b"\r")

# served_port: the first byte the port (0 TCP, 1 RFC 2217, 2 pty), the second
# how much the client reads at each pass (by 64; 0 nothing); then what the
# client sends, over and over.
PYSERIAL_OPENING = bytes([IAC, DO, 1, IAC, WILL, 44, IAC, SB, 44, 1, 0, 0, 0x25, 0x80, IAC, SE,
                          IAC, SB, 44, 11, 0xff, 0xff, IAC, SE, IAC, SB, 44, 5, 1, IAC, SE])
write("served_port", "help_flood_unread", bytes([0, 0]) + b"?\r")
write("served_port", "help_flood_slow", bytes([0, 1]) + b"?\r")
write("served_port", "telnet_answers_unread", bytes([1, 0]) + PYSERIAL_OPENING + bytes([IAC, SB, 44, 8, IAC, SE]) * 4)
write("served_port", "rfc2217_help_slow", bytes([1, 2]) + PYSERIAL_OPENING + b"?\r")
write("served_port", "garbage_unread", bytes([0, 0]) + bytes(range(1, 256)) + b"\r")
write("served_port", "pty_slow", bytes([2, 1]) + b"mh\rdisp\r")
write("served_port", "connected_unread", bytes([0, 0]) + b"c ik0dem\r" + b"x" * 200 + b"\r")
# The same file typed a byte at a time, over and over, and not read: the echo
# fills the output a byte at a time.
write("tnc_commands", "parameter_file_flood_unread", bytes([0x0C]) + PARAMETER_FILE)

# A session of two clients as the AGWPE server's fuzz target reads it: who,
# what (a request, a frame from the air, the timers), then the request's
# fields as small numbers.
write("agw_server", "session", bytes([0, 0, 1, 0, 6, 0, 0, 0,  0, 0, 1, 0, 3, 0, 0, 0, 0,  0, 0, 1, 0, 15, 0, 0, 2, 0, 1,
                                      1, 0xC0, 1, 5, 1, 0, 0, 0, 1,  0, 0x80, 1,  0, 1, 1, 0, 16, 0, 0, 2, 5, 0x41, 1]))

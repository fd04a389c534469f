#!/usr/bin/python3
# An independent RFC 2217 client for the end-to-end tests: pyserial's
# rfc2217:// port. Prints "CTS=n DCD=n" whenever the lines it was told
# change, and "RX" with each line the port sent; sends each line that the test
# appends to the command file, ended by CR. Ends when the port closes.
# A command line that starts with "!" is for the client itself:
#   !send N SEED   N bytes of the tests' data, 64 at a time, each piece only
#                  while CTS is on, as a program that honours CTS; "SENT N"
#   !blind N SEED  the same bytes in one write, whatever CTS says; "SENT N"
#   !hex HEX       the bytes written as they are
#   !quit          closes the port at once and ends
import sys
import time

import serial

port = serial.serial_for_url(sys.argv[1], baudrate=int(sys.argv[3]) if len(sys.argv) > 3 else 9600,
                             timeout=0)
commands = open(sys.argv[2], "a+")
commands.seek(0)
shown = None
text = ""
sending = b""  # what !send still has to write
sendingSize = 0
end = time.monotonic() + 300  # bounded, whatever the test does


def content(size, seed):
    # tests/support/nodus_menus.cpp's content()
    return bytes((i * 7 + seed * 13 + i // 251) & 0xFF for i in range(size))


def own(command):
    global sending, sendingSize
    words = command.split()
    if words[0] == "!send":
        sending = content(int(words[1]), int(words[2]))
        sendingSize = len(sending)
    elif words[0] == "!blind":
        port.write(content(int(words[1]), int(words[2])))
        print("SENT " + words[1], flush=True)
    elif words[0] == "!hex":
        port.write(bytes.fromhex(words[1]))
    elif words[0] == "!quit":
        port.close()
        print("CLOSED", flush=True)
        sys.exit(0)


while time.monotonic() < end:
    lines = "CTS=%d DCD=%d" % (port.cts, port.cd)
    if lines != shown:
        print(lines, flush=True)
        shown = lines
    text += port.read(port.in_waiting).decode("latin-1")
    # A line at each CR (without the LF that AUTOLF puts after it), and the
    # prompt, which has none.
    while "\r" in text or text.endswith("cmd:"):
        line, _, text = text.partition("\r")
        print("RX " + line.lstrip("\n"), flush=True)
    if sending:
        while sending and port.cts:
            port.write(sending[:64])
            sending = sending[64:]
            if not sending:
                print("SENT %d" % sendingSize, flush=True)
            time.sleep(0.005)
        time.sleep(0.01)
        continue
    line = commands.readline()
    if line.endswith("\n"):
        if line.startswith("!"):
            own(line[:-1])
        else:
            port.write(line[:-1].encode("latin-1") + b"\r")
    elif line:
        commands.seek(commands.tell() - len(line))
    time.sleep(0.05)

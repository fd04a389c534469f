#!/usr/bin/python3
# An independent RFC 2217 client for the end-to-end tests: pyserial's
# rfc2217:// port. Prints "CTS=n DCD=n" whenever the lines it was told
# change, and "RX" with each line the port sent; sends each line that the test
# appends to the command file, ended by CR. Ends when the port closes.
import sys
import time

import serial

port = serial.serial_for_url(sys.argv[1], baudrate=9600, timeout=0)
commands = open(sys.argv[2], "a+")
commands.seek(0)
shown = None
text = ""
end = time.monotonic() + 300  # bounded, whatever the test does
while time.monotonic() < end:
    lines = "CTS=%d DCD=%d" % (port.cts, port.cd)
    if lines != shown:
        print(lines, flush=True)
        shown = lines
    text += port.read(port.in_waiting).decode("latin-1")
    # A line at each CR, and the prompt, which has none.
    while "\r" in text or text.endswith("cmd:"):
        line, _, text = text.partition("\r")
        print("RX " + line, flush=True)
    line = commands.readline()
    if line.endswith("\n"):
        port.write(line[:-1].encode("latin-1") + b"\r")
    elif line:
        commands.seek(commands.tell() - len(line))
    time.sleep(0.05)

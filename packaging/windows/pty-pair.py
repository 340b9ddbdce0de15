#!/usr/bin/python3
# Two pseudo-terminals joined as by a null-modem cable, for the Windows tests: what is
# written to one is read from the other. Prints the two paths, then relays until killed.
import os
import select
import tty

a_master, a_slave = os.openpty()
b_master, b_slave = os.openpty()
for fd in (a_slave, b_slave):
    tty.setraw(fd)
print(os.ttyname(a_slave), os.ttyname(b_slave), flush=True)
while True:
    ready, _, _ = select.select([a_master, b_master], [], [])
    for fd in ready:
        try:
            data = os.read(fd, 4096)
        except OSError:
            continue
        os.write(b_master if fd == a_master else a_master, data)

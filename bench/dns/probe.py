# probe.py LOG PORT TIMEOUT COMMAND...: starts COMMAND (output to LOG) and asks 127.0.0.1:PORT for a
# name below "fwd.bench." every 5 ms until an answer with records arrives; then prints the
# command's process id and the milliseconds from its launch to that answer, and leaves it running.
# After TIMEOUT seconds without an answer the command is ended and the probe fails.
import socket, struct, subprocess, sys, time

log, port, timeout, command = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4:]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(0.005)
name = b"".join(bytes([len(l)]) + l for l in b"probe.fwd.bench".split(b".")) + b"\0"
query = struct.pack(">HHHHHH", 0x5e1f, 0x0100, 1, 0, 0, 0) + name + struct.pack(">HH", 1, 1)
out = open(log, "w")
start = time.monotonic()
child = subprocess.Popen(command, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
while time.monotonic() - start < timeout:
    try:
        s.sendto(query, ("127.0.0.1", port))
        answer = s.recv(4096)
        if answer[:2] == query[:2] and answer[3] & 0x0F == 0 and answer[6:8] != b"\0\0":
            print(child.pid, round((time.monotonic() - start) * 1000))
            sys.exit(0)
    except OSError:
        time.sleep(0.005)
    if child.poll() is not None:
        break
child.kill()
sys.exit(1)

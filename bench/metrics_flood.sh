#!/usr/bin/env bash
# The recorder's metrics page under hostile clients: kavrel-tool record against kavrel-sim (over
# TCP) with --metrics, then a flood of idle connections to the page and a few clients that send
# their request one byte every 1.5 s, for a while. Prints the connections the recorder held, the
# data lines it wrote meanwhile, the longest a trickling client was held, and how long after the
# flood the page answered again.
# Usage: bash bench/metrics_flood.sh BUILD_DIR [SECONDS] [IDLE_CONNECTIONS] [TRICKLERS]
set -euo pipefail
build=${1:-build}
seconds=${2:-60}
idle=${3:-1048}
tricklers=${4:-4}
tool=$build/tools/cli/kavrel-tool
sim=$build/tools/sim/kavrel-sim
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
"$sim" --tcp 0 >"$work/sim.port" 2>"$work/sim.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/sim.port" ] && break; sleep 0.1; done
simport=$(head -1 "$work/sim.port")
mkdir "$work/rec"
"$tool" record -q --dir "$work/rec" --device "tcp://127.0.0.1:$simport" --metrics 127.0.0.1:0 2>"$work/rec.err" &
recpid=$!
pids+=($recpid)
for _ in $(seq 100); do grep -q "metrics on port" "$work/rec.err" && break; sleep 0.1; done
port=$(sed -n 's/.*metrics on port \([0-9]*\).*/\1/p' "$work/rec.err")
data_lines() { cat "$work/rec"/KavrelData*CW*.Txt 2>/dev/null | wc -l; }
for _ in $(seq 300); do [ "$(data_lines)" -ge 1 ] && break; sleep 0.1; done
echo "recorder $recpid, page on port $port, $(data_lines) data lines before the flood"
held_by_recorder() { find "/proc/$recpid/fd" -lname 'socket:*' 2>/dev/null | wc -l; }
echo "sockets of the recorder before: $(held_by_recorder)"

RECPID=$recpid python3 - "$port" "$seconds" "$idle" "$tricklers" "$work" <<'PY'
import os, select, socket, sys, threading, time
port, seconds, idle, tricklers, work = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
recpid = os.environ["RECPID"]
def data_lines():
    n = 0
    for name in os.listdir(work + "/rec"):
        if name.startswith("KavrelData"):
            with open(work + "/rec/" + name, "rb") as f:
                n += f.read().count(b"\n")
    return n
def recorder_sockets():
    n = 0
    for fd in os.listdir("/proc/%s/fd" % recpid):
        try:
            n += os.readlink("/proc/%s/fd/%s" % (recpid, fd)).startswith("socket:")
        except OSError:
            pass
    return n
def closed(s):
    # Readable with nothing to read: the page closed it (or reset it).
    p = select.poll()
    p.register(s, select.POLLIN)
    if not p.poll(0):
        return False
    try:
        return s.recv(1, socket.MSG_PEEK) == b""
    except OSError:
        return True
longest = [0.0] * tricklers
def trickle(i):
    request = b"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: " + b"s" * 200 + b"\r\n\r\n"
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        s = socket.create_connection(("127.0.0.1", port))
        t0 = time.monotonic()
        for b in request:
            try:
                s.send(bytes([b]))
            except OSError:
                break
            # The next byte in 1.5 s, unless the page closes the connection before.
            w = select.poll()
            w.register(s, select.POLLIN)
            if w.poll(1500) and closed(s):
                break
            if time.monotonic() - start >= seconds:
                break
        longest[i] = max(longest[i], time.monotonic() - t0)
        s.close()
lines_before = data_lines()
base_sockets = recorder_sockets()
start = time.monotonic()
threads = [threading.Thread(target=trickle, args=(i,)) for i in range(tricklers)]
for t in threads:
    t.start()
flood = []
flood_start = time.monotonic()
for _ in range(idle):
    try:
        flood.append(socket.create_connection(("127.0.0.1", port), timeout=5))
    except OSError:
        pass
flood_opened = time.monotonic() - flood_start
most_sockets = 0
held = []
next_count = 0.0
while time.monotonic() - start < seconds:
    most_sockets = max(most_sockets, recorder_sockets())
    if time.monotonic() >= next_count:
        held.append(sum(1 for s in flood if not closed(s)))
        next_count = time.monotonic() + 1
    time.sleep(0.05)
for t in threads:
    t.join()
lines_during = data_lines() - lines_before
for s in flood:
    s.close()
t0 = time.monotonic()
answered = None
while time.monotonic() - t0 < 30:
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=2)
        s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        s.settimeout(2)
        if s.recv(64).startswith(b"HTTP/1.1 200"):
            answered = time.monotonic() - t0
            break
    except OSError:
        pass
    time.sleep(0.02)
print("flood: %d idle connections opened in %.2f s, %d trickling clients, %.0f s" % (len(flood), flood_opened, tricklers, seconds))
print("idle connections the page still held (counted once a second): at most %d, first count %d, last %d" %
      (max(held), held[0] if held else -1, held[-1] if held else -1))
print("most sockets of the recorder at once: %d (%d before the flood: listening socket, line, stop signals)" %
      (most_sockets, base_sockets))
print("data lines written during the flood: %d (%.1f per 10 s)" % (lines_during, lines_during * 10 / seconds))
print("longest a trickling client was held: %.2f s" % max(longest + [0.0]))
print("page answered again %s after the flood closed" % ("%.3f s" % answered if answered is not None else "never (30 s)"))
PY
kill -0 "$recpid" || { echo "recorder ended:"; cat "$work/rec.err"; exit 1; }
echo "recorder still running; stderr:"; tail -3 "$work/rec.err"

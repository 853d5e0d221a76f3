#pragma once
// Canned SFTP servers (python3 on the subsystem's pipes) for what sshd's own
// server never sends.
#include <string>

namespace kelmo::ssh::test {

// The scripts' shared frame: a reader of the request stream and a loop that
// answers the version exchange and hands each request to the script's
// answer(t, rid, rest, status); each script defines send(t, body).
inline std::string canned_sftp_frame(const char* script) {
    return std::string(R"PY(
import struct, sys, time
i, o = sys.stdin.buffer, sys.stdout.buffer
def read(n):
    b = b''
    while len(b) < n:
        c = i.read(n - len(b))
        if not c: sys.exit(0)
        b += c
    return b
def s(x): return struct.pack('>I', len(x)) + x
)PY") + script + R"PY(
while True:
    n, = struct.unpack('>I', read(4))
    pkt = read(n)
    t = pkt[0]
    if t == 1:
        send(2, struct.pack('>I', 3)); continue
    rid = pkt[1:5]
    def status(code, rid=rid): send(101, rid + struct.pack('>I', code) + s(b'') + s(b''))
    answer(t, rid, pkt[5:], status)
)PY";
}

// Folder entries with names "/", "..", "\" and ":".
inline std::string canned_sftp_script() {
    return canned_sftp_frame(R"PY(
def send(t, body): o.write(struct.pack('>IB', len(body) + 1, t) + body); o.flush()
DIR = struct.pack('>II', 4, 0o040755)
def size(n): return struct.pack('>IQI', 5, n, 0o100644)
listing = [b'../evil', b'a/b', b'..', b'.', b'c:d', b'back\\slash', b'', b'ok.txt', b'ok.txt', b'sub']
served = set()
def answer(t, rid, rest, status):
    if t == 11:  # opendir
        ln, = struct.unpack('>I', rest[:4]); path = rest[4:4+ln]
        send(102, rid + s(path))
    elif t == 12:  # readdir
        ln, = struct.unpack('>I', rest[:4]); h = rest[4:4+ln]
        if h in served: status(1); return
        served.add(h)
        if h.endswith(b'/sub'):
            names = [(b'..', DIR), (b'inner.txt', size(5))]
        else:
            names = [(x, DIR if x in (b'sub', b'..', b'.') else size(5)) for x in listing]
        body = struct.pack('>I', len(names)) + b''.join(s(x) + s(x) + a for x, a in names)
        send(104, rid + body)
    elif t == 17 or t == 7:  # stat
        send(105, rid + size(5))
    elif t == 3:  # open
        ln, = struct.unpack('>I', rest[:4]); send(102, rid + s(b'F' + rest[4:4+ln]))
    elif t == 5:  # read
        ln, = struct.unpack('>I', rest[:4]); off, = struct.unpack('>Q', rest[4+ln:12+ln])
        if off >= 5: status(1)
        else: send(103, rid + s(b'hello'[off:]))
    else:
        status(0)
)PY");
}

// One file, "/f", whose 4-byte words count up (one byte more at the end). Its
// replies come in fragments, a packet's head split among them, with pauses so
// that each reaches the client on its own; the replies at the offsets in
// SHORT carry fewer bytes than asked.
inline std::string fragmented_sftp_script() {
    return canned_sftp_frame(R"PY(
WORDS = 5 * 262144 + 1
DATA = b''.join(struct.pack('>I', k) for k in range(WORDS)) + b'\x01'
# Past the first 4 MiB the client fills reused reply buffers: short ones too.
SHORT = {65536: 40000, 105536: 1000, 106536: 16385, 524288: 7, 4259840: 1000, 4260840: 20000}
count = 0
def send(t, body):
    global count
    pkt = struct.pack('>IB', len(body) + 1, t) + body
    count += 1
    cuts = [0, 3, 7, 10, len(pkt) // 2, len(pkt)] if len(pkt) > 20 else [0, len(pkt)]
    for a, b in zip(cuts, cuts[1:]):
        o.write(pkt[a:b]); o.flush()
        if count % 2 == 0: time.sleep(0.001)
def answer(t, rid, rest, status):
    if t == 17 or t == 7:  # stat
        send(105, rid + struct.pack('>IQ', 1, len(DATA)))
    elif t == 3:  # open
        send(102, rid + s(b'H'))
    elif t == 5:  # read
        ln, = struct.unpack('>I', rest[:4]); off, want = struct.unpack('>QI', rest[4+ln:16+ln])
        if off >= len(DATA): status(1); return
        send(103, rid + s(DATA[off:off+min(want, SHORT.get(off, want))]))
    else:
        status(0)
)PY");
}

// Three text files whose attributes do not tell their length: "/nosize" (3 MiB)
// has no size attribute, "/stale" (3 MiB) the 1 MiB it had before it grew,
// and "/small" its true 6 bytes.
inline std::string sizeless_sftp_script() {
    return canned_sftp_frame(R"PY(
BIG = b'a line of text\n' * (3 * 1024 * 1024 // 15 + 1)
FILES = {b'/nosize': (BIG, None), b'/stale': (BIG, 1 << 20), b'/small': (b'short\n', 6)}
def send(t, body): o.write(struct.pack('>IB', len(body) + 1, t) + body); o.flush()
def answer(t, rid, rest, status):
    ln, = struct.unpack('>I', rest[:4]); name = rest[4:4+ln]
    if t in (3, 5, 7, 17) and name not in FILES: status(2); return
    if t == 17 or t == 7:  # stat
        body, size = FILES[name]
        send(105, rid + (struct.pack('>I', 0) if size is None else struct.pack('>IQ', 1, size)))
    elif t == 3:  # open: the handle is the name
        send(102, rid + s(name))
    elif t == 5:  # read
        off, want = struct.unpack('>QI', rest[4+ln:16+ln])
        body = FILES[name][0]
        if off >= len(body): status(1)
        else: send(103, rid + s(body[off:off+want]))
    else:
        status(0)
)PY");
}

}  // namespace kelmo::ssh::test

/*
 * Lets a gdb client inspect and run the machine over TCP. The server accepts one client at a time
 * and hands the socket to a connection object, which loops: take a checked packet from the input
 * buffer, act on the machine or its debugger, send the reply. A continue command holds that loop
 * until a stop, Ctrl+C, a lost client or the caller's stop flag. Waits are cut into 200 ms slices
 * so that the flag is noticed while idle. The server must be listening before it serves.
 */
#include "gdb_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace volarion::run {

namespace {

// gdb's i386 registers in the order of its target description: eax ecx
// edx ebx esp ebp esi edi eip eflags cs ss ds es fs gs (4 bytes each), the
// x87 registers st0-st7 (10 bytes each) and fctrl fstat ftag fiseg fioff
// foseg fooff fop (4 bytes each), the SSE registers xmm0-xmm7 (16 bytes
// each) and mxcsr. The x87 and SSE ones read as zero (mxcsr as its reset
// value) and ignore writes.
constexpr int kRegEip = 8, kRegEflags = 9, kRegCs = 10;
// The first 16 registers are the only ones backed by the machine's state. The count below adds 8
// x87, 8 x87 control and 8 SSE registers and mxcsr, so valid numbers are 0 to 40.
constexpr int kCoreRegs = 16;
constexpr int kRegisterCount = 16 + 8 + 8 + 8 + 1;
// Size in bytes of register n. The sizes must match the client's description, because a full
// register dump has no separators: one wrong size would shift every register after it.
int register_size(int n) {
    if (n < 16) return 4;
    if (n < 24) return 10;
    if (n < 32) return 4;
    if (n < 40) return 16;
    return 4;
}

constexpr int kSigTrap = 5, kSigInt = 2;

const char kHex[] = "0123456789abcdef";

// Two lowercase digits per byte in memory order, so a little-endian value comes out low byte
// first: 0x1234 in four bytes reads "34120000".
std::string to_hex(const uint8_t* p, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += kHex[p[i] >> 4];
        out += kHex[p[i] & 15];
    }
    return out;
}
std::string to_hex(const std::string& s) { return to_hex(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Fails on an odd length or a non-hex character, and may then leave `out` partly filled. An empty
// string succeeds with no bytes, so a caller that needs data checks for that itself.
bool from_hex(const std::string& s, std::vector<uint8_t>& out) {
    if (s.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        const int a = hex_digit(s[i]), b = hex_digit(s[i + 1]);
        if (a < 0 || b < 0) return false;
        out.push_back(static_cast<uint8_t>(a * 16 + b));
    }
    return true;
}

// A hex number (at most 8 digits), the whole string.
std::optional<uint32_t> number(const std::string& s) {
    // Eight digits fill 32 bits exactly, so the accumulation below cannot overflow.
    if (s.empty() || s.size() > 8) return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        const int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    return v;
}

// Always returns one part more than there are separators, empty ones included: "0,1234,1" gives
// three parts and "" gives one empty part. Callers rely on this when they check the number of
// fields.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        const size_t n = s.find(sep, at);
        out.push_back(s.substr(at, n == std::string::npos ? std::string::npos : n - at));
        if (n == std::string::npos) return out;
        at = n + 1;
    }
}

// One client's session. It owns the socket and the stops this client set, and gives both up when
// destroyed; the machine, its debugger and the stop flag are borrowed and must outlive it.
class Connection {
public:
    Connection(int fd, Machine& m, const std::atomic<int>& stop) : fd_(fd), m_(m), d_(m.debugger()), stop_(stop) {}
    ~Connection() {
        // The client's stops go with it.
        for (const auto& [key, id] : points_) d_.remove(id);
        ::close(fd_);
    }
    // Serves until the client goes; returns true when it killed the run.
    bool serve();

private:
    int fd_;
    Machine& m_;
    debug::Debugger& d_;
    const std::atomic<int>& stop_;
    // Bytes received but not yet consumed. They stay here between calls, so a packet split over
    // several reads is completed later, and input that arrives while the game runs waits for its
    // turn.
    std::string in_;
    // Set by the kill command only; it ends the whole server, while closing_ ends just this
    // connection.
    bool killed_ = false;
    bool closing_ = false;
    // Breakpoints and watchpoints the client set, by "type,addr,kind".
    std::map<std::string, int> points_;

    bool send_raw(const std::string& s);
    bool send_packet(const std::string& body);
    // The next packet's body; false when the connection broke or sent
    // something that is not a packet. A lone Ctrl+C comes back as "\x03".
    bool read_packet(std::string& body, int timeout_ms, bool& timed_out);
    bool fill(int timeout_ms, bool& timed_out);
    std::string handle(const std::string& p);
    std::string stop_reply(const debug::Stop& s) const;
    std::string resume(bool step);
    std::string registers_hex();
    uint32_t register_value(int n);
    void set_register(int n, uint32_t v);
    std::string monitor(const std::string& command);
};

// send() may take only part of the data, so this repeats from where it got to. MSG_NOSIGNAL turns
// a vanished client into an error return instead of a SIGPIPE that would end the process.
bool Connection::send_raw(const std::string& s) {
    size_t at = 0;
    while (at < s.size()) {
        const ssize_t n = ::send(fd_, s.data() + at, s.size() - at, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        at += static_cast<size_t>(n);
    }
    return true;
}

// Frames a body as $body#checksum, the checksum being the byte sum modulo 256: "OK" is 0x4F + 0x4B
// = 0x9A, sent as "$OK#9a". Nothing is escaped here, so a body must not contain '$' or '#'; free
// text goes out as hex.
bool Connection::send_packet(const std::string& body) {
    unsigned sum = 0;
    for (char c : body) sum += static_cast<unsigned char>(c);
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
    return send_raw("$" + body + tail);
}

// Waits up to timeout_ms for input and appends one read to in_. False means the connection is
// unusable; a quiet period returns true with timed_out set.
bool Connection::fill(int timeout_ms, bool& timed_out) {
    timed_out = false;
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, timeout_ms);
    if (r == 0) {
        timed_out = true;
        return true;
    }
    if (r < 0) {
        // A signal counts as a timeout, so the caller gets back to its loop and looks at the stop
        // flag at once.
        if (errno == EINTR) {
            timed_out = true;
            return true;
        }
        return false;
    }
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // Zero bytes from recv() means that the client closed its end.
    if (n <= 0) return false;
    in_.append(buf, static_cast<size_t>(n));
    // A packet longer than the size we announced is no client of ours.
    return in_.size() <= 0x8000;
}

bool Connection::read_packet(std::string& body, int timeout_ms, bool& timed_out) {
    timed_out = false;
    for (;;) {
        // Acknowledgements are skipped; anything else before '$' but Ctrl+C
        // is not the protocol.
        while (!in_.empty() && (in_[0] == '+' || in_[0] == '-')) in_.erase(0, 1);
        if (!in_.empty()) {
            if (in_[0] == '\x03') {
                in_.erase(0, 1);
                body = "\x03";
                return true;
            }
            if (in_[0] != '$') return false;
            const size_t hash = in_.find('#');
            // '#' must be followed by both checksum digits before the packet is complete. For
            // "$g#67" the '#' is at 2 and the size is 5, so the body is the one character "g",
            // whose code is 0x67.
            if (hash != std::string::npos && in_.size() >= hash + 3) {
                body = in_.substr(1, hash - 1);
                const int a = hex_digit(in_[hash + 1]), b = hex_digit(in_[hash + 2]);
                in_.erase(0, hash + 3);
                unsigned sum = 0;
                for (char c : body) sum += static_cast<unsigned char>(c);
                // A wrong checksum ends the connection; no '-' is sent to ask for the packet
                // again.
                if (a < 0 || b < 0 || static_cast<unsigned>(a * 16 + b) != (sum & 0xFF)) return false;
                return send_raw("+");
            }
        }
        if (!fill(timeout_ms, timed_out)) return false;
        // On a timeout `body` is not set, and a half-received packet stays in in_ for the next
        // call.
        if (timed_out) return true;
    }
}

// Segment registers and the 16-bit registers are widened with zeros. The program counter wraps at
// 20 bits: CS FFFF with IP 0010 gives 0x100000, which reads as 0.
uint32_t Connection::register_value(int n) {
    const Registers r = d_.registers();
    switch (n) {
        case 0: return r.ax;
        case 1: return r.cx;
        case 2: return r.dx;
        case 3: return r.bx;
        case 4: return r.sp;
        case 5: return r.bp;
        case 6: return r.si;
        case 7: return r.di;
        case kRegEip: return (r.cs * 16u + r.ip) & 0xFFFFF;
        case kRegEflags: return r.flags;
        case kRegCs: return r.cs;
        case 11: return r.ss;
        case 12: return r.ds;
        case 13: return r.es;
        case 39 + 1: return 0x1F80;  // mxcsr
        default: return 0;           // fs, gs, x87, SSE
    }
}

// Reads the whole register set, changes one entry and writes the set back, so the others keep
// their values. Only the low 16 bits count, except for eip, which takes a 20-bit linear address.
void Connection::set_register(int n, uint32_t v) {
    Registers r = d_.registers();
    const uint16_t w = static_cast<uint16_t>(v);
    switch (n) {
        case 0: r.ax = w; break;
        case 1: r.cx = w; break;
        case 2: r.dx = w; break;
        case 3: r.bx = w; break;
        case 4: r.sp = w; break;
        case 5: r.bp = w; break;
        case 6: r.si = w; break;
        case 7: r.di = w; break;
        case kRegEip: {
            // Back from a linear address: within CS's 64 KB IP alone moves,
            // otherwise CS moves to the address's 64 KB.
            const uint32_t linear = v & 0xFFFFF;
            const uint32_t base = r.cs * 16u;
            // With CS 4000 the base is 0x40000: 0x41234 lies 0x1234 above it, so only IP changes.
            // 0x51234 lies 0x11234 above it, out of reach, so CS becomes 5000 and IP 1234.
            if (linear >= base && linear - base <= 0xFFFF) {
                r.ip = static_cast<uint16_t>(linear - base);
            } else {
                r.cs = static_cast<uint16_t>((linear >> 4) & 0xF000);
                r.ip = static_cast<uint16_t>(linear & 0xFFFF);
            }
            break;
        }
        case kRegEflags: r.flags = w; break;
        case kRegCs: r.cs = w; break;
        case 11: r.ss = w; break;
        case 12: r.ds = w; break;
        case 13: r.es = w; break;
        default: return;
    }
    d_.set_registers(r);
}

// Concatenates all 41 registers in order, each little-endian and padded with zeros to its size:
// 308 bytes, or 616 digits.
std::string Connection::registers_hex() {
    std::string out;
    for (int n = 0; n < kRegisterCount; ++n) {
        uint8_t bytes[16] = {};
        const uint32_t v = n < kCoreRegs || n == 40 ? register_value(n) : 0;
        for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(v >> (8 * k));
        out += to_hex(bytes, static_cast<size_t>(register_size(n)));
    }
    return out;
}

// Builds the packet that tells gdb why the machine stands still: the signal in hex, then the
// cause, then the one thread. A read watchpoint hit at 0x1234 gives "T05rwatch:1234;thread:01;".
std::string Connection::stop_reply(const debug::Stop& s) const {
    char b[64];
    if (s.reason == debug::StopReason::requested) {
        std::snprintf(b, sizeof b, "T%02xthread:01;", kSigInt);
        return b;
    }
    if (s.reason == debug::StopReason::watchpoint) {
        // The kind gdb set it as: watch (write), rwatch (read), awatch.
        const char* kind = "watch";
        // The stop carries only the debugger's id, so the map is searched for it; the key's first
        // character is the type digit the client used.
        for (const auto& [key, id] : points_)
            if (id == s.id) kind = key[0] == '3' ? "rwatch" : key[0] == '4' ? "awatch" : "watch";
        std::snprintf(b, sizeof b, "T%02x%s:%x;thread:01;", kSigTrap, kind, s.address);
        return b;
    }
    if (s.reason == debug::StopReason::breakpoint) {
        std::snprintf(b, sizeof b, "T%02xswbreak:;thread:01;", kSigTrap);
        return b;
    }
    std::snprintf(b, sizeof b, "T%02xthread:01;", kSigTrap);
    return b;
}

// Returns the stop reply, or an empty string with closing_ set when the connection is to end
// without one. Until a stop comes this does not return, so no other packet is handled meanwhile.
std::string Connection::resume(bool step) {
    if (step) return stop_reply(d_.step());
    // Runs frame by frame, looking for Ctrl+C between frames.
    for (;;) {
        // The debugger runs the frame only while it is armed; otherwise the machine runs it
        // directly, and a default Stop stands in for the result.
        const debug::Stop s = d_.armed() ? d_.run_frame() : (m_.run_frame(), debug::Stop{});
        if (s.reason != debug::StopReason::none) return stop_reply(s);
        if (stop_.load(std::memory_order_relaxed) != 0) {
            closing_ = true;
            return "";
        }
        bool timed_out = false;
        // A timeout of 0 only polls, so looking for input does not hold up the game between
        // frames.
        if (!fill(0, timed_out)) {
            closing_ = true;
            return "";
        }
        if (!in_.empty() && in_[0] == '\x03') {
            in_.erase(0, 1);
            // Stop between instructions: run the rest of a stopped frame
            // only up to the next instruction.
            debug::Stop st;
            st.reason = debug::StopReason::requested;
            return stop_reply(st);
        }
    }
}

// Runs the text of gdb's "monitor" command and returns what to print. An unknown command gets the
// list of commands.
std::string Connection::monitor(const std::string& command) {
    std::string out;
    char b[128];
    if (command == "ports") {
        // The I/O ports as the CPU would read them, peeked without side effects.
        for (int row = 0; row < 0x100; row += 16) {
            std::snprintf(b, sizeof b, "%02X:", row);
            out += b;
            for (int p = row; p < row + 16; ++p) {
                std::snprintf(b, sizeof b, " %02X", d_.peek_port(static_cast<uint16_t>(p)));
                out += b;
            }
            out += "\n";
        }
    } else if (command == "bank" || command == "banks") {
        const uint8_t c0 = d_.peek_port(0xC0), c1 = d_.peek_port(0xC1), c2 = d_.peek_port(0xC2), c3 = d_.peek_port(0xC3);
        std::snprintf(b, sizeof b, "port 0xC0 (banks 4-F) %02X, 0xC1 (save, bank 1) %02X, 0xC2 (bank 2) %02X, 0xC3 (bank 3) %02X\n",
                      c0, c1, c2, c3);
        out += b;
        for (int bank = 2; bank < 16; ++bank) {
            // The bank number becomes the upper four bits of a 20-bit address, so bank 4 asks
            // about 0x40000. A negative offset means no ROM is visible there, and the bank is left
            // out.
            const int64_t rom = d_.rom_offset_of(static_cast<uint32_t>(bank) << 16);
            if (rom < 0) continue;
            std::snprintf(b, sizeof b, "  %X0000-%XFFFF  rom:%X (image offset 0x%06llX)\n", bank, bank,
                          static_cast<unsigned>(rom >> 16), static_cast<unsigned long long>(rom));
            out += b;
        }
    } else if (command == "reset") {
        m_.reset();
        out = "the machine was reset\n";
    } else if (command == "where") {
        const Registers r = d_.registers();
        out = debug::format_segmented(r.cs, r.ip) + "  " + d_.disassemble_at(r.cs, r.ip).line() + "\n";
    } else {
        out = "monitor commands: ports (the I/O ports), bank (the bank registers and what each bank shows), "
              "reset (the power switch), where (CS:IP and its instruction)\n";
    }
    return out;
}

// Carries out one packet and returns the reply's body. An empty reply is the protocol's way to say
// that a request is not supported, so unknown packets need no error; "E01" marks a malformed or
// refused one.
std::string Connection::handle(const std::string& p) {
    if (p.empty()) return "";
    const char c = p[0];
    const std::string rest = p.substr(1);
    switch (c) {
        case '?': return "S05";
        case 'g': return registers_hex();
        case 'G': {
            std::vector<uint8_t> bytes;
            if (!from_hex(rest, bytes)) return "E01";
            size_t at = 0;
            // Takes the sixteen 4-byte registers at the front and leaves the rest of the data
            // unread. Shorter data sets only the registers it holds in full.
            for (int n = 0; n < kCoreRegs && at + 4 <= bytes.size(); ++n, at += 4)
                set_register(n, bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24));
            return "OK";
        }
        case 'p': {
            const auto n = number(rest);
            if (!n || *n >= kRegisterCount) return "E01";
            uint8_t bytes[16] = {};
            const uint32_t v = register_value(static_cast<int>(*n));
            for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(v >> (8 * k));
            return to_hex(bytes, static_cast<size_t>(register_size(static_cast<int>(*n))));
        }
        case 'P': {
            const auto parts = split(rest, '=');
            std::vector<uint8_t> bytes;
            const auto n = parts.size() == 2 ? number(parts[0]) : std::nullopt;
            if (!n || !from_hex(parts[1], bytes) || bytes.empty()) return "E01";
            uint32_t v = 0;
            // The value arrives low byte first: "P8=34120400" gives 0x00041234 for eip. Bytes past
            // the fourth, as in a write to an x87 or SSE register, are dropped.
            for (size_t k = 0; k < bytes.size() && k < 4; ++k) v |= static_cast<uint32_t>(bytes[k]) << (8 * k);
            set_register(static_cast<int>(*n), v);
            return "OK";
        }
        case 'm': {
            const auto parts = split(rest, ',');
            const auto addr = parts.size() == 2 ? number(parts[0]) : std::nullopt;
            const auto len = parts.size() == 2 ? number(parts[1]) : std::nullopt;
            // 0x1000 bytes become 0x2000 digits, which stays below the packet size of 0x4000
            // announced in the qSupported reply.
            if (!addr || !len || *len > 0x1000) return "E01";
            std::vector<uint8_t> bytes(*len);
            // Each address is masked by itself, so a read that starts at 0xFFFFF goes on at 0.
            for (uint32_t i = 0; i < *len; ++i) bytes[i] = d_.read(debug::Space::cpu, (*addr + i) & 0xFFFFF);
            return to_hex(bytes.data(), bytes.size());
        }
        case 'M': {
            const size_t colon = rest.find(':');
            if (colon == std::string::npos) return "E01";
            const auto parts = split(rest.substr(0, colon), ',');
            const auto addr = parts.size() == 2 ? number(parts[0]) : std::nullopt;
            std::vector<uint8_t> bytes;
            // The data is decoded in full before the first write, so a malformed packet changes no
            // memory.
            if (!addr || !from_hex(rest.substr(colon + 1), bytes)) return "E01";
            for (size_t i = 0; i < bytes.size(); ++i) d_.write(debug::Space::cpu, (*addr + i) & 0xFFFFF, bytes[i]);
            return "OK";
        }
        case 'c': return resume(false);
        case 's': return resume(true);
        case 'Z':
        case 'z': {
            const auto parts = split(rest, ',');
            if (parts.size() < 3 || parts[0].size() != 1) return "E01";
            const auto addr = number(parts[1]);
            const auto kind = number(parts[2]);
            const char type = parts[0][0];
            if (!addr || !kind || type < '0' || type > '4') return "E01";
            // The key is the client's own text, so a removal finds its stop only when type,
            // address and kind are spelled as they were when it was set.
            const std::string key = parts[0] + "," + parts[1] + "," + parts[2];
            if (c == 'z') {
                const auto it = points_.find(key);
                // Removing a stop that is not there still answers OK, as does setting one twice,
                // so a repeated request does no harm and creates no second stop.
                if (it != points_.end()) {
                    d_.remove(it->second);
                    points_.erase(it);
                }
                return "OK";
            }
            if (points_.count(key)) return "OK";
            debug::Address a;
            a.linear = *addr & 0xFFFFF;
            int id = 0;
            // Software and hardware breakpoints (0 and 1) are set the same way; 2, 3 and 4 are
            // write, read and access watchpoints.
            if (type == '0' || type == '1') {
                id = d_.add_breakpoint(a);
            } else {
                const debug::Access access = type == '2' ? debug::Access::write
                                             : type == '3' ? debug::Access::read
                                                           : debug::Access::read_write;
                // For a watchpoint the kind field is the length in bytes; 0 is taken as 1.
                id = d_.add_watchpoint(a, *kind ? *kind : 1, access);
            }
            if (id == 0) return "E01";
            points_[key] = id;
            return "OK";
        }
        case 'k':
            // Both flags are needed: closing_ ends the loop, and killed_ keeps a reply from being
            // sent and tells the server to return.
            killed_ = true;
            closing_ = true;
            return "";
        case 'D':
            closing_ = true;
            return "OK";
        // The machine is shown as a single thread numbered 1, so choosing a thread or asking
        // whether it is alive simply succeeds.
        case 'H': return "OK";
        case 'T': return "OK";
        case 'q':
            if (p.rfind("qSupported", 0) == 0) return "PacketSize=4000;swbreak+;hwbreak+";
            if (p == "qAttached") return "1";
            if (p == "qC") return "QC01";
            if (p == "qfThreadInfo") return "m01";
            if (p == "qsThreadInfo") return "l";
            if (p.rfind("qRcmd,", 0) == 0) {
                std::vector<uint8_t> bytes;
                if (!from_hex(p.substr(6), bytes)) return "E01";
                const std::string out = monitor(std::string(bytes.begin(), bytes.end()));
                // The command's output goes out first as an "O" console packet in hex; the OK
                // returned afterwards tells gdb that the command is finished.
                if (!send_packet("O" + to_hex(out))) closing_ = true;
                return "OK";
            }
            return "";
        default: return "";
    }
}

bool Connection::serve() {
    // Replies are small and gdb waits for each one, so they are sent at once rather than held back
    // to be merged.
    int nodelay = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay);
    while (!closing_ && stop_.load(std::memory_order_relaxed) == 0) {
        std::string packet;
        bool timed_out = false;
        if (!read_packet(packet, 200, timed_out)) {
            std::fprintf(stderr, "volarion-run: gdb: the client broke the protocol or went; its connection is closed\n");
            break;
        }
        if (timed_out) continue;
        if (packet == "\x03") {
            // Ctrl+C while stopped: say where it stands.
            debug::Stop st;
            st.reason = debug::StopReason::requested;
            if (!send_packet(stop_reply(st))) break;
            continue;
        }
        const std::string reply = handle(packet);
        if (killed_) break;
        // A detach also sets closing_ but has an "OK" to deliver, so only an empty reply ends the
        // session here; the loop condition ends the other case after sending.
        if (closing_ && reply.empty()) break;
        if (!send_packet(reply)) break;
    }
    return killed_;
}

}  // namespace

GdbServer::~GdbServer() {
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

// Splits at the last colon, so "1234" and ":1234" both mean 127.0.0.1. address_ is set only on
// success.
bool GdbServer::listen(const std::string& address, std::string& error) {
    std::string host = "127.0.0.1", port = address;
    const size_t colon = address.rfind(':');
    if (colon != std::string::npos) {
        host = address.substr(0, colon);
        port = address.substr(colon + 1);
    }
    char* end = nullptr;
    const long p = std::strtol(port.c_str(), &end, 10);
    // `end` must reach the end of the text, which rejects "1234x". The number serves only for this
    // range check; getaddrinfo() gets the text.
    if (port.empty() || *end != '\0' || p < 1 || p > 65535) {
        error = "--gdb " + address + ": expected HOST:PORT or PORT, with a port of 1-65535";
        return false;
    }
    if (host.empty()) host = "127.0.0.1";
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        error = "--gdb " + address + ": no such host '" + host + "'";
        return false;
    }
    // Stored in the member at once, so the destructor closes the socket even when binding or
    // listening fails.
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // SO_REUSEADDR lets a restarted runner bind the port while old connections on it are still in
    // TIME_WAIT.
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const bool ok = listen_fd_ >= 0 && ::bind(listen_fd_, found->ai_addr, found->ai_addrlen) == 0 &&
                    ::listen(listen_fd_, 1) == 0;
    ::freeaddrinfo(found);
    if (!ok) {
        error = "--gdb " + address + ": " + std::strerror(errno);
        return false;
    }
    address_ = host + ":" + port;
    return true;
}

void GdbServer::serve(Machine& machine, const std::atomic<int>& stop) {
    while (stop.load(std::memory_order_relaxed) == 0) {
        pollfd p{listen_fd_, POLLIN, 0};
        // A timeout and an interrupted wait both lead back to the check of the stop flag.
        if (::poll(&p, 1, 200) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Lives for one pass of the loop, so the socket is closed and this client's stops are
        // removed before the next client is accepted.
        Connection c(fd, machine, stop);
        if (c.serve()) return;
    }
}

}  // namespace volarion::run

// The runner's GDB server: gdb's remote serial protocol over TCP, one client
// at a time, on the machine's Debugger (volarion-run --gdb HOST:PORT).
//
// gdb's i8086 mode does no segment arithmetic, so the program counter it
// sees ($eip, $pc) is the linear address CS * 16 + IP; $cs and the other
// segment registers hold the segments. A write to $eip keeps CS where the
// new address lies within its 64 KB and otherwise moves CS to the address's
// 64 KB bank. Memory is addressed linearly (20 bits, through the banks).
#pragma once

#include <atomic>
#include <string>

#include "volarion/debug.h"
#include "volarion/machine.h"

namespace volarion::run {

class GdbServer {
public:
    ~GdbServer();
    // Listens on "HOST:PORT" or "PORT" (host 127.0.0.1). On failure says why.
    bool listen(const std::string& address, std::string& error);
    // The address it listens on, "127.0.0.1:1234".
    const std::string& address() const { return address_; }
    // Serves clients one after another until a client kills the run (k) or
    // `stop` turns nonzero. A broken client or a malformed packet closes its
    // connection, and the server waits for the next one.
    void serve(Machine& machine, const std::atomic<int>& stop);

private:
    int listen_fd_ = -1;
    std::string address_;
};

}  // namespace volarion::run

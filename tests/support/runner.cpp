/*
 * Builds a quoted shell command, runs it through a pipe and turns the JSON dump it leaves behind
 * into registers, a frame count, ports and memory. The dump goes into a fresh temporary folder,
 * which is entered in a process-wide list whose destructor cleans up at exit. Parsing is a plain
 * text search for exact key spellings, so it depends on the dump's spacing.
 */
#include "support/runner.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace volarion::test {

namespace {

// Inside single quotes the shell expands nothing, so only the quote itself needs care: it closes
// the string, adds an escaped quote and reopens. For example, a'b becomes 'a'\''b'.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Decodes two digits per byte, so "0aff" gives 0x0A, 0xFF. A missing key or an odd digit count
// returns false and leaves out untouched.
bool read_hex(const std::string& json, const std::string& key, std::vector<uint8_t>& out) {
    const std::string marker = "\"" + key + "\": \"";
    const size_t at = json.find(marker);
    if (at == std::string::npos) return false;
    const size_t begin = at + marker.size();
    const size_t end = json.find('"', begin);
    if (end == std::string::npos || (end - begin) % 2 != 0) return false;
    out.clear();
    for (size_t i = begin; i < end; i += 2) out.push_back(static_cast<uint8_t>(std::stoul(json.substr(i, 2), nullptr, 16)));
    return true;
}

// The folders temp_dir made, removed when the process that made them exits.
// A folder made during a test that then failed is kept, and its path is
// printed, so that what the test wrote can be looked at.
class TempFolders {
public:
    void add(const std::string& path) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folders_.push_back({path, ::getpid(), test});
    }
    ~TempFolders() {
        const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
        for (const Folder& f : folders_) {
            // A forked child inherits this list: the parent's folders are
            // the parent's to remove.
            if (f.owner != ::getpid()) continue;
            // The result is read at exit, not when the folder is added, because the test is still
            // running then. A folder made outside a test follows the outcome of the whole program.
            const bool failed = f.test ? f.test->result()->Failed() : unit->Failed();
            if (failed) {
                std::fprintf(stderr, "kept the failing test's temporary folder %s\n", f.path.c_str());
                continue;
            }
            // The error_code overload reports a failed removal without throwing, which in a
            // destructor would end the process.
            std::error_code ec;
            std::filesystem::remove_all(f.path, ec);
        }
    }

private:
    struct Folder {
        std::string path;
        pid_t owner;
        const ::testing::TestInfo* test;  // null outside a test
    };
    std::vector<Folder> folders_;
};

TempFolders& temp_folders() {
    static TempFolders folders;
    return folders;
}

}  // namespace

std::string test_rom(const std::string& name) { return std::string(VOLARION_TEST_ROM_DIR) + "/" + name + ".ws"; }

std::string temp_dir(const std::string& tag) {
    namespace fs = std::filesystem;
    static int counter = 0;
    // The process id keeps test programs running side by side apart, and the counter separates
    // calls within one process. A leftover folder from an earlier process with the same id is
    // cleared first.
    const fs::path dir = fs::temp_directory_path() /
                         ("volarion-test-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(dir);
    fs::create_directories(dir);
    temp_folders().add(dir.string());
    return dir.string();
}

bool parse_dump(const std::string& json, Dump& dump) {
    static const char* kNames[] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di",
                                   "es", "cs", "ss", "ds", "ip", "flags"};
    for (const char* name : kNames) {
        // The quotes in the marker stop a short name such as "sp" from matching inside a longer
        // key. Values are decimal, and stoul stops at the first character after the digits.
        const std::string marker = "\"" + std::string(name) + "\": ";
        const size_t at = json.find(marker);
        if (at == std::string::npos) return false;
        dump.registers[name] = static_cast<uint32_t>(std::stoul(json.substr(at + marker.size())));
    }
    const size_t frames_at = json.find("\"frames\": ");
    if (frames_at == std::string::npos) return false;
    // 10 is the length of the "frames": marker, counting its quotes, colon and space.
    dump.frames = std::stoull(json.substr(frames_at + 10));
    return read_hex(json, "ports", dump.ports) && dump.ports.size() == 256 && read_hex(json, "ram", dump.ram) &&
           dump.ram.size() == 65536;
}

std::string command_output(const std::string& command, int* exit_status) {
    std::string out;
    if (exit_status) *exit_status = -1;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = ::pclose(pipe);
    // pclose gives a wait status, not an exit code, so it is unpacked here; a shell ended by a
    // signal gives -1.
    if (exit_status) *exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

RunResult run_runner(const std::vector<std::string>& args, bool want_dump) {
    RunResult result;
    std::string command = shell_quote(VOLARION_RUN_PATH);
    for (const std::string& a : args) command += " " + shell_quote(a);
    std::string dump_path;
    if (want_dump) {
        dump_path = temp_dir("dump") + "/dump.json";
        command += " --dump " + shell_quote(dump_path);
    }
    command += " 2>&1";
    result.output = command_output(command, &result.exit_status);
    // A failed run keeps its own status and its dump is not read. -2 marks a run that succeeded
    // but whose dump did not parse.
    if (want_dump && result.exit_status == 0) {
        std::ifstream in(dump_path);
        std::stringstream text;
        text << in.rdbuf();
        if (!parse_dump(text.str(), result.dump)) result.exit_status = -2;
    }
    return result;
}

}  // namespace volarion::test

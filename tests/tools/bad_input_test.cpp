// Hostile input through the runner: cartridges and saves that are no regular
// files or cannot be read, saves of every size and name, links, read-only
// saves, outputs aimed at the cartridge or its save, swallowed option values,
// a full disk and stop signals. Each case gives the exit status, the message
// and the files left afterwards.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/runner.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A test cartridge copied into the folder, with footer byte 5 (the save
// type) set when save_code >= 0.
fs::path copy_cart(const std::string& rom, const fs::path& to, int save_code = -1) {
    Bytes image = read_bytes(volarion::test::test_rom(rom));
    if (save_code >= 0) image[image.size() - 10 + 5] = static_cast<uint8_t>(save_code);
    write_bytes(to, image);
    return to;
}

struct Spawn {
    bool unprivileged = false;  // run as user and group 65534 (when the test runs as root)
    long file_limit = 0;        // bytes any file written may hold; 0 = no limit
    const char* stdin_text = nullptr;  // fed through a pipe
    const char* stdout_file = nullptr;  // the run's stdout goes to this file of its folder (as `> FILE`)
};

struct Child {
    pid_t pid = -1;
    int output = -1;  // stdout and stderr together
};

Child start(const std::vector<std::string>& args, const Spawn& how, const fs::path& cwd) {
    int out[2], in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::dup2(in[0], 0);
        ::close(out[0]);
        ::close(in[1]);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        if (how.stdout_file) {
            const int fd = ::open(how.stdout_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::dup2(fd, 1) != 1) ::_exit(126);
            ::close(fd);
        }
        if (how.file_limit > 0) {
            const struct rlimit limit {static_cast<rlim_t>(how.file_limit), static_cast<rlim_t>(how.file_limit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
        }
        if (how.unprivileged && ::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(125);
        }
        std::vector<char*> argv{const_cast<char*>(VOLARION_RUN_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(VOLARION_RUN_PATH, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    if (how.stdin_text) {
        // The runner may refuse its input and end before reading it.
        ::signal(SIGPIPE, SIG_IGN);
        const ssize_t n = ::write(in[1], how.stdin_text, std::strlen(how.stdin_text));
        (void)n;
    }
    ::close(in[1]);
    return {pid, out[0]};
}

struct Finished {
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string output;
};

Finished finish(const Child& child) {
    Finished f;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(child.output, buffer, sizeof buffer)) > 0) f.output.append(buffer, static_cast<size_t>(n));
    ::close(child.output);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return f;
}

int lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

struct BadInput {
    std::string name;
    // Prepares the folder (the current one of the run) and gives the arguments.
    std::function<std::vector<std::string>(const fs::path&)> setup;
    int status;
    std::vector<std::string> messages;  // one line of output each, in order
    std::function<void(const fs::path&)> files_left;
    Spawn spawn{};
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

// The bytes the save cartridge leaves in its save memory after a run that
// started from `before`: a run counter in byte 0 and 0x5A in byte 1.
Bytes after_one_run(Bytes before) {
    before.resize(8192);
    ++before[0];
    before[1] = 0x5A;
    return before;
}

Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

std::vector<BadInput> cases() {
    std::vector<BadInput> c;
    const Bytes good = pattern(8192, 3);

    // Cartridges that are no regular files: refused at once with the reason.
    c.push_back({"FifoCartridge", [](const fs::path& d) {
                     ::mkfifo((d / "game.ws").c_str(), 0644);
                     return std::vector<std::string>{"game.ws"};
                 },
                 1, {"game.ws: is not a regular file"},
                 [](const fs::path& d) { EXPECT_TRUE(fs::is_fifo(d / "game.ws")); }});
    c.push_back({"DirectoryCartridge", [](const fs::path& d) {
                     fs::create_directory(d / "game.ws");
                     return std::vector<std::string>{"game.ws"};
                 },
                 1, {"game.ws: is a directory"}, [](const fs::path&) {}});
    c.push_back({"PipeCartridge", [](const fs::path&) { return std::vector<std::string>{"/dev/stdin"}; }, 1,
                 {"/dev/stdin: is not a regular file"}, [](const fs::path&) {}, Spawn{.stdin_text = "not a cartridge"}});

    // Saves that exist but cannot be read fail the load and stay as they are.
    c.push_back({"FifoSave", [](const fs::path& d) {
                     copy_cart("core_save", d / "game.ws");
                     ::mkfifo((d / "game.sv1").c_str(), 0644);
                     return std::vector<std::string>{"game.ws"};
                 },
                 1, {"game.sv1: is not a regular file"},
                 [](const fs::path& d) { EXPECT_TRUE(fs::is_fifo(d / "game.sv1")); }});
    c.push_back({"DirectorySave", [](const fs::path& d) {
                     copy_cart("core_save", d / "game.ws");
                     fs::create_directory(d / "game.sv1");
                     return std::vector<std::string>{"game.ws"};
                 },
                 1, {"game.sv1: is a directory"},
                 [](const fs::path& d) { EXPECT_TRUE(fs::is_directory(d / "game.sv1")); }});
    c.push_back({"UnreadableSave", [good](const fs::path& d) {
                     copy_cart("core_save", d / "game.ws");
                     write_bytes(d / "game.sv1", good);
                     fs::permissions(d / "game.sv1", fs::perms::none);
                     fs::permissions(d, fs::perms::all);  // the unprivileged run may write here
                     return std::vector<std::string>{"game.ws"};
                 },
                 1, {"game.sv1: Permission denied"},
                 [good](const fs::path& d) {
                     fs::permissions(d / "game.sv1", fs::perms::owner_read, fs::perm_options::add);
                     EXPECT_EQ(read_bytes(d / "game.sv1"), good);
                 },
                 Spawn{.unprivileged = true}});
    c.push_back({"ShortSave", [](const fs::path& d) {
                     copy_cart("core_save", d / "game.ws");
                     write_bytes(d / "game.sv1", pattern(100, 1));
                     return std::vector<std::string>{"game.ws"};
                 },
                 1, {"game.sv1 is shorter than 8192 bytes"},
                 [](const fs::path& d) { EXPECT_EQ(read_bytes(d / "game.sv1"), pattern(100, 1)); }});
    // A longer save: its first bytes are used, the whole file is kept.
    c.push_back({"LongSave", [](const fs::path& d) {
                     copy_cart("core_save", d / "game.ws");
                     write_bytes(d / "game.sv1", pattern(9000, 5));
                     return std::vector<std::string>{"game.ws", "--frames", "0"};
                 },
                 0, {"warning: game.ws: save file", "kept as "},
                 [](const fs::path& d) {
                     EXPECT_EQ(read_bytes(d / "game.sv1.bak"), pattern(9000, 5));
                     Bytes first = pattern(9000, 5);
                     first.resize(8192);
                     EXPECT_EQ(read_bytes(d / "game.sv1"), first);
                 }});

    // Every save type: the save file has the save memory's size; an unknown
    // code runs without one and says so.
    struct Code {
        int code;
        uintmax_t bytes;
    };
    for (const Code k : {Code{0x00, 0}, Code{0x01, 8192}, Code{0x02, 32768}, Code{0x03, 131072}, Code{0x04, 262144},
                         Code{0x05, 524288}, Code{0x10, 128}, Code{0x20, 2048}, Code{0x50, 1024}, Code{0x07, 0}}) {
        char name[32];
        std::snprintf(name, sizeof name, "SaveCode%02X", k.code);
        const bool unknown = k.code == 0x07;
        c.push_back({name, [k](const fs::path& d) {
                         copy_cart("core_idle", d / "game.ws", k.code);
                         return std::vector<std::string>{"game.ws", "--frames", "1"};
                     },
                     0, unknown ? std::vector<std::string>{"unknown save type code 0x07"} : std::vector<std::string>{},
                     [k](const fs::path& d) {
                         if (k.bytes == 0)
                             EXPECT_FALSE(fs::exists(d / "game.sv1"));
                         else
                             EXPECT_EQ(fs::file_size(d / "game.sv1"), k.bytes);
                     }});
    }

    // Save names: the extension replaced, in the cartridge's folder.
    c.push_back({"NameWithoutExtension", [](const fs::path& d) {
                     fs::create_directory(d / "games");
                     copy_cart("core_save", d / "games/ab");
                     write_bytes(d / "gamessv1", pattern(8192, 9));  // the old rule's name, outside the folder
                     return std::vector<std::string>{"games/ab", "--frames", "1"};
                 },
                 0, {},
                 [](const fs::path& d) {
                     EXPECT_EQ(read_bytes(d / "games/ab.sv1"), after_one_run({}));
                     EXPECT_EQ(read_bytes(d / "gamessv1"), pattern(8192, 9));
                 }});
    c.push_back({"ShortName", [](const fs::path& d) {
                     copy_cart("core_save", d / "x.ws");
                     return std::vector<std::string>{"x.ws", "--frames", "1"};
                 },
                 0, {},
                 [](const fs::path& d) {
                     EXPECT_EQ(read_bytes(d / "x.sv1"), after_one_run({}));
                     EXPECT_FALSE(fs::exists(d / "xsv1"));
                 }});
    c.push_back({"SaveUnderTheOldName", [good](const fs::path& d) {
                     copy_cart("core_save", d / "game.ws");
                     write_bytes(d / "gamesv1", good);
                     return std::vector<std::string>{"game.ws", "--frames", "1"};
                 },
                 0, {"gamesv1 has the old name"},
                 [good](const fs::path& d) {
                     EXPECT_EQ(read_bytes(d / "gamesv1"), good);
                     EXPECT_EQ(read_bytes(d / "game.sv1"), after_one_run(good));
                 }});

    // Links and modes.
    c.push_back({"SymlinkedSave", [good](const fs::path& d) {
                     copy_cart("core_save", d / "game.ws");
                     fs::create_directory(d / "saves");
                     write_bytes(d / "saves/real.sv1", good);
                     fs::permissions(d / "saves/real.sv1", fs::perms::owner_read | fs::perms::owner_write);
                     fs::create_symlink("saves/real.sv1", d / "game.sv1");
                     return std::vector<std::string>{"game.ws", "--frames", "1"};
                 },
                 0, {},
                 [good](const fs::path& d) {
                     EXPECT_TRUE(fs::is_symlink(d / "game.sv1"));
                     EXPECT_EQ(read_bytes(d / "saves/real.sv1"), after_one_run(good));
                     EXPECT_EQ(fs::status(d / "saves/real.sv1").permissions(),
                               fs::perms::owner_read | fs::perms::owner_write);
                 }});
    c.push_back({"ReadOnlySave", [good](const fs::path& d) {
                     copy_cart("core_save", d / "game.ws");
                     write_bytes(d / "game.sv1", good);
                     fs::permissions(d / "game.sv1", fs::perms::owner_read | fs::perms::group_read);
                     return std::vector<std::string>{"game.ws", "--frames", "1"};
                 },
                 // Said by the periodic save as the game writes, and at the end.
                 1, {"warning: game.sv1: is read-only; not replaced", "game.sv1: is read-only; not replaced"},
                 [good](const fs::path& d) {
                     EXPECT_EQ(read_bytes(d / "game.sv1"), good);
                     EXPECT_EQ(fs::status(d / "game.sv1").permissions(), fs::perms::owner_read | fs::perms::group_read);
                 }});

    // Outputs onto what the run reads are refused before anything is written.
    struct Output {
        const char* option;
        const char* name;
    };
    for (const Output out : {Output{"--wav", "Wav"}, Output{"--dump", "Dump"}, Output{"--screenshot", "Screenshot"},
                             Output{"--device-screenshot", "DeviceScreenshot"}, Output{"--save-state", "SaveState"}}) {
        const char* option = out.option;
        c.push_back({std::string(out.name) + "OntoCartridge",
                     [option](const fs::path& d) {
                         copy_cart("core_save", d / "game.ws");
                         fs::create_symlink("game.ws", d / "link.ws");
                         return std::vector<std::string>{"game.ws", option, "./link.ws"};
                     },
                     1, {std::string(option) + " ./link.ws: is the cartridge itself; refused"},
                     [](const fs::path& d) {
                         EXPECT_EQ(read_bytes(d / "game.ws"), read_bytes(volarion::test::test_rom("core_save")));
                         EXPECT_FALSE(fs::exists(d / "game.sv1"));
                     }});
    }
    // Two outputs of one run onto one file: under two spellings, through a
    // symbolic link and a hard link. Nothing is written.
    struct Twin {
        const char* name;
        const char* first;
        const char* second;
        const char* other_path;  // how the second names the file
        bool existing;           // the file exists before the run (for a hard link)
        bool hard_link;
    };
    for (const Twin t : {Twin{"DumpAndWavOneName", "--dump", "--wav", "sub/../out.bin", false, false},
                         Twin{"ScreenshotsThroughALink", "--screenshot", "--device-screenshot", "link.png", false, false},
                         Twin{"DumpAndSaveStateHardLinked", "--dump", "--save-state", "hard.bin", true, true}}) {
        c.push_back({std::string("TwoOutputs") + t.name,
                     [t](const fs::path& d) {
                         copy_cart("core_idle", d / "game.ws");
                         fs::create_directory(d / "sub");
                         if (t.existing) write_bytes(d / "out.bin", {1, 2, 3});
                         if (t.hard_link) fs::create_hard_link(d / "out.bin", d / t.other_path);
                         else if (std::string(t.other_path) == "link.png") fs::create_symlink("out.bin", d / "link.png");
                         return std::vector<std::string>{"game.ws", t.first, "out.bin", t.second, t.other_path};
                     },
                     1, {std::string(t.first) + " out.bin and " + t.second + " " + t.other_path + ": are one file; refused"},
                     [t](const fs::path& d) {
                         if (t.existing) {
                             EXPECT_EQ(read_bytes(d / "out.bin"), (Bytes{1, 2, 3}));
                         } else {
                             EXPECT_FALSE(fs::exists(d / "out.bin"));
                         }
                     }});
    }
    c.push_back({"OntoSave", [good](const fs::path& d) {
                     copy_cart("core_save", d / "game.ws");
                     write_bytes(d / "game.sv1", good);
                     return std::vector<std::string>{"game.ws", "--dump", d.string() + "/game.sv1"};
                 },
                 1, {"is the cartridge's save file; refused"},
                 [good](const fs::path& d) { EXPECT_EQ(read_bytes(d / "game.sv1"), good); }});

    // An option's missing value never swallows the next option.
    c.push_back({"ScreenshotSwallowsNothing", [](const fs::path& d) {
                     copy_cart("core_idle", d / "game.ws");
                     return std::vector<std::string>{"game.ws", "--screenshot", "--benchmark"};
                 },
                 1, {"--screenshot needs a PNG file name, not the option '--benchmark'"},
                 [](const fs::path& d) { EXPECT_FALSE(fs::exists(d / "--benchmark")); }});
    c.push_back({"DumpSwallowsNothing", [](const fs::path& d) {
                     copy_cart("core_idle", d / "game.ws");
                     return std::vector<std::string>{"game.ws", "--dump", "--frames", "2"};
                 },
                 1, {"--dump needs a file name, not the option '--frames'"}, [](const fs::path&) {}});
    c.push_back({"EmptyPath", [](const fs::path& d) {
                     copy_cart("core_idle", d / "game.ws");
                     return std::vector<std::string>{"game.ws", "--wav", ""};
                 },
                 1, {"--wav needs a file name, not an empty one"}, [](const fs::path&) {}});

    // A device takes the output directly and stays a device.
    c.push_back({"OutputsToDevNull", [](const fs::path& d) {
                     copy_cart("core_idle", d / "game.ws");
                     return std::vector<std::string>{"game.ws", "--dump", "/dev/null", "--wav", "/dev/null"};
                 },
                 0, {}, [](const fs::path&) { EXPECT_TRUE(fs::is_character_file("/dev/null")); }});

    // An output that could not be written is refused before the first frame
    // (the save is not even read, so not written), not after the run.
    struct Unwritable {
        const char* name;
        const char* option;
        const char* path;
        const char* message;
        Spawn spawn;
    };
    for (const Unwritable& u :
         {Unwritable{"OutputInMissingFolder", "--dump", "nosuch/out.json",
                     "--dump nosuch/out.json: cannot write: the folder nosuch does not exist", {}},
          Unwritable{"OutputFolderIsAFile", "--wav", "plain/out.wav",
                     "--wav plain/out.wav: cannot write: the folder plain is not a folder", {}},
          Unwritable{"OutputFolderNotWritable", "--screenshot", "locked/shot.png",
                     "--screenshot locked/shot.png: cannot write: the folder locked is not writable: Permission denied",
                     Spawn{.unprivileged = true}},
          Unwritable{"OutputIsAFolder", "--save-state", "locked", "--save-state locked: cannot write: Is a directory",
                     {}}}) {
        const std::string option = u.option, path = u.path;
        c.push_back({u.name,
                     [option, path](const fs::path& d) {
                         copy_cart("core_save", d / "game.ws");
                         write_bytes(d / "plain", {1, 2, 3});
                         fs::create_directory(d / "locked");
                         fs::permissions(d / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                                           fs::perms::group_read | fs::perms::group_exec |
                                                           fs::perms::others_read | fs::perms::others_exec);
                         return std::vector<std::string>{"game.ws", "--frames", "200000", option, path};
                     },
                     1, {u.message},
                     [](const fs::path& d) {
                         EXPECT_FALSE(fs::exists(d / "game.sv1"));
                         EXPECT_EQ(read_bytes(d / "plain"), Bytes({1, 2, 3}));
                         fs::permissions(d / "locked", fs::perms::owner_all);
                     },
                     u.spawn});
    }

    // /dev/stdout is the caller's stream: a regular file the shell opened
    // is written as it stands, not replaced through a temporary file.
    c.push_back({"DumpToStdoutFile", [](const fs::path& d) {
                     copy_cart("core_idle", d / "game.ws");
                     return std::vector<std::string>{"game.ws", "--frames", "2", "--dump", "/dev/stdout"};
                 },
                 0, {},
                 [](const fs::path& d) {
                     std::ifstream in(d / "out.json");
                     const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
                     volarion::test::Dump dump;
                     ASSERT_TRUE(volarion::test::parse_dump(text, dump)) << text;
                     EXPECT_EQ(dump.frames, 2u);
                 },
                 Spawn{.stdout_file = "out.json"}});

    // Presses hold until the next one: out of frame order they are refused.
    c.push_back({"PressesOutOfOrder", [](const fs::path& d) {
                     copy_cart("core_idle", d / "game.ws");
                     return std::vector<std::string>{"game.ws", "--press", "10:a", "--press", "5:b"};
                 },
                 1, {"--press 5:b: frame 5 comes before the previous --press's frame 10; give the presses in frame order"},
                 [](const fs::path&) {}});

    // The console has no C button: naming one is refused, not ignored.
    c.push_back({"PressOfButtonC", [](const fs::path& d) {
                     copy_cart("core_idle", d / "game.ws");
                     return std::vector<std::string>{"game.ws", "--press", "0:start,c"};
                 },
                 1, {"the console has no button 'c'"},
                 [](const fs::path&) {}});

    // A full disk (a file size limit): no partial output, the reason named,
    // and the save still written.
    c.push_back({"FullDisk", [](const fs::path& d) {
                     copy_cart("core_save", d / "game.ws");
                     return std::vector<std::string>{"game.ws", "--frames", "100", "--dump", "out.json", "--wav",
                                                     "out.wav"};
                 },
                 1, {"out.wav: cannot write: File too large", "out.json: cannot write: File too large"},
                 [](const fs::path& d) {
                     EXPECT_FALSE(fs::exists(d / "out.json"));
                     EXPECT_FALSE(fs::exists(d / "out.wav"));
                     EXPECT_EQ(read_bytes(d / "game.sv1"), after_one_run({}));
                 },
                 Spawn{.file_limit = 40000}});
    return c;
}

class RunnerBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(RunnerBadInput, StatusMessageAndFilesLeft) {
    const BadInput& c = GetParam();
    const fs::path dir = volarion::test::temp_dir("bad-input");
    const std::vector<std::string> args = c.setup(dir);
    const Finished r = finish(start(args, c.spawn, dir));
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_EQ(lines(r.output), static_cast<int>(c.messages.size())) << r.output;
    size_t at = 0;
    for (const std::string& m : c.messages) {
        const size_t found = r.output.find(m, at);
        EXPECT_NE(found, std::string::npos) << "'" << m << "' in:\n" << r.output;
        if (found != std::string::npos) at = found + m.size();
    }
    c.files_left(dir);
    // Never a temporary file left behind.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) EXPECT_NE(entry.path().extension(), ".tmp");
    fs::permissions(dir, fs::perms::owner_all);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(Cases, RunnerBadInput, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// SIGINT, SIGTERM and SIGHUP end a run within a frame, and its save is
// written as at a normal end.
class RunnerStopSignal : public ::testing::TestWithParam<int> {};

TEST_P(RunnerStopSignal, WritesTheSave) {
    const fs::path dir = volarion::test::temp_dir("signal");
    copy_cart("core_save", dir / "game.ws");
    const Child child = start({"game.ws", "--frames", "100000000", "--dump", "out.json"}, {}, dir);
    // Stop it once it catches the signal (its handler shows in /proc), and
    // most likely some frames into the run.
    const std::string status_file = "/proc/" + std::to_string(child.pid) + "/status";
    const unsigned long bit = 1ul << (GetParam() - 1);
    for (int tries = 0; tries < 2000; ++tries) {
        std::ifstream in(status_file);
        std::string line;
        unsigned long caught = 0;
        while (std::getline(in, line))
            if (line.rfind("SigCgt:", 0) == 0) caught = std::stoul(line.substr(7), nullptr, 16);
        if (caught & bit) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(child.pid, GetParam());
    const Finished r = finish(child);
    EXPECT_EQ(r.status, 128 + GetParam()) << r.output;
    EXPECT_EQ(lines(r.output), 1) << r.output;
    EXPECT_NE(r.output.find(std::string("stopped by SIG") + sigabbrev_np(GetParam())), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("the save memory was written"), std::string::npos) << r.output;
    // The program marks its save memory in its first frame.
    const size_t after = r.output.find(" after ");
    ASSERT_NE(after, std::string::npos) << r.output;
    const long frames = std::stol(r.output.substr(after + 7));
    EXPECT_EQ(read_bytes(dir / "game.sv1"), frames > 0 ? after_one_run({}) : Bytes(8192, 0));
    EXPECT_FALSE(fs::exists(dir / "out.json"));  // the outputs of a whole run only
}

INSTANTIATE_TEST_SUITE_P(Signals, RunnerStopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string("SIG") + sigabbrev_np(info.param); });

// SIGKILL cannot be caught: the save and the console EEPROM reach their
// files anyway, written by the periodic save while the run goes on, within
// two seconds of the game's write (both cartridges write in their first
// frames: core_save its save memory, io_console_eeprom its run count).
TEST(RunnerPeriodicSave, AKilledRunHasItsSaveAndConsoleEepromOnDisk) {
    const fs::path dir = volarion::test::temp_dir("kill");
    copy_cart("core_save", dir / "game.ws");
    copy_cart("io_console_eeprom", dir / "owner.wsc");
    const Child save_run = start({"game.ws", "--frames", "100000000"}, {}, dir);
    const Child eeprom_run = start({"owner.wsc", "--frames", "100000000", "--console-eeprom", "console.eeprom"}, {}, dir);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ::kill(save_run.pid, SIGKILL);
    ::kill(eeprom_run.pid, SIGKILL);
    const Finished a = finish(save_run), b = finish(eeprom_run);
    EXPECT_EQ(a.status, 128 + SIGKILL) << a.output;
    EXPECT_EQ(b.status, 128 + SIGKILL) << b.output;
    EXPECT_EQ(read_bytes(dir / "game.sv1"), after_one_run({}));
    // The run count (word 0x20) went from 0 to 1.
    const Bytes eeprom = read_bytes(dir / "console.eeprom");
    ASSERT_EQ(eeprom.size(), 2048u);
    EXPECT_EQ(eeprom[0x40] + eeprom[0x41], 1) << +eeprom[0x40] << " " << +eeprom[0x41];
    for (const auto& entry : fs::directory_iterator(dir)) EXPECT_NE(entry.path().extension(), ".tmp");
}

}  // namespace

// A loaded state brings the console EEPROM of its time, but the owner's
// file keeps what it holds until the game writes to the EEPROM: a run that
// loads a state taken after the game's write (so the game does not write
// again) leaves the file as the later run left it, also after long enough
// for the periodic save to have written it, and at the end.
TEST(RunnerConsoleEeprom, LoadingAStateDoesNotRewriteTheOwnerFile) {
    const fs::path dir = volarion::test::temp_dir("owner_state");
    copy_cart("io_console_eeprom", dir / "owner.wsc");
    auto run = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args{"owner.wsc", "--console-eeprom", "console.eeprom"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Finished f = finish(start(args, {}, dir));
        EXPECT_EQ(f.status, 0) << f.output;
    };
    auto run_count = [&] {
        const Bytes eeprom = read_bytes(dir / "console.eeprom");
        return eeprom.size() == 2048 ? eeprom[0x40] | eeprom[0x41] << 8 : -1;
    };
    run({"--frames", "10", "--save-state", "one.state"});  // the count goes to 1; the state holds it
    EXPECT_EQ(run_count(), 1);
    run({"--frames", "10"});  // 2
    EXPECT_EQ(run_count(), 2);
    // About a second of host time: the periodic save polls every 250 ms.
    run({"--load-state", "one.state", "--frames", "12000"});
    EXPECT_EQ(run_count(), 2) << "the state's console EEPROM reached the owner's file";
    run({"--frames", "10"});  // the game's own write goes on from the file
    EXPECT_EQ(run_count(), 3);
}

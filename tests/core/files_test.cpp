// The one writer of whole files (volarion/files.h): a unique temporary in
// the target's folder, renamed over it once complete.
#include "volarion/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/runner.h"

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names in the folder besides the ones given.
std::vector<std::string> others(const fs::path& dir, std::initializer_list<std::string> known) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (std::find(known.begin(), known.end(), n) == known.end()) out.push_back(n);
    }
    return out;
}

}  // namespace

// Whatever lies under the names temporaries once had (a folder or a file
// "NAME.tmp"), the file is written and those are left exactly as they were.
TEST(FileReplacement, NothingUnderATemporaryNameGetsInTheWay) {
    const fs::path dir = volarion::test::temp_dir("files-in-the-way");
    const fs::path target = dir / "sram.sv1";
    struct Case {
        const char* name;
        void (*make)(const fs::path& dir);
    };
    const Case cases[] = {
        {"a folder NAME.tmp", [](const fs::path& d) { fs::create_directory(d / "sram.sv1.tmp"); }},
        {"a file NAME.tmp", [](const fs::path& d) { std::ofstream(d / "sram.sv1.tmp") << "keep"; }},
        {"a link NAME.tmp to a file",
         [](const fs::path& d) {
             std::ofstream(d / "victim") << "keep";
             fs::create_symlink(d / "victim", d / "sram.sv1.tmp");
         }},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directory(dir);
        c.make(dir);
        std::string error;
        ASSERT_TRUE(volarion::replace_file(target.string(), "contents", error)) << c.name << ": " << error;
        EXPECT_EQ(read_all(target), "contents") << c.name;
        const fs::path tmp = dir / "sram.sv1.tmp";
        EXPECT_TRUE(fs::exists(fs::symlink_status(tmp))) << c.name;
        if (fs::is_regular_file(fs::symlink_status(tmp))) {
            EXPECT_EQ(read_all(tmp), "keep") << c.name;
        }
        if (fs::exists(dir / "victim")) {
            EXPECT_EQ(read_all(dir / "victim"), "keep") << c.name;
        }
        EXPECT_EQ(others(dir, {"sram.sv1", "sram.sv1.tmp", "victim"}), std::vector<std::string>{}) << c.name;
    }
}

// Two replacements of one file under way at once: each has its own
// temporary, so the file ends as one of the two whole, never a mix, and
// neither temporary is left.
TEST(FileReplacement, TwoWritersLeaveOneCompleteFile) {
    const fs::path dir = volarion::test::temp_dir("files-two-writers");
    const std::string target = (dir / "game.state").string();
    const std::string a(300000, 'a'), b(200000, 'b');
    std::string error;
    volarion::FileReplacement first, second;
    ASSERT_TRUE(first.open(target, error)) << error;
    ASSERT_TRUE(second.open(target, error)) << error;
    ASSERT_TRUE(first.write(a.data(), a.size() / 2, error)) << error;
    ASSERT_TRUE(second.write(b.data(), b.size(), error)) << error;
    ASSERT_TRUE(first.write(a.data() + a.size() / 2, a.size() - a.size() / 2, error)) << error;
    ASSERT_TRUE(second.commit(error)) << error;
    EXPECT_EQ(read_all(target), b);
    ASSERT_TRUE(first.commit(error)) << error;
    EXPECT_EQ(read_all(target), a);
    EXPECT_EQ(others(dir, {"game.state"}), std::vector<std::string>{});

    // Two processes replacing it over and over while it is read: every read
    // sees one writer's whole file.
    std::vector<pid_t> children;
    for (char fill : {'x', 'y'}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string contents(100000, fill);
            std::string why;
            for (int i = 0; i < 100; ++i)
                if (!volarion::replace_file(target, contents, why)) ::_exit(1);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    int torn = 0, reads = 0;
    for (bool running = true; running;) {
        const std::string now = read_all(target);
        ++reads;
        const bool whole = now == a || now == std::string(100000, 'x') || now == std::string(100000, 'y');
        if (!whole) ++torn;
        running = false;
        for (pid_t pid : children) running = running || ::waitpid(pid, nullptr, WNOHANG) == 0;
    }
    for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    const std::string last = read_all(target);
    EXPECT_TRUE(last == std::string(100000, 'x') || last == std::string(100000, 'y'));
    EXPECT_EQ(others(dir, {"game.state"}), std::vector<std::string>{});
}

// A link is written through to its target, which is replaced; the link stays.
TEST(FileReplacement, ALinkIsWrittenThroughToItsTarget) {
    const fs::path dir = volarion::test::temp_dir("files-link");
    fs::create_directory(dir / "real");
    std::ofstream(dir / "real" / "save") << "old";
    ::chmod((dir / "real" / "save").c_str(), 0640);
    fs::create_symlink(dir / "real" / "save", dir / "link");
    std::string error;
    ASSERT_TRUE(volarion::replace_file((dir / "link").string(), "new", error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(read_all(dir / "real" / "save"), "new");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "real" / "save").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(others(dir / "real", {"save"}), std::vector<std::string>{});
}

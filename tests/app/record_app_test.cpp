// File > Record: a recording of the running game, stopped by the toggle or
// by stopping the game, is a whole file that ffprobe reads, its picture and
// sound ending together.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "host/record.h"
#include "shell/main_window.h"
#include "support/runner.h"

using volarion::shell::MainWindow;
namespace fs = std::filesystem;

namespace {

QStringList said;
void collect(const QString& text) { said.append(text); }

std::string capture(const std::string& command) { return volarion::test::command_output(command); }

// ffprobe's view of a file: each stream's codec, and the end of the last
// packet of a stream ("v", "a").
bool have_ffprobe() { return std::string(VOLARION_FFPROBE).find('/') != std::string::npos; }
std::string codecs(const std::string& file) {
    return capture(std::string(VOLARION_FFPROBE) + " -v error -show_entries stream=codec_name -of csv=p=0 '" + file + "'");
}
double stream_end(const std::string& file, const char* stream) {
    std::istringstream lines(capture(std::string(VOLARION_FFPROBE) + " -v error -select_streams " + stream +
                                     " -show_entries packet=pts_time,duration_time -of csv=p=0 '" + file + "'"));
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty()) last = line;
    double pts = -1, duration = 0;
    std::sscanf(last.c_str(), "%lf,%lf", &pts, &duration);
    return pts + duration;
}

void frames(MainWindow& w, uint64_t n) {
    const uint64_t target = w.emulation().frames_completed() + n;
    QElapsedTimer t;
    t.start();
    while (w.emulation().frames_completed() < target && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_GE(w.emulation().frames_completed(), target);
}

}  // namespace

TEST(AppRecording, TheToggleWritesAFileFfprobeReads) {
    if (!volarion::host::Recorder::supported()) GTEST_SKIP() << "built without FFmpeg's libraries";
    said.clear();
    MainWindow::set_warning_sink(collect);
    QSettings().clear();
    const std::string dir = volarion::test::temp_dir("app-record");
    MainWindow w;
    ASSERT_TRUE(w.start_game(volarion::shell::kDemoCartridge));
    frames(w, 2);

    // A name of no kind is refused, naming the kinds; nothing is recorded.
    EXPECT_FALSE(w.start_recording(QString::fromStdString(dir + "/a.avi")));
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(".mkv")) << said[0].toStdString();
    EXPECT_FALSE(w.recording());
    said.clear();

    const std::string video = dir + "/play.mkv";
    ASSERT_TRUE(w.start_recording(QString::fromStdString(video)));
    EXPECT_TRUE(w.recording());
    frames(w, 90);
    w.toggle_recording("mkv");  // the same kind again: stops
    EXPECT_FALSE(w.recording());
    ASSERT_TRUE(fs::exists(video));

    // Stopping the game ends the recording whole.
    const std::string gif = dir + "/stretch.gif";
    ASSERT_TRUE(w.start_recording(QString::fromStdString(gif)));
    frames(w, 20);
    w.stop_game();
    EXPECT_FALSE(w.recording());
    ASSERT_TRUE(fs::exists(gif));
    EXPECT_TRUE(said.isEmpty()) << said.join("; ").toStdString();
    w.close_app();

    if (!have_ffprobe()) GTEST_SKIP() << "no ffprobe to read the files back";
    EXPECT_EQ(codecs(video), "ffv1\nflac\n");
    const double v = stream_end(video, "v"), a = stream_end(video, "a");
    EXPECT_GE(v, 90 / 75.47 - 0.001);
    EXPECT_NEAR(v, a, 1 / 75.47);
    EXPECT_EQ(codecs(gif), "gif\n");
}

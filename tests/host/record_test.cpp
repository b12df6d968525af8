// Recordings read back with ffprobe: each kind's streams and codecs, and a
// two-minute recording (emulated time, unpaced) whose picture and sound end
// within one frame of each other.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "support/runner.h"

namespace volarion {
namespace {

std::string capture(const std::string& command) { return volarion::test::command_output(command); }

// The end of a stream: its last packet's time plus its duration.
double stream_end(const std::string& file, const char* stream) {
    const std::string out = capture(std::string(VOLARION_FFPROBE) + " -v error -select_streams " + stream +
                                    " -show_entries packet=pts_time,duration_time -of csv=p=0 '" + file + "'");
    std::istringstream lines(out);
    std::string line, last;
    while (std::getline(lines, line))
        if (!line.empty()) last = line;
    double pts = -1, duration = 0;
    std::sscanf(last.c_str(), "%lf,%lf", &pts, &duration);
    return pts + duration;
}

TEST(Recording, EachKindHasItsStreams) {
    const std::string dir = test::temp_dir("record");
    struct Case {
        const char* file;
        const char* streams;  // codec names, one line each
    } cases[] = {
        {"a.mkv", "ffv1\nflac\n"},
        {"a.mp4", "h264\naac\n"},
        {"a.gif", "gif\n"},
        {"a.webp", "webp\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = dir + "/" + c.file;
        const auto r = test::run_runner({"demo", "--frames", "90", "--record", file}, false);
        ASSERT_EQ(r.exit_status, 0) << r.output;
        EXPECT_EQ(r.output, "");  // the encoders say nothing
        EXPECT_EQ(capture(std::string(VOLARION_FFPROBE) + " -v error -show_entries stream=codec_name -of csv=p=0 '" +
                          file + "'"),
                  c.streams);
    }
    // The pictures are 224 x 144 and, in the GIF, one for each frame.
    EXPECT_EQ(capture(std::string(VOLARION_FFPROBE) +
                      " -v error -count_frames -show_entries stream=width,height,nb_read_frames -of csv=p=0 '" + dir +
                      "/a.gif'"),
              "224,144,90\n");
    std::ifstream webp(dir + "/a.webp", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(webp), {});
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 4), "WEBP");
    EXPECT_NE(bytes.find("ANMF"), std::string::npos);  // animated

    const auto bad = test::run_runner({"demo", "--record", dir + "/a.avi"}, false);
    EXPECT_EQ(bad.exit_status, 1);
    EXPECT_NE(bad.output.find("a recording's name ends in .mkv, .mp4, .webp or .gif"), std::string::npos)
        << bad.output;
}

TEST(Recording, TwoMinutesOfPictureAndSoundEndTogether) {
    const std::string file = test::temp_dir("record_long") + "/long.mkv";
    // 120 s of the console's 75.47 frames a second; a cartridge that idles,
    // so that the run takes little host time.
    const auto r = test::run_runner({test::test_rom("core_idle"), "--frames", "9056", "--record", file}, false);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    const double video = stream_end(file, "v"), audio = stream_end(file, "a");
    EXPECT_NEAR(video, 120.0, 0.1);
    EXPECT_NEAR(video, audio, 1 / 75.47);
}

}  // namespace
}  // namespace volarion

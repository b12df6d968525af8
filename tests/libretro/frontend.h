// A small libretro front end of our own for the core's tests: it dlopens
// the built core, answers its environment calls and records what the core
// hands over (pictures, sound, rotation, descriptors, options, log lines).
#pragma once

#include <libretro.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace volarion::test {

struct CoreApi {
    unsigned (*api_version)();
    void (*set_environment)(retro_environment_t);
    void (*set_video_refresh)(retro_video_refresh_t);
    void (*set_audio_sample)(retro_audio_sample_t);
    void (*set_audio_sample_batch)(retro_audio_sample_batch_t);
    void (*set_input_poll)(retro_input_poll_t);
    void (*set_input_state)(retro_input_state_t);
    void (*init)();
    void (*deinit)();
    void (*get_system_info)(retro_system_info*);
    void (*get_system_av_info)(retro_system_av_info*);
    void (*set_controller_port_device)(unsigned, unsigned);
    bool (*load_game)(const retro_game_info*);
    void (*unload_game)();
    void (*reset)();
    void (*run)();
    size_t (*serialize_size)();
    bool (*serialize)(void*, size_t);
    bool (*unserialize)(const void*, size_t);
    void* (*get_memory_data)(unsigned);
    size_t (*get_memory_size)(unsigned);
    unsigned (*get_region)();
    void (*cheat_reset)();
    void (*cheat_set)(unsigned, bool, const char*);
};

struct Descriptor {
    unsigned device, index, id;
    std::string description;
};

struct DeclaredOption {
    std::string default_value;
    std::vector<std::string> values;
};

// One front end per process, as the libretro interface has one core instance.
class Frontend {
public:
    static Frontend& get();

    // Loads the core (once per process); false with the reason on failure.
    bool open(std::string& error);
    const CoreApi& core() const { return api_; }

    // Forgets what was recorded and hands the core its callbacks.
    void start(unsigned options_version = 1, bool can_dupe = true);

    // Loads a cartridge from its bytes; the bytes are freed before the call
    // returns, as a front end may do.
    bool load_file(const std::string& path);
    bool load_bytes(std::vector<uint8_t> bytes, const std::string& path);

    // Sets a core option's value as the user would; the core sees it at its
    // next GET_VARIABLE_UPDATE.
    void set_option(const std::string& key, const std::string& value);

    // Input of port 0.
    std::set<unsigned> pad;  // RETRO_DEVICE_ID_JOYPAD_* held
    int16_t right_x = 0, right_y = 0;

    // Runs frames; the pictures are kept only when asked.
    void run(int frames);

    // Recorded from the core.
    unsigned options_version = 1;
    bool can_dupe = true;
    bool can_rotate = true;  // answer to SET_ROTATION
    std::map<std::string, DeclaredOption> options;  // by key
    std::map<std::string, std::string> variables;   // current values
    bool variables_updated = false;
    int pixel_format = -1;
    // The memory map the core declared (SET_MEMORY_MAPS), one entry per
    // descriptor; and the byte at an address of it, -1 where none maps.
    struct MappedArea {
        uint64_t flags;
        uint8_t* ptr;
        size_t start, len;
    };
    std::vector<MappedArea> memory_map;
    int read_mapped(size_t address) const;
    // Answer to GET_AUDIO_VIDEO_ENABLE (bit 0 video, bit 1 audio); negative:
    // the call is refused, as by a front end without it.
    int audio_video_enable = -1;
    bool takes_xrgb8888 = false;  // whether SET_PIXEL_FORMAT takes XRGB8888 (RGB565 always)
    std::vector<unsigned> rotations;  // each SET_ROTATION value, in order
    std::vector<float> aspects;       // the aspect ratio of each SET_GEOMETRY
    std::vector<double> frame_rates;  // the fps of each SET_SYSTEM_AV_INFO
    std::vector<Descriptor> descriptors;  // the last set
    std::vector<std::string> log;
    std::vector<uint16_t> picture;  // the last picture sent (224 x 144 RGB565)
    std::vector<uint32_t> picture32;  // the same in XRGB8888, when the core chose it
    int pictures = 0;               // video calls with a picture
    int dupes = 0;                  // video calls without one (NULL)
    std::vector<int16_t> audio;     // every sample since start(), interleaved
    std::vector<size_t> audio_calls;  // stereo frames per batch call

private:
    static bool environment(unsigned cmd, void* data);
    static void video(const void* data, unsigned width, unsigned height, size_t pitch);
    static size_t audio_batch(const int16_t* data, size_t frames);
    static void audio_sample(int16_t, int16_t);
    static void input_poll();
    static int16_t input_state(unsigned port, unsigned device, unsigned index, unsigned id);
    static void log_line(enum retro_log_level level, const char* format, ...);

    void* handle_ = nullptr;
    CoreApi api_{};
};

// The picture as 8-bit RGB, each component as the runner's PNG has it.
std::vector<uint8_t> to_rgb(const std::vector<uint16_t>& rgb565);
// Reads a PNG as 8-bit RGB; false if it cannot be read.
bool read_png_rgb(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb);
std::vector<uint8_t> read_file(const std::string& path);

}  // namespace volarion::test

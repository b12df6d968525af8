/*
 * Stands in for a libretro host: it binds a core's C entry points, hands it callbacks and stores
 * what those callbacks receive. The order is open(), then start(), which registers the callbacks
 * and initialises the core, then a load call, then run(). Data flows back while the core is
 * executing, through static callbacks that reach the shared object by get() and fill its public
 * fields. Tests read those fields between calls, and steer the core by changing the answers,
 * options and input held beside them. The free functions at the end turn pictures and files into
 * plain byte vectors for comparison.
 */
#include "libretro/frontend.h"

#include "host/picture.h"

#include <dlfcn.h>
#include <png.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace volarion::test {

namespace {

// F is deduced from the CoreApi field passed in, so the cast takes whatever signature that field
// declares; dlsym cannot check it against the symbol.
template <typename F>
bool resolve(void* handle, const char* name, F& out, std::string& error) {
    out = reinterpret_cast<F>(::dlsym(handle, name));
    if (!out) error = std::string("the core has no ") + name;
    return out != nullptr;
}

}  // namespace

// libretro callbacks carry no user pointer, so the static callbacks need one well-known object to
// write to.
Frontend& Frontend::get() {
    static Frontend frontend;
    return frontend;
}

bool Frontend::open(std::string& error) {
    if (handle_) return true;
    // RTLD_NOW makes an unresolved symbol fail here instead of at some later call; RTLD_LOCAL
    // keeps the core's symbols from satisfying other libraries.
    handle_ = ::dlopen(VOLARION_LIBRETRO_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        error = ::dlerror();
        return false;
    }
    CoreApi& a = api_;
    // The chain stops at the first missing symbol, so error names that one and the fields after it
    // stay null.
    return resolve(handle_, "retro_api_version", a.api_version, error) &&
           resolve(handle_, "retro_set_environment", a.set_environment, error) &&
           resolve(handle_, "retro_set_video_refresh", a.set_video_refresh, error) &&
           resolve(handle_, "retro_set_audio_sample", a.set_audio_sample, error) &&
           resolve(handle_, "retro_set_audio_sample_batch", a.set_audio_sample_batch, error) &&
           resolve(handle_, "retro_set_input_poll", a.set_input_poll, error) &&
           resolve(handle_, "retro_set_input_state", a.set_input_state, error) &&
           resolve(handle_, "retro_init", a.init, error) && resolve(handle_, "retro_deinit", a.deinit, error) &&
           resolve(handle_, "retro_get_system_info", a.get_system_info, error) &&
           resolve(handle_, "retro_get_system_av_info", a.get_system_av_info, error) &&
           resolve(handle_, "retro_set_controller_port_device", a.set_controller_port_device, error) &&
           resolve(handle_, "retro_load_game", a.load_game, error) &&
           resolve(handle_, "retro_unload_game", a.unload_game, error) &&
           resolve(handle_, "retro_reset", a.reset, error) && resolve(handle_, "retro_run", a.run, error) &&
           resolve(handle_, "retro_serialize_size", a.serialize_size, error) &&
           resolve(handle_, "retro_serialize", a.serialize, error) &&
           resolve(handle_, "retro_unserialize", a.unserialize, error) &&
           resolve(handle_, "retro_get_memory_data", a.get_memory_data, error) &&
           resolve(handle_, "retro_get_memory_size", a.get_memory_size, error) &&
           resolve(handle_, "retro_get_region", a.get_region, error) &&
           resolve(handle_, "retro_cheat_reset", a.cheat_reset, error) &&
           resolve(handle_, "retro_cheat_set", a.cheat_set, error);
}

// Answers such as can_rotate, takes_xrgb8888 and audio_video_enable go back to defaults here, as
// do option values, so a test must set its own after this call and before loading.
void Frontend::start(unsigned version, bool dupe) {
    options_version = version;
    can_dupe = dupe;
    can_rotate = true;
    takes_xrgb8888 = false;
    memory_map.clear();
    audio_video_enable = -1;
    options.clear();
    variables.clear();
    variables_updated = false;
    // No libretro format has the value -1, so it marks a core that has not yet asked for one.
    pixel_format = -1;
    rotations.clear();
    aspects.clear();
    frame_rates.clear();
    descriptors.clear();
    log.clear();
    picture.clear();
    picture32.clear();
    pictures = dupes = 0;
    audio.clear();
    audio_calls.clear();
    pad.clear();
    right_x = right_y = 0;
    // The core may make environment calls from inside this call or init(), so the fields above
    // must be reset first or the reset would wipe what it declares.
    api_.set_environment(&Frontend::environment);
    api_.set_video_refresh(&Frontend::video);
    api_.set_audio_sample(&Frontend::audio_sample);
    api_.set_audio_sample_batch(&Frontend::audio_batch);
    api_.set_input_poll(&Frontend::input_poll);
    api_.set_input_state(&Frontend::input_state);
    api_.init();
}

// A file that cannot be opened arrives as zero bytes, leaving the core to accept or refuse it.
bool Frontend::load_file(const std::string& path) { return load_bytes(read_file(path), path); }

// The vector is taken by value, so the overwriting below never touches the caller's bytes. The
// path is lent to the core as a pointer into the caller's string.
bool Frontend::load_bytes(std::vector<uint8_t> bytes, const std::string& path) {
    retro_game_info game{};
    game.path = path.c_str();
    game.data = bytes.data();
    game.size = bytes.size();
    const bool ok = api_.load_game(&game);
    // Overwrite and free the bytes: the core must have taken its own copy.
    std::fill(bytes.begin(), bytes.end(), uint8_t{0xA5});
    bytes = {};
    return ok;
}

// The key is not checked against the declared options, so a value can be set before the core
// declares it. Setting the same value again still raises the flag.
void Frontend::set_option(const std::string& key, const std::string& value) {
    variables[key] = value;
    variables_updated = true;
}

// The callbacks fire inside each api_.run(), so after several frames picture holds the last one
// sent, while audio holds the sound of them all.
void Frontend::run(int frames) {
    for (int i = 0; i < frames; ++i) api_.run();
}

// The type behind data depends on cmd, and the result tells the core whether the call was
// honoured.
bool Frontend::environment(unsigned cmd, void* data) {
    Frontend& f = get();
    switch (cmd) {
        case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
            *static_cast<unsigned*>(data) = f.options_version;
            return true;
        case RETRO_ENVIRONMENT_SET_CORE_OPTIONS: {
            // Version 0 plays a host without this call, which leaves SET_VARIABLES as the way to
            // declare options.
            if (f.options_version < 1) return false;
            for (auto* d = static_cast<const retro_core_option_definition*>(data); d->key; ++d) {
                DeclaredOption& o = f.options[d->key];
                o.default_value = d->default_value ? d->default_value : "";
                for (const retro_core_option_value* v = d->values; v->value; ++v) o.values.push_back(v->value);
                // A value chosen through set_option() before the declaration wins over the
                // default.
                if (!f.variables.count(d->key)) f.variables[d->key] = o.default_value;
            }
            return true;
        }
        case RETRO_ENVIRONMENT_SET_VARIABLES: {
            // "Description; first|second|...": the first value is the default.
            for (auto* v = static_cast<const retro_variable*>(data); v->key; ++v) {
                const std::string text = v->value;
                // For "Sound; enabled|disabled", semi is 5 and at starts at 7; the bar at 14 ends
                // "enabled", at moves to 15, and the rest, "disabled", is the last value.
                const size_t semi = text.find("; ");
                if (semi == std::string::npos) continue;
                DeclaredOption& o = f.options[v->key];
                size_t at = semi + 2;
                // The bound includes text.size() so that a trailing bar yields an empty last
                // value; substr accepts that position.
                while (at <= text.size()) {
                    const size_t bar = text.find('|', at);
                    o.values.push_back(text.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
                    if (bar == std::string::npos) break;
                    at = bar + 1;
                }
                o.default_value = o.values.empty() ? "" : o.values.front();
                if (!f.variables.count(v->key)) f.variables[v->key] = o.default_value;
            }
            return true;
        }
        case RETRO_ENVIRONMENT_GET_VARIABLE: {
            auto* v = static_cast<retro_variable*>(data);
            // The null check comes first because building a std::string key from a null pointer is
            // undefined.
            const auto it = v->key ? f.variables.find(v->key) : f.variables.end();
            // The pointer belongs to the map's string: it holds until set_option() changes that
            // key or start() clears the map.
            v->value = it == f.variables.end() ? nullptr : it->second.c_str();
            return v->value != nullptr;
        }
        case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
            *static_cast<bool*>(data) = f.variables_updated;
            // Reading clears the flag, so several set_option() calls between two queries are
            // reported as one update.
            f.variables_updated = false;
            return true;
        case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
            // The request is stored even when refused; a core turned down for XRGB8888 that then
            // asks for RGB565 leaves RGB565 here, and video() picks its buffer by this field.
            f.pixel_format = *static_cast<const retro_pixel_format*>(data);
            return f.pixel_format == RETRO_PIXEL_FORMAT_RGB565 ||
                   (f.takes_xrgb8888 && f.pixel_format == RETRO_PIXEL_FORMAT_XRGB8888);
        case RETRO_ENVIRONMENT_GET_CAN_DUPE:
            *static_cast<bool*>(data) = f.can_dupe;
            return true;
        case RETRO_ENVIRONMENT_SET_ROTATION:
            // Recorded before answering, so a refused rotation is still visible to a test.
            f.rotations.push_back(*static_cast<const unsigned*>(data));
            return f.can_rotate;
        case RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO:
            f.frame_rates.push_back(static_cast<const retro_system_av_info*>(data)->timing.fps);
            return true;
        case RETRO_ENVIRONMENT_SET_GEOMETRY:
            f.aspects.push_back(static_cast<const retro_game_geometry*>(data)->aspect_ratio);
            return true;
        case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
            // Each call replaces the whole set, and a null description ends the core's array.
            f.descriptors.clear();
            for (auto* d = static_cast<const retro_input_descriptor*>(data); d->description; ++d)
                f.descriptors.push_back({d->device, d->index, d->id, d->description});
            return true;
        case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
            static_cast<retro_log_callback*>(data)->log = &Frontend::log_line;
            return true;
        case RETRO_ENVIRONMENT_SET_MEMORY_MAPS: {
            const auto* map = static_cast<const retro_memory_map*>(data);
            f.memory_map.clear();
            for (unsigned i = 0; i < map->num_descriptors; ++i) {
                const retro_memory_descriptor& d = map->descriptors[i];
                // The offset is folded into the pointer, so address start maps to ptr[0]. This is
                // the core's live memory, not a copy, so writes on either side show at once.
                f.memory_map.push_back({d.flags, static_cast<uint8_t*>(d.ptr) + d.offset, d.start, d.len});
            }
            return true;
        }
        case RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE:
            if (f.audio_video_enable < 0) return false;
            *static_cast<int*>(data) = f.audio_video_enable;
            return true;
        case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
        case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO: return true;
        default: return false;
    }
}

// Null data means "repeat the last frame": the stored picture is left alone and just the counter
// moves.
void Frontend::video(const void* data, unsigned width, unsigned height, size_t pitch) {
    Frontend& f = get();
    if (!data) {
        ++f.dupes;
        return;
    }
    ++f.pictures;
    if (f.pixel_format == RETRO_PIXEL_FORMAT_XRGB8888) {
        f.picture32.assign(static_cast<size_t>(width) * height, 0);
        // pitch counts bytes and may exceed the row's own size, so rows are copied one by one to
        // close the gaps.
        for (unsigned y = 0; y < height; ++y)
            std::memcpy(&f.picture32[static_cast<size_t>(y) * width], static_cast<const uint8_t*>(data) + y * pitch,
                        width * sizeof(uint32_t));
        return;
    }
    // RGB565 rows take two bytes a pixel: at width 224, 448 bytes are copied, and with a pitch of
    // 512 the other 64 are skipped.
    f.picture.assign(static_cast<size_t>(width) * height, 0);
    for (unsigned y = 0; y < height; ++y)
        std::memcpy(&f.picture[static_cast<size_t>(y) * width], static_cast<const uint8_t*>(data) + y * pitch,
                    width * sizeof(uint16_t));
}

// Each stereo frame is two samples, hence the doubling. Returning frames tells the core that all
// of them were consumed.
size_t Frontend::audio_batch(const int16_t* data, size_t frames) {
    Frontend& f = get();
    f.audio.insert(f.audio.end(), data, data + frames * 2);
    f.audio_calls.push_back(frames);
    return frames;
}

// Counted as a call of one frame, so the sum of audio_calls matches the stereo frames in audio by
// either route.
void Frontend::audio_sample(int16_t left, int16_t right) {
    Frontend& f = get();
    f.audio.push_back(left);
    f.audio.push_back(right);
    f.audio_calls.push_back(1);
}

// Nothing to latch: input_state() reads the fields directly, and tests change them between runs.
void Frontend::input_poll() {}

int16_t Frontend::input_state(unsigned port, unsigned device, unsigned index, unsigned id) {
    const Frontend& f = get();
    if (port != 0) return 0;
    if (device == RETRO_DEVICE_JOYPAD && index == 0) return f.pad.count(id) ? 1 : 0;
    // The left stick is not modelled and falls through to 0, as does any other device.
    if (device == RETRO_DEVICE_ANALOG && index == RETRO_DEVICE_INDEX_ANALOG_RIGHT)
        return id == RETRO_DEVICE_ID_ANALOG_X ? f.right_x : id == RETRO_DEVICE_ID_ANALOG_Y ? f.right_y : 0;
    return 0;
}

void Frontend::log_line(enum retro_log_level, const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a longer message to 1023 characters and still ends it with a null.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    get().log.push_back(buffer);
}

// The first matching area wins. Testing address >= start first keeps the subtraction from
// wrapping, and comparing the difference avoids an overflow in start + len. Bytes come back as 0
// to 255, so -1 cannot be mistaken for one.
int Frontend::read_mapped(size_t address) const {
    for (const MappedArea& a : memory_map)
        if (address >= a.start && address - a.start < a.len) return a.ptr[address - a.start];
    return -1;
}

// Pixel order is kept, three bytes each: 224 x 144 pixels give 96,768 bytes, the layout
// read_png_rgb() produces.
std::vector<uint8_t> to_rgb(const std::vector<uint16_t>& rgb565) {
    std::vector<uint8_t> out;
    out.reserve(rgb565.size() * 3);
    for (const uint16_t p : rgb565) {
        out.push_back(host::red8(p));
        out.push_back(host::green8(p));
        out.push_back(host::blue8(p));
    }
    return out;
}

bool read_png_rgb(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Must be set between the two read calls: it makes libpng convert to 8-bit RGB, and
    // PNG_IMAGE_SIZE below depends on it.
    image.format = PNG_FORMAT_RGB;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    rgb.assign(PNG_IMAGE_SIZE(image), 0);
    // A row stride of 0 means tightly packed rows. If this step fails, width, height and rgb have
    // already been overwritten.
    const bool ok = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// The stream-buffer iterators take raw bytes without skipping whitespace. A missing file gives an
// empty vector, the same as an empty file.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace volarion::test

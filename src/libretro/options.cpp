#include "options.h"

#include <cstring>
#include <string>
#include <vector>

namespace volarion::libretro {

namespace {

// A switch's values as libretro writes them.
const char* libretro_value(const host::OptionDef& option, const char* value) {
    if (!option.is_switch) return value;
    return std::strcmp(value, "on") == 0 ? "enabled" : "disabled";
}

// The definitions, built once from the table. The default comes first in
// each list, so that the older variable interface, which has no separate
// default, agrees with the newer one.
struct Definitions {
    std::vector<retro_core_option_definition> list;
    std::vector<const host::OptionDef*> options;  // list[i]'s table entry
    Definitions() {
        for (const host::OptionDef& o : host::option_table()) {
            if (!o.libretro_key) continue;
            retro_core_option_definition d{};
            d.key = o.libretro_key;
            d.desc = o.label;
            d.info = o.description;
            const char* def = host::default_value(o, host::FrontEnd::libretro);
            size_t n = 0;
            d.values[n++] = {libretro_value(o, def), o.is_switch ? (std::strcmp(def, "on") == 0 ? "On" : "Off")
                                                                 : label_of(o, def)};
            for (const host::OptionValue& v : o.values)
                if (std::strcmp(v.value, def) != 0 && n + 1 < RETRO_NUM_CORE_OPTION_VALUES_MAX)
                    d.values[n++] = {libretro_value(o, v.value), v.label};
            d.values[n] = {nullptr, nullptr};
            d.default_value = libretro_value(o, def);
            list.push_back(d);
            options.push_back(&o);
        }
        list.push_back(retro_core_option_definition{});
    }
    static const char* label_of(const host::OptionDef& o, const char* value) {
        for (const host::OptionValue& v : o.values)
            if (std::strcmp(v.value, value) == 0) return v.label;
        return nullptr;
    }
};

const Definitions& definitions() {
    static const Definitions d;
    return d;
}

}  // namespace

const retro_core_option_definition* option_definitions() { return definitions().list.data(); }

void declare_options(retro_environment_t environment) {
    const retro_core_option_definition* defs = option_definitions();
    unsigned version = 0;
    if (environment(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version) && version >= 1) {
        environment(RETRO_ENVIRONMENT_SET_CORE_OPTIONS, const_cast<retro_core_option_definition*>(defs));
        return;
    }
    // The older interface: "Description; default|other|...". The strings
    // must outlive the call, so they are built once.
    static const std::vector<std::string> texts = [defs] {
        std::vector<std::string> out;
        for (const retro_core_option_definition* d = defs; d->key; ++d) {
            std::string text = std::string(d->desc) + "; ";
            for (const retro_core_option_value* v = d->values; v->value; ++v) {
                if (v != d->values) text += "|";
                text += v->value;
            }
            out.push_back(text);
        }
        return out;
    }();
    static const std::vector<retro_variable> variables = [defs] {
        std::vector<retro_variable> out;
        size_t i = 0;
        for (const retro_core_option_definition* d = defs; d->key; ++d) out.push_back({d->key, texts[i++].c_str()});
        out.push_back({nullptr, nullptr});
        return out;
    }();
    environment(RETRO_ENVIRONMENT_SET_VARIABLES, const_cast<retro_variable*>(variables.data()));
}

Settings read_settings(retro_environment_t environment) {
    Settings s = host::default_settings(host::FrontEnd::libretro);
    if (!environment) return s;
    for (const host::OptionDef* o : definitions().options) {
        retro_variable variable{o->libretro_key, nullptr};
        if (!environment(RETRO_ENVIRONMENT_GET_VARIABLE, &variable) || !variable.value) continue;
        // Only values from the option's own list count: a switch's
        // "enabled" or "disabled", or a listed value.
        const std::string_view text = variable.value;
        if (o->is_switch && text != "enabled" && text != "disabled") continue;
        std::string error;
        host::set_option(s, *o, text, error);
    }
    return s;
}

Options machine_options(const Settings& settings, Options base) {
    base.frame_skip = settings.machine.frame_skip;
    base.sound = settings.machine.sound;
    base.pcm = settings.machine.pcm;
    base.noise = settings.machine.noise;
    base.mutes = settings.machine.mutes;  // the channel switches
    base.model = settings.machine.model;            // taken at the next load or reset
    base.headphones = settings.machine.headphones;  // likewise
    return base;
}

}  // namespace volarion::libretro

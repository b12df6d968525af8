#include "core/save_state.h"

#include "core/core.h"
#include "core/memory.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "sound/mixer.h"
#include "sound/noise.h"
#include "sound/sound.h"
#include "video/renderer.h"

namespace volarion::core {

namespace {

// Bank mappings by what they point at: a ROM block by its index in
// rom_banks, a save block by 0x8000 + its index in sram_banks.
constexpr uint16_t kMapInternalRam = 0xFFFE;
constexpr uint16_t kMapUnmapped = 0xFFFF;
constexpr uint16_t kMapSave = 0x8000;
constexpr int kBlockTable = 1024;

uint16_t bank_code(const uint8_t* block) {
    if (block == internal_ram) return kMapInternalRam;
    if (block == unmapped_bank) return kMapUnmapped;
    for (int j = 0; j < kBlockTable; ++j)
        if (rom_banks[j] == block) return static_cast<uint16_t>(j);
    for (int j = 0; j < kBlockTable; ++j)
        if (sram_banks[j] == block) return static_cast<uint16_t>(kMapSave + j);
    return kMapUnmapped;
}

uint8_t* bank_block(uint16_t code) {
    if (code == kMapInternalRam) return internal_ram;
    if (code == kMapUnmapped) return unmapped_bank;
    if (code & kMapSave) {
        const int j = code - kMapSave;
        return j < kBlockTable ? sram_banks[j] : unmapped_bank;
    }
    return code < kBlockTable ? rom_banks[code] : unmapped_bank;
}

size_t save_block_bytes() { return static_cast<size_t>(sram_size < 65536 ? sram_size : 65536); }

int lfsr_row_index() { return static_cast<int>(sound::lfsr_row - sound::lfsr_table); }

}  // namespace

void write_machine_sections(const Core& hw, StateWriter& w) {
    const cpu::CpuState& c = hw.cpu;
    w.begin_section("CPU ");
    w.u16s(c.regs);
    for (int32_t v : {c.sf_src, c.af_src, c.of_src, c.zf_src, c.cf_src, c.pf_src}) w.i32(v);
    w.u8(c.tf);
    w.u8(c.if_flag);
    w.u8(c.df);
    w.u8(c.halted);
    for (uint32_t v : c.aux_words) w.u32(v);
    w.u32(c.ea_linear);
    w.u16(c.ea_offset);
    w.i32(c.cycles_left);
    w.u32(c.idle_skip_inhibit);
    w.u8(c.seg_override_active);
    w.u32(c.seg_override_base);
    w.i32(c.stall_in_slice);
    w.i32(c.stall_carry);
    w.end_section();

    w.begin_section("MEM ");
    w.bytes(internal_ram, sizeof internal_ram);
    w.bytes(io_ports, 0x100);
    for (const uint8_t* block : bank_base) w.u16(bank_code(block));
    w.bytes(palette_shadow, sizeof palette_shadow);
    w.u16s(color_palette);
    w.bytes(shade_pool, sizeof shade_pool);
    w.i32(wave_base);
    w.u32(screen1_map);
    w.u32(screen2_map);
    w.u32(cart_eeprom.write_enabled);
    w.u32(internal_eeprom.write_enabled);
    w.end_section();

    w.begin_section("SAVE");
    for (int32_t j = 0; j < sram_bank_count; ++j) w.bytes(sram_banks[j], save_block_bytes());
    w.end_section();

    w.begin_section("SCHD");
    w.i32(line_phase);
    w.i32(skip_counter);
    w.u32(prev_key_state);
    w.u32(key_state.load(std::memory_order_relaxed));
    w.bytes(line_snapshot, sizeof line_snapshot);
    w.bytes(sprite_snapshot, sizeof sprite_snapshot);
    w.u8(sprite_count);
    w.u64(frames_completed.load(std::memory_order_relaxed));
    w.end_section();

    w.begin_section("VID ");
    w.u16s(video::frame_buffer);
    w.end_section();

    w.begin_section("SND ");
    w.bytes(sound::wave_shadow, sizeof sound::wave_shadow);
    w.i32s(sound::volume_cache);
    w.i32s(sound::freq_cache);
    w.i32s(sound::pan_cache);
    for (int32_t v : {sound::ch2_freq, sound::sweep_freq, sound::sweep_amount, sound::sweep_time,
                      sound::sweep_counter, sound::noise_counter_pos})
        w.i32(v);
    w.i32(lfsr_row_index());
    w.i32(sound::lfsr_state);
    w.u8(sound::lfsr_started);
    w.end_section();

    w.begin_section("MIX ");
    sound::mixer::save_state(w);
    w.end_section();
}

void read_machine_sections(Core& hw, StateReader& r) {
    cpu::CpuState& c = hw.cpu;
    r.section();
    r.u16s(c.regs);
    for (int32_t* v : {&c.sf_src, &c.af_src, &c.of_src, &c.zf_src, &c.cf_src, &c.pf_src}) *v = r.i32();
    c.tf = r.u8();
    c.if_flag = r.u8();
    c.df = r.u8();
    c.halted = r.u8();
    for (uint32_t& v : c.aux_words) v = r.u32();
    c.ea_linear = r.u32();
    c.ea_offset = r.u16();
    c.cycles_left = r.i32();
    c.idle_skip_inhibit = r.u32();
    c.seg_override_active = r.u8();
    c.seg_override_base = r.u32();
    c.stall_in_slice = r.i32();
    c.stall_carry = r.i32();

    r.section();
    r.bytes(internal_ram, sizeof internal_ram);
    r.bytes(io_ports, 0x100);
    for (uint8_t*& block : bank_base) block = bank_block(r.u16());
    r.bytes(palette_shadow, sizeof palette_shadow);
    r.u16s(color_palette);
    r.bytes(shade_pool, sizeof shade_pool);
    wave_base = r.i32();
    screen1_map = r.u32();
    screen2_map = r.u32();
    cart_eeprom.write_enabled = r.u32();
    internal_eeprom.write_enabled = r.u32();

    r.section();
    for (int32_t j = 0; j < sram_bank_count; ++j) r.bytes(sram_banks[j], save_block_bytes());

    r.section();
    line_phase = r.i32();
    skip_counter = r.i32();
    prev_key_state = r.u32();
    key_state.store(r.u32(), std::memory_order_relaxed);
    r.bytes(line_snapshot, sizeof line_snapshot);
    r.bytes(sprite_snapshot, sizeof sprite_snapshot);
    sprite_count = r.u8();
    frames_completed.store(r.u64(), std::memory_order_relaxed);

    r.section();
    r.u16s(video::frame_buffer);

    r.section();
    r.bytes(sound::wave_shadow, sizeof sound::wave_shadow);
    r.i32s(sound::volume_cache);
    r.i32s(sound::freq_cache);
    r.i32s(sound::pan_cache);
    for (int32_t* v : {&sound::ch2_freq, &sound::sweep_freq, &sound::sweep_amount, &sound::sweep_time,
                       &sound::sweep_counter, &sound::noise_counter_pos})
        *v = r.i32();
    const int32_t row = r.i32();
    sound::lfsr_row = &sound::lfsr_table[row >= 0 && row < sound::kLfsrRows - 1 ? row : 0];
    sound::lfsr_state = r.i32();
    sound::lfsr_started = r.u8() != 0;

    r.section();
    sound::mixer::load_state(r);
}

}  // namespace volarion::core

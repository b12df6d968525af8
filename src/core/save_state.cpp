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

uint16_t bank_code(core::Core& hw, const uint8_t* block) {
    if (block == hw.mem.internal_ram) return kMapInternalRam;
    if (block == hw.mem.unmapped_bank) return kMapUnmapped;
    for (int j = 0; j < kBlockTable; ++j)
        if (hw.mem.rom_banks[j] == block) return static_cast<uint16_t>(j);
    for (int j = 0; j < kBlockTable; ++j)
        if (hw.mem.sram_banks[j] == block) return static_cast<uint16_t>(kMapSave + j);
    return kMapUnmapped;
}

uint8_t* bank_block(core::Core& hw, uint16_t code) {
    if (code == kMapInternalRam) return hw.mem.internal_ram;
    if (code == kMapUnmapped) return hw.mem.unmapped_bank;
    if (code & kMapSave) {
        const int j = code - kMapSave;
        return j < kBlockTable ? hw.mem.sram_banks[j] : hw.mem.unmapped_bank;
    }
    return code < kBlockTable ? hw.mem.rom_banks[code] : hw.mem.unmapped_bank;
}

size_t save_block_bytes(core::Core& hw) { return static_cast<size_t>(hw.mem.sram_size < 65536 ? hw.mem.sram_size : 65536); }

int lfsr_row_index(core::Core& hw) { return static_cast<int>(hw.noise.lfsr_row - sound::lfsr_table); }

}  // namespace

void write_machine_sections(Core& hw, StateWriter& w) {
    const cpu::CpuState& c = hw.cpu;
    w.begin_section("CPU ");
    w.u16s(c.regs);
    const cpu::SignZeroParitySources szp = cpu::sign_zero_parity_sources(c);
    const cpu::OverflowAuxSources oa = cpu::overflow_aux_sources(c);
    // CF as a nonzero source, 0x10000 as a word operation left it.
    const int32_t cf = c.cf_src & 0x10000;
    for (int32_t v : {szp.sf, oa.af, oa.of, szp.zf, cf, szp.pf}) w.i32(v);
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
    w.u8(c.mul_carry);
    w.end_section();

    w.begin_section("MEM ");
    w.bytes(hw.mem.internal_ram, sizeof hw.mem.internal_ram);
    w.bytes(hw.mem.io_ports, 0x100);
    for (const uint8_t* block : hw.mem.bank_base) w.u16(bank_code(hw, block));
    w.bytes(hw.mem.palette_shadow, sizeof hw.mem.palette_shadow);
    w.u16s(hw.mem.color_palette);
    w.bytes(hw.mem.shade_pool, sizeof hw.mem.shade_pool);
    w.i32(hw.mem.wave_base);
    w.u32(hw.mem.screen1_map);
    w.u32(hw.mem.screen2_map);
    w.u32(hw.mem.cart_eeprom.write_enabled);
    w.u32(hw.mem.internal_eeprom.write_enabled);
    w.end_section();

    w.begin_section("SAVE");
    for (int32_t j = 0; j < hw.mem.sram_bank_count; ++j) w.bytes(hw.mem.sram_banks[j], save_block_bytes(hw));
    w.end_section();

    w.begin_section("SCHD");
    w.i32(hw.sched.line_phase);
    w.i32(hw.sched.skip_counter);
    w.u32(hw.keypad.prev_key_state);
    w.u32(hw.keypad.key_state.load(std::memory_order_relaxed));
    w.bytes(hw.sched.line_snapshot, sizeof hw.sched.line_snapshot);
    w.bytes(hw.sched.sprite_snapshot, sizeof hw.sched.sprite_snapshot);
    w.u8(hw.sched.sprite_count);
    w.u64(hw.sched.frames_completed.load(std::memory_order_relaxed));
    w.end_section();

    w.begin_section("VID ");
    w.u16s(hw.video.frame_buffer);
    w.end_section();

    w.begin_section("SND ");
    w.bytes(hw.sound.wave_shadow, sizeof hw.sound.wave_shadow);
    w.i32s(hw.sound.volume_cache);
    w.i32s(hw.sound.freq_cache);
    w.i32s(hw.sound.pan_cache);
    for (int32_t v : {hw.sound.ch2_freq, hw.sound.sweep_freq, hw.sound.sweep_amount, hw.sound.sweep_time,
                      hw.sound.sweep_counter, hw.sound.noise_counter_pos})
        w.i32(v);
    w.i32(lfsr_row_index(hw));
    w.i32(hw.noise.lfsr_state);
    w.u8(hw.noise.lfsr_started);
    w.end_section();

    w.begin_section("MIX ");
    sound::mixer::save_state(hw, w);
    w.end_section();
}

void read_machine_sections(Core& hw, StateReader& r) {
    cpu::CpuState& c = hw.cpu;
    r.section();
    r.u16s(c.regs);
    cpu::SignZeroParitySources szp{};
    cpu::OverflowAuxSources oa{};
    int32_t cf = 0;
    for (int32_t* v : {&szp.sf, &oa.af, &oa.of, &szp.zf, &cf, &szp.pf}) *v = r.i32();
    c.cf_src = cf != 0 ? 0x10000 : 0;
    cpu::set_sign_zero_parity_sources(c, szp);
    cpu::set_overflow_aux_sources(c, oa);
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
    c.mul_carry = r.u8() != 0 ? 1 : 0;

    r.section();
    r.bytes(hw.mem.internal_ram, sizeof hw.mem.internal_ram);
    r.bytes(hw.mem.io_ports, 0x100);
    for (uint8_t*& block : hw.mem.bank_base) block = bank_block(hw, r.u16());
    r.bytes(hw.mem.palette_shadow, sizeof hw.mem.palette_shadow);
    r.u16s(hw.mem.color_palette);
    r.bytes(hw.mem.shade_pool, sizeof hw.mem.shade_pool);
    hw.mem.wave_base = r.i32();
    hw.mem.screen1_map = r.u32();
    hw.mem.screen2_map = r.u32();
    hw.mem.cart_eeprom.write_enabled = r.u32();
    hw.mem.internal_eeprom.write_enabled = r.u32();

    r.section();
    for (int32_t j = 0; j < hw.mem.sram_bank_count; ++j) r.bytes(hw.mem.sram_banks[j], save_block_bytes(hw));

    r.section();
    hw.sched.line_phase = r.i32();
    hw.sched.skip_counter = r.i32();
    hw.keypad.prev_key_state = r.u32();
    hw.keypad.key_state.store(r.u32(), std::memory_order_relaxed);
    r.bytes(hw.sched.line_snapshot, sizeof hw.sched.line_snapshot);
    r.bytes(hw.sched.sprite_snapshot, sizeof hw.sched.sprite_snapshot);
    hw.sched.sprite_count = r.u8();
    hw.sched.frames_completed.store(r.u64(), std::memory_order_relaxed);

    r.section();
    r.u16s(hw.video.frame_buffer);

    r.section();
    r.bytes(hw.sound.wave_shadow, sizeof hw.sound.wave_shadow);
    r.i32s(hw.sound.volume_cache);
    r.i32s(hw.sound.freq_cache);
    r.i32s(hw.sound.pan_cache);
    for (int32_t* v : {&hw.sound.ch2_freq, &hw.sound.sweep_freq, &hw.sound.sweep_amount, &hw.sound.sweep_time,
                       &hw.sound.sweep_counter, &hw.sound.noise_counter_pos})
        *v = r.i32();
    const int32_t row = r.i32();
    hw.noise.lfsr_row = &sound::lfsr_table[row >= 0 && row < sound::kLfsrRows - 1 ? row : 0];
    hw.noise.lfsr_state = r.i32();
    hw.noise.lfsr_started = r.u8() != 0;

    r.section();
    sound::mixer::load_state(hw, r);
}

}  // namespace volarion::core

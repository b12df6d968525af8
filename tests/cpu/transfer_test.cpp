/*
 * Executes data-movement instructions one at a time on the emulated CPU and checks their results,
 * cycle cost and next IP. Each table row supplies code bytes, a setup and a check, and a single
 * parameterised test body runs them around one step. Rows set just the state they care about and
 * otherwise lean on the fixture's starting registers, such as SP = 0x1000, DS = 0x0300 and a stack
 * segment based at 0. Many rows sit on a boundary where an offset wraps, a bank ends or palette
 * RAM begins.
 */
#include <vector>

#include "support/test_core.h"
#include "cpu_fixture.h"
#include "io/lcd.h"

using namespace volarion::test::short_names;

using namespace volarion::cpu;
using volarion::test::kCode;
using volarion::test::kData;
using volarion::test::kExtra;

namespace {

struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // A plain function pointer, so a lambda here cannot capture; it reaches the machine through
    // the short-name helpers.
    void (*setup)();
    int cost;
    // Equals the instruction length when IP starts at 0. Rows that start elsewhere give the
    // wrapped or advanced offset, and a taken interrupt gives the handler's offset.
    uint16_t ip_after;
    void (*check)();
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a parameter instead
// of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Transfer : public volarion::test::CpuFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(Transfer, ResultCostAndNextIp) {
    const Case& c = GetParam();
    // Bytes go to the fixture's code address, whatever CS the row later sets. A row that moves CS
    // or IP therefore leaves its byte list empty and writes its opcode in setup.
    uint32_t at = kCode;
    for (uint8_t b : c.bytes) M(at++) = b;
    // Must come after the code bytes and before the step, so that a row can override any state,
    // including where execution starts.
    c.setup();
    EXPECT_EQ(step(), c.cost);
    EXPECT_EQ(R(IP), c.ip_after);
    c.check();
}

const Case kCases[] = {
    {"MovRm8Reg8Memory", {0x88, 0x47, 0x05}, [] { R(BX) = 0x10; R(AX) = 0x00AB; }, 1, 3,
     [] { EXPECT_EQ(M(kData + 0x15), 0xAB); }},
    {"MovWordStraddlingIntoPaletteRamUpdatesTheColour", {0x89, 0x1E, 0xFF, 0xFD}, [] {
         // With DS 0 the word goes to 0xFDFF: its low byte 0x77 stays in ordinary RAM and just the
         // high byte 0x0F reaches palette RAM at 0xFE00. The colour must be refreshed although the
         // write began below the palette.
         R(DS) = 0;
         R(BX) = 0x0F77;
         hw.mem.io_ports[0x60] = 0x80;  // the colour display mode: palette RAM in use
         hw.lcd.color_palette[0] = 0;
     },
     1, 4, [] {
         EXPECT_EQ(M(0xFDFF), 0x77);
         EXPECT_EQ(M(0xFE00), 0x0F);
         EXPECT_EQ(hw.lcd.palette_shadow[0], 0x0F);
         EXPECT_EQ(hw.lcd.color_palette[0],
                   volarion::core::palette_to_rgb565(0x0F, hw.lcd.palette_shadow[1]));
     }},
    {"MovReg16RmRegister", {0x8B, 0xC3}, [] { R(BX) = 0x1234; }, 1, 2, [] { EXPECT_EQ(R(AX), 0x1234); }},
    {"MovRm16SregStoresDs", {0x8C, 0x1E, 0x00, 0x01}, none, 1, 4, [] { EXPECT_EQ(MW(kData + 0x100), 0x0300); }},
    {"MovRm16SregReg5AliasesCs", {0x8C, 0xE8}, none, 1, 2, [] { EXPECT_EQ(R(AX), kCode >> 4); }},
    {"MovEsAxCostsTwoAndInhibitsIdleSkip", {0x8E, 0xC0}, [] { R(AX) = 0x5555; }, 2, 2, [] {
         EXPECT_EQ(R(ES), 0x5555);
         EXPECT_EQ(hw.cpu.idle_skip_inhibit, 1u);
     }},
    {"MovSregMemoryCostsThree", {0x8E, 0x1E, 0x00, 0x01}, [] { SW(kData + 0x100, 0x0777); }, 3, 4,
     [] { EXPECT_EQ(R(DS), 0x0777); }},
    {"MovSregReg4LoadsEs", {0x8E, 0xE0}, [] { R(AX) = 0x9999; }, 2, 2, [] {
         EXPECT_EQ(R(ES), 0x9999);
         // SP is general register 4, so its unchanged value shows that field value 4 was taken as
         // a segment register, wrapping to ES.
         EXPECT_EQ(R(SP), 0x1000);
         EXPECT_EQ(hw.cpu.idle_skip_inhibit, 1u);
     }},
    {"MovAxMoffsWrapsInsideSegment", {0xA1, 0xFF, 0xFF}, [] {
         // Linear 0x10000 (bank 1, unmapped) would read 0xFF.
         R(DS) = 0;
         M(0xFFFF) = 0x34;
         M(0x0000) = 0x12;
     },
     1, 3, [] { EXPECT_EQ(R(AX), 0x1234); }},
    {"MovMoffsAlHonoursOverride", {0x26, 0xA2, 0x10, 0x00}, [] { R(AX) = 0x5A; }, 1, 4,
     [] { EXPECT_EQ(M(kExtra + 0x10), 0x5A); }},
    {"MovImmByteRegisterOrder", {0xB4, 0x7E}, none, 1, 2, [] { EXPECT_EQ(R(AX), 0x7E00); }},
    {"MovImmWordDi", {0xBF, 0x34, 0x12}, none, 1, 3, [] { EXPECT_EQ(R(DI), 0x1234); }},
    // Opcode at 0000:FFFE: the immediate's high byte comes from CS:0000.
    {"MovImmWordWrapsAtSegmentEnd", {}, [] {
         R(CS) = 0;
         R(IP) = 0xFFFE;
         M(0xFFFE) = 0xB8;
         M(0xFFFF) = 0x34;
         M(0x0000) = 0x12;
     },
     1, 0x0001, [] { EXPECT_EQ(R(AX), 0x1234); }},
    // Immediate low byte at linear 0xFFFF: the high byte is read in bank 1.
    {"MovImmWordCrossesIntoTheNextBank", {}, [] {
         // Linear start is 0xFFF0 + 0x000E = 0xFFFE as in the row above, but here the offset does
         // not wrap. The high byte comes from 0x10000, which is unmapped and reads 0xFF, hence
         // 0xFF34.
         R(CS) = 0x0FFF;
         R(IP) = 0x000E;
         M(0xFFFE) = 0xB8;
         M(0xFFFF) = 0x34;
     },
     1, 0x0011, [] { EXPECT_EQ(R(AX), 0xFF34); }},
    {"MovRm16ImmAfterDisplacement", {0xC7, 0x47, 0x02, 0xCD, 0xAB}, [] { R(BX) = 0x20; }, 1, 5,
     [] { EXPECT_EQ(MW(kData + 0x22), 0xABCD); }},
    {"XchgMemory", {0x87, 0x07}, [] {
         R(BX) = 0x40;
         R(AX) = 0x1111;
         SW(kData + 0x40, 0x2222);
     },
     5, 2, [] {
         EXPECT_EQ(R(AX), 0x2222);
         EXPECT_EQ(MW(kData + 0x40), 0x1111);
     }},
    {"XchgAxSi", {0x96}, [] { R(AX) = 1; R(SI) = 2; }, 3, 1, [] {
         EXPECT_EQ(R(AX), 2);
         EXPECT_EQ(R(SI), 1);
     }},
    {"LeaTakesOffsetOnly", {0x8D, 0x41, 0xFE}, [] { R(BX) = 0xFFFF; R(DI) = 0x0003; }, 2, 3,
     [] { EXPECT_EQ(R(AX), 0x0000); }},
    {"LeaRegisterFormLoadsItsOwnAddressMode", {0x8D, 0xC3}, [] { R(AX) = 0x4444; R(BP) = 0x1111; R(BX) = 0x5555; }, 1, 2,
     [] { EXPECT_EQ(R(AX), 0x6666); }},  // C3: [BP+BX]
    {"LesSegmentWordWrapsInBank", {0xC4, 0x1E, 0xFE, 0xFF}, [] {
         // The segment word lies two above inside bank 0, not at 0x10000.
         R(DS) = 0x0000;
         SW(0xFFFE, 0xBEEF);
         SW(0x0000, 0x1234);
     },
     6, 4, [] {
         EXPECT_EQ(R(BX), 0xBEEF);
         EXPECT_EQ(R(ES), 0x1234);
     }},
    {"LdsLoadsFarPointer", {0xC5, 0x37}, [] {
         R(BX) = 0x10;
         SW(kData + 0x10, 0x5678);
         SW(kData + 0x12, 0x0ABC);
     },
     6, 2, [] {
         EXPECT_EQ(R(SI), 0x5678);
         EXPECT_EQ(R(DS), 0x0ABC);
     }},
    {"XlatWrapsOffset", {0xD7}, [] {
         // 0xFFFF + AL 2 wraps to offset 1.
         R(BX) = 0xFFFF;
         R(AX) = 2;
         M(kData + 1) = 0x99;
     },
     5, 1, [] { EXPECT_EQ(R(AX) & 0xFF, 0x99); }},
    {"SahfThenLahf", {0x9E}, [] {
         R(AX) = 0xFF00;
         set_of(hw, true);
     },
     4, 1, [] {
         // Low byte 0xFF becomes 0xD7 because bits 3 and 5 read 0. Bit 11 in the high byte is the
         // OF set beforehand, which SAHF must not touch.
         EXPECT_EQ(pack_flags(hw), 0xF8D7);
     }},
    // Bit 1 of the flags always reads 1.
    {"LahfAfterReset", {0x9F}, [] { R(AX) = 0xFFFF; }, 2, 1, [] { EXPECT_EQ(R(AX), 0x02FF); }},
    {"PushSpPushesDecremented", {0x54}, none, 1, 1, [] {
         EXPECT_EQ(R(SP), 0x0FFE);
         EXPECT_EQ(MW(0x0FFE), 0x0FFE);
     }},
    {"PopSpTakesThePoppedWord", {0x5C}, [] { SW(0x1000, 0x1234); }, 1, 1, [] { EXPECT_EQ(R(SP), 0x1234); }},
    {"PushImm8SignExtends", {0x6A, 0x80}, none, 1, 2, [] { EXPECT_EQ(MW(0x0FFE), 0xFF80); }},
    {"PushCs", {0x0E}, none, 2, 1, [] { EXPECT_EQ(MW(0x0FFE), kCode >> 4); }},
    {"PopSsInhibitsIdleSkip", {0x17}, [] { SW(0x1000, 0x0050); }, 3, 1, [] {
         EXPECT_EQ(R(SS), 0x0050);
         EXPECT_EQ(hw.cpu.idle_skip_inhibit, 1u);
     }},
    {"PopRm16PopsBeforeAddressing", {0x8F, 0x04}, [] {
         R(SI) = 0x0FF0;
         R(DS) = 0;
         SW(0x1000, 0xCAFE);
     },
     3, 2, [] {
         EXPECT_EQ(MW(0x0FF0), 0xCAFE);
         EXPECT_EQ(R(SP), 0x1002);
     }},
    {"PushaStoresOriginalSp", {0x60}, [] { R(SP) = 0x2000; R(AX) = 0xA; R(DI) = 0xD; }, 9, 1, [] {
         EXPECT_EQ(R(SP), 0x1FF0);
         // Slots run down from 0x1FFE in the order AX, CX, DX, BX, SP, BP, SI, DI, so the fifth
         // holds SP as it was before the first push.
         EXPECT_EQ(MW(0x1FF6), 0x2000);
         EXPECT_EQ(MW(0x1FFE), 0x000A);
         EXPECT_EQ(MW(0x1FF0), 0x000D);
     }},
    {"PushaWrapsInsideTheStackSegment", {0x60}, [] { R(SP) = 0x0004; R(AX) = 0xA; R(DX) = 0xD; R(DI) = 0x1; }, 9, 1,
     [] {
         // 4 - 16 wraps to 0xFFF4; AX and CX land at 0x0002 and 0x0000, and DX continues at
         // 0xFFFE.
         EXPECT_EQ(R(SP), 0xFFF4);
         EXPECT_EQ(MW(0x0002), 0x000A);
         EXPECT_EQ(MW(0xFFFE), 0x000D);
         EXPECT_EQ(MW(0xFFFA), 0x0004);
         EXPECT_EQ(MW(0xFFF4), 0x0001);
     }},
    {"PushaIntoPaletteRamRunsTheHook", {0x60}, [] {
         // AX goes to 0xFE02 and CX to 0xFE00, the first palette entry.
         R(SP) = 0xFE04;
         R(CX) = 0x0ABC;
         hw.mem.io_ports[0x60] = 0x80;  // the colour display mode: palette RAM in use
     },
     9, 1, [] {
         EXPECT_EQ(MW(0xFE00), 0x0ABC);
         EXPECT_EQ(hw.lcd.palette_shadow[0], 0xBC);
         EXPECT_EQ(hw.lcd.palette_shadow[1], 0x0A);
     }},
    {"PopaWrapsInsideTheStackSegment", {0x61}, [] {
         R(SP) = 0xFFFC;
         SW(0xFFFC, 0x1111);  // DI
         SW(0xFFFE, 0x2222);  // SI
         SW(0x0000, 0x3333);  // BP
         SW(0x000A, 0x4444);  // AX
     },
     9, 1, [] {
         EXPECT_EQ(R(DI), 0x1111);
         EXPECT_EQ(R(SI), 0x2222);
         EXPECT_EQ(R(BP), 0x3333);
         EXPECT_EQ(R(AX), 0x4444);
         EXPECT_EQ(R(SP), 0x000C);
     }},
    {"PopaSkipsSp", {0x61}, [] {
         R(SP) = 0x1FF0;
         for (int i = 0; i < 8; ++i) SW(0x1FF0 + 2 * i, static_cast<uint16_t>(0x100 + i));
     },
     9, 1, [] {
         EXPECT_EQ(R(DI), 0x100);
         EXPECT_EQ(R(SI), 0x101);
         EXPECT_EQ(R(BP), 0x102);
         EXPECT_EQ(R(BX), 0x104);
         EXPECT_EQ(R(AX), 0x107);
         // The SP slot held 0x103; it is passed over, and SP just advances by 16.
         EXPECT_EQ(R(SP), 0x2000);
     }},
    // Bits 1 and 12-15 of the flags word read 1, bits 3 and 5 read 0.
    {"PopfThenFlagsWord", {0x9D}, [] { SW(0x1000, 0xFFFF); }, 3, 1, [] {
         EXPECT_EQ(pack_flags(hw), 0xFFD7);
         EXPECT_EQ(hw.cpu.if_flag, 1);
     }},
    {"PushfAfterClearedFlags", {0x9C}, [] { unpack_flags(hw, 0); }, 2, 1, [] { EXPECT_EQ(MW(0x0FFE), 0xF002); }},
    {"EnterLevel0", {0xC8, 0x04, 0x00, 0x00}, [] { R(SP) = 0x100; R(BP) = 0x200; }, 8, 4, [] {
         EXPECT_EQ(R(BP), 0xFE);
         EXPECT_EQ(R(SP), 0xFA);
         EXPECT_EQ(MW(0xFE), 0x200);
     }},
    // The frame pointer goes just below the saved BP, the locals below it.
    {"EnterLevel1PushesAboveTheLocals", {0xC8, 0x04, 0x00, 0x01}, [] { R(SP) = 0x100; R(BP) = 0x200; }, 19, 4, [] {
         EXPECT_EQ(R(BP), 0xFE);
         // BP is saved at 0xFE and the frame pointer at 0xFC, then 4 bytes of locals bring SP to
         // 0xF8.
         EXPECT_EQ(R(SP), 0xF8);
         EXPECT_EQ(MW(0xFC), 0xFE);
     }},
    // The enclosing frame pointers come from [BP-2] and [BP-4] of the old
    // frame and go just below the saved BP, above the local area.
    {"EnterLevel3CopiesFromTheOldFrame", {0xC8, 0x04, 0x00, 0x03}, [] {
         R(SP) = 0x100;
         R(BP) = 0x200;
         SW(0x1FE, 0x1111);
         SW(0x1FC, 0x2222);
         // Decoys in the new frame's slots: copying from [BP-2] after BP has moved to 0xFE would
         // pick up 0x3333 instead of 0x1111.
         SW(0xFC, 0x3333);
         SW(0xFA, 0x4444);
     },
     27, 4, [] {
         EXPECT_EQ(MW(0xFC), 0x1111);
         EXPECT_EQ(MW(0xFA), 0x2222);
         EXPECT_EQ(MW(0xF8), 0xFE);
         EXPECT_EQ(R(BP), 0xFE);
         EXPECT_EQ(R(SP), 0xF4);
     }},
    {"Leave", {0xC9}, [] {
         R(BP) = 0xFE;
         R(SP) = 0xFA;
         SW(0xFE, 0x200);
     },
     3, 1, [] {
         EXPECT_EQ(R(SP), 0x100);
         EXPECT_EQ(R(BP), 0x200);
     }},
    // The bounds are signed: -32768..0 holds 0.
    {"BoundInRangeSigned", {0x62, 0x07}, [] {
         R(BX) = 0x10;
         R(AX) = 0x0000;
         // As an unsigned lower bound 0x8000 would exclude 0. The unchanged SP shows that no
         // interrupt frame was pushed.
         SW(kData + 0x10, 0x8000);
         SW(kData + 0x12, 0x0000);
     },
     14, 2, [] { EXPECT_EQ(R(SP), 0x1000); }},
    {"BoundOutOfRangeRaisesVector5", {0x62, 0x07}, [] {
         R(BX) = 0x10;
         R(AX) = 0xFFFF;
         SW(kData + 0x10, 0x0010);
         SW(kData + 0x12, 0xFFF0);
         // Vector 5 is a four-byte entry at address 20, offset word first and then segment.
         SW(5 * 4, 0x0123);
         SW(5 * 4 + 2, 0x0456);
     },
     53, 0x0123, [] {
         EXPECT_EQ(R(CS), 0x0456);
         EXPECT_EQ(MW(0x0FFA), 0x0002);  // IP past the BOUND
         EXPECT_EQ(MW(0x0FFC), kCode >> 4);
     }},
};

// The row name becomes the test's suffix, so names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Transfer, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

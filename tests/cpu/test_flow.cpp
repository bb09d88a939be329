// Program flow and Scc: the slice rule of a branch to itself, the cycle
// adjustments of Bcc, DBcc and Scc, and the stack traffic of calls and returns.
#include "cpu/handlers.h"
#include "tests/support/cpu_fixture.h"

namespace {

using Bus = std::vector<BusAccess>;

class Flow : public CpuFixture {
protected:
    // Runs a handler directly as the run loop would, with a given budget
    // before it; returns cycles_left as the handler leaves it.
    int32_t call(OpHandler h, uint16_t opcode, int32_t before) {
        cpu.opcode = opcode;
        cpu.instr_addr = kProgram;
        cpu.pc = kProgram + 2;
        cycles_left = before;
        h();
        return cycles_left;
    }
};

constexpr uint32_t kZ = 0x04, kV = 0x02;

TEST_F(Flow, BranchOrJumpToItselfSpendsTheRestOfTheSlice) {
    struct Case {
        const char* what;
        OpHandler handler;
        uint16_t opcode;
        uint16_t ext;
        int32_t before, after_handler, after_base;
    };
    const Case cases[] = {
        {"BRA.B to itself, 105", op_bra_b, 0x60fe, 0, 105, 5, -5},
        {"BRA.B to itself, 100", op_bra_b, 0x60fe, 0, 100, 0, -10},
        {"BRA.B to itself, budget already spent", op_bra_b, 0x60fe, 0, -3, -3, -13},
        {"BRA.W to itself", op_bra_w, 0x6000, 0xfffe, 105, 5, -5},
        {"JMP (A0) to itself", op_jmp_ind, 0x4ed0, 0, 105, 1, -7},
        // Not a branch to itself: the budget is untouched.
        {"JSR (A0) to itself", op_jsr_ind, 0x4e90, 0, 105, 105, 89},
        {"BRA.B elsewhere", op_bra_b, 0x6002, 0, 105, 105, 95},
        {"BRA.B 0xFF to instr_addr + 1", op_bra_b, 0x60ff, 0, 105, 105, 95},
        {"BEQ.B to itself, taken", op_beq_b, 0x67fe, 0, 105, 105, 95},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.addr_regs[0] = kProgram;
        flat_bus::poke16(kProgram + 2, c.ext);
        set_sr(0x2700 | kZ);
        const int32_t left = call(c.handler, c.opcode, c.before);
        EXPECT_EQ(left, c.after_handler) << c.what;
        EXPECT_EQ(left - cpu.base_cycles_ptr[c.opcode], c.after_base) << c.what;
    }
}

TEST_F(Flow, TheRunLoopEndsOnABranchToItself) {
    program({0x60fe});
    EXPECT_EQ(cpu_run(nullptr, 105, 0), 110);
    EXPECT_EQ(cycles_left, -5);
    EXPECT_EQ(cpu.pc, kProgram);
}

TEST_F(Flow, TakenAndNotTakenCosts) {
    struct Case {
        const char* what;
        std::vector<uint16_t> words;
        uint32_t sr;
        uint32_t d0;
        uint32_t pc_after;
        int cycles;
        uint32_t d0_after;
    };
    const uint32_t a = kProgram;
    const Case cases[] = {
        {"BNE.B taken", {0x6610}, 0, 0, a + 0x12, 10, 0},
        {"BNE.B not taken", {0x6610}, kZ, 0, a + 2, 8, 0},
        {"BEQ.W taken", {0x6700, 0xfffe}, kZ, 0, a, 10, 0},
        {"BEQ.W not taken", {0x6700, 0xfffe}, 0, 0, a + 4, 12, 0},
        {"BRA.B 0xFF", {0x60ff}, 0, 0, a + 1, 10, 0},
        {"BHI.B 0xFF taken", {0x62ff}, 0, 0, a + 1, 10, 0},
        {"DBF expired", {0x51c8, 0xfffc}, 0, 0x12340000, a + 4, 14, 0x1234ffff},
        {"DBF loops", {0x51c8, 0xfffc}, 0, 0x12340005, a - 2, 10, 0x12340004},
        {"DBEQ condition true", {0x57c8, 0xfffc}, kZ, 0x12340005, a + 4, 12, 0x12340005},
        {"DBT", {0x50c8, 0xfffc}, 0, 0, a + 4, 12, 0},
        {"SEQ D0 true", {0x57c0}, kZ, 0x12345600, a + 2, 6, 0x123456ff},
        {"SEQ D0 false", {0x57c0}, 0, 0x123456aa, a + 2, 4, 0x12345600},
        {"ST D0", {0x50c0}, 0, 0, a + 2, 6, 0xff},
        {"SF D0", {0x51c0}, 0, 0x33, a + 2, 4, 0},
        {"SEQ (A0) true", {0x57d0}, kZ, 0, a + 2, 12, 0},
        {"TRAPV, V clear", {0x4e76}, 0, 0, a + 2, 4, 0},
        {"TRAPV, V set", {0x4e76}, kV, 0, 0x11c, 34, 0},
        {"TRAP #3", {0x4e43}, 0, 0, 0x18c, 34, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        set_sr(0x2700 | c.sr);
        cpu.data_regs[0] = c.d0;
        cpu.addr_regs[0] = 0x3000;
        program(c.words);
        EXPECT_EQ(step(), c.cycles) << c.what;
        EXPECT_EQ(cpu.pc, c.pc_after) << c.what;
        EXPECT_EQ(cpu.data_regs[0], c.d0_after) << c.what;
    }
}

TEST_F(Flow, NotTakenWordBranchesSkipTheDisplacementUnread) {
    program({0x6700, 0x0010});  // BEQ.W with Z clear
    EXPECT_EQ(step_accesses(), Bus{});
    program({0x57c8, 0x0010});  // DBEQ with Z set
    set_sr(0x2700 | kZ);
    EXPECT_EQ(step_accesses(), Bus{});
}

TEST_F(Flow, CallsPushTheReturnAddressAsOneLong) {
    program({0x6100, 0x0100});  // BSR.W
    EXPECT_EQ(step_accesses(), (Bus{{'r', 16, 0x1002, 0x0100}, {'w', 32, 0x7ffc, 0x1004}}));
    EXPECT_EQ(cpu.pc, 0x1102u);

    SetUp();
    program({0x6110});  // BSR.B
    EXPECT_EQ(step_accesses(), (Bus{{'w', 32, 0x7ffc, 0x1002}}));
    EXPECT_EQ(cpu.pc, 0x1012u);

    // JSR (A7): the target is the old A7, formed before the push.
    SetUp();
    program({0x4e97});
    EXPECT_EQ(step(), 16);
    EXPECT_EQ(cpu.pc, 0x8000u);
    EXPECT_EQ(cpu.addr_regs[7], 0x7ffcu);
    EXPECT_EQ(flat_bus::peek32(0x7ffc), 0x1002u);

    // JSR (d8,PC,A7.L): the index is the old A7 too.
    SetUp();
    program({0x4ebb, 0xf800});
    step();
    EXPECT_EQ(cpu.pc, 0x1002u + 0x8000u);
    EXPECT_EQ(flat_bus::peek32(0x7ffc), 0x1004u);
}

TEST_F(Flow, ReturnsPopTheirFrames) {
    cpu.addr_regs[7] = 0x7000;
    flat_bus::poke32(0x7000, 0x2468);
    program({0x4e75});  // RTS
    EXPECT_EQ(step_accesses(), (Bus{{'r', 32, 0x7000, 0x2468}}));
    EXPECT_EQ(cpu.pc, 0x2468u);
    EXPECT_EQ(cpu.addr_regs[7], 0x7004u);

    // RTR takes only the condition codes from the popped word.
    SetUp();
    set_sr(0x2700);
    cpu.addr_regs[7] = 0x7000;
    flat_bus::poke16(0x7000, 0x001f);  // upper byte (S clear, mask 0) ignored
    flat_bus::poke32(0x7002, 0x2468);
    program({0x4e77});
    EXPECT_EQ(step(), 20);
    EXPECT_EQ(sr(), 0x271fu);
    EXPECT_EQ(cpu.addr_regs[7], 0x7006u);
    EXPECT_EQ(cpu.pc, 0x2468u);
}

TEST_F(Flow, RteInUserModeReadsNothingAndTrapsAtItsOwnAddress) {
    set_sr(0x0000);  // user mode: A7 = USP 0x4000, SSP 0x8000 banked
    program({0x4e73});
    const Bus bus = step_accesses();
    ASSERT_FALSE(bus.empty());
    EXPECT_EQ(bus[0].kind, 'w');
    EXPECT_EQ(flat_bus::peek32(0x7ffc), 0x1000u);  // the frame holds the RTE itself
    EXPECT_EQ(cpu.pc, 0x120u);                     // vector 8
    EXPECT_EQ(cpu.stack_bank[0], 0x4000u);
}

TEST_F(Flow, RteToUserModeTakesAPendingInterruptAtOnce) {
    cpu.addr_regs[7] = 0x7000;
    flat_bus::poke16(0x7000, 0x0000);  // user mode, mask 0
    flat_bus::poke32(0x7002, 0x2468);
    cpu_set_irq(3);
    program({0x4e73});
    const int cycles = step();
    EXPECT_EQ(cycles, 20 + 44);
    EXPECT_EQ(cpu.pc, 0x100u + 4 * 27);
    EXPECT_EQ(sr() & 0x2700, 0x2300u);
    // The interrupt's frame sits on the supervisor stack, where the RTE left
    // it, and holds the popped pc and the restored (user, mask 0) SR.
    EXPECT_EQ(cpu.addr_regs[7], 0x7000u);
    EXPECT_EQ(flat_bus::peek16(0x7000), 0x0000);
    EXPECT_EQ(flat_bus::peek32(0x7002), 0x2468u);
    EXPECT_EQ(cpu.stack_bank[0], 0x4000u);
}

TEST_F(Flow, SccWritesWithoutReadingAndStepsA7ByTwo) {
    struct Case {
        const char* what;
        uint16_t opcode;
        unsigned reg;
        uint32_t reg_after;
        Bus bus;
    };
    const Case cases[] = {
        {"SNE -(A7)", 0x56e7, 7, 0x1ffe, {{'w', 8, 0x1ffe, 0xff}}},
        {"SNE -(A0)", 0x56e0, 0, 0x1fff, {{'w', 8, 0x1fff, 0xff}}},
        {"SNE (A7)+", 0x56df, 7, 0x2002, {{'w', 8, 0x2000, 0xff}}},
        {"SNE (A0)+", 0x56d8, 0, 0x2001, {{'w', 8, 0x2000, 0xff}}},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.addr_regs[c.reg] = 0x2000;
        program({c.opcode});
        EXPECT_EQ(step_accesses(), c.bus) << c.what;
        EXPECT_EQ(cpu.addr_regs[c.reg], c.reg_after) << c.what;
    }
    EXPECT_EQ(opcode_dispatch[0x56e7], op_sne_b_predeca7);
    EXPECT_EQ(opcode_dispatch[0x56df], op_sne_b_postinca7);
}

TEST_F(Flow, DisplacementByteFfRowsShareTheByteHandler) {
    EXPECT_EQ(opcode_dispatch[0x60ff], op_bra_b);
    EXPECT_EQ(opcode_dispatch[0x61ff], op_bsr_b);
    EXPECT_EQ(opcode_dispatch[0x6fff], op_ble_b);
    EXPECT_EQ(opcode_dispatch[0x6000], op_bra_w);
    EXPECT_EQ(opcode_dispatch[0x6f00], op_ble_w);
    EXPECT_EQ(opcode_cycles[0][0x61ff], 18);
}

}  // namespace

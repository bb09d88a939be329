// Reset, interrupt entry and instruction exceptions: frames, vectors and cycles.
#include "tests/support/cpu_fixture.h"

using namespace flat_bus;
using ExceptionTest = CpuFixture;

namespace {
// The cycle checks below charge each NOP 4 cycles, as in 44 + 4.
constexpr uint16_t kNop = 0x4e71;
}

TEST_F(ExceptionTest, ResetLoadsVectorsAndChargesItsCyclesOnTheFirstRun) {
    // Zeroes every field laid out before base_cycles_ptr, so reset starts from a cleared state
    // while that pointer and what follows keep their fixture values.
    std::memset(&cpu, 0, offsetof(CpuState, base_cycles_ptr));
    cpu_set_model(1);
    // The long at address 0 becomes the supervisor stack pointer and the long at 4 becomes PC.
    poke32(0, 0x00ff8000);
    poke32(4, 0x00000400);
    load_words(0x400, {kNop, kNop});
    cpu_reset();
    EXPECT_EQ(cpu.addr_regs[7], 0x00ff8000u);
    EXPECT_EQ(cpu.pc, 0x400u);
    EXPECT_EQ(cpu_get_sr(), 0x2704u) << "supervisor, mask 7, z_word 0 reads as Z";
    EXPECT_EQ(cpu.pending_reset_cycles, 40u);
    // Reset's 40 pending cycles exceed the budget of 30, so they are charged in full and no NOP
    // runs.
    EXPECT_EQ(cpu_run(nullptr, 30, 0), 40) << "a budget the reset uses up runs nothing";
    EXPECT_EQ(cpu.pc, 0x400u);
}

TEST_F(ExceptionTest, ResetStoresTheOldStackPointerInItsModesSlot) {
    cpu_set_sr(0x0000);  // user mode
    cpu.addr_regs[7] = 0x3000;
    poke32(0, 0x9000);
    poke32(4, 0x2000);
    cpu_reset();
    // The machine is in user mode, so the live A7 (0x3000) is the user stack pointer. Reset parks
    // it in slot 0 and loads A7 from address 0.
    EXPECT_EQ(cpu.stack_bank[0], 0x3000u);
    EXPECT_EQ(cpu.addr_regs[7], 0x9000u);
    EXPECT_EQ(cpu.s_word, 4u);
}

TEST_F(ExceptionTest, AutovectoredInterruptPushesFrameAndRaisesMask) {
    program({kNop});
    cpu_set_sr(0x2000);  // mask 0
    // 26 times 4 = 0x68.
    poke32(0x68, 0x3000);  // vector 26 = autovector level 2
    load_words(0x3000, {kNop});
    cpu_set_irq(2);
    log.clear();
    const int used = cpu_run(nullptr, 1, 0);
    EXPECT_EQ(used, 44 + 4) << "interrupt 44, then one NOP";
    EXPECT_EQ(acknowledged, std::vector<int>{2});
    // The mask rises to the level taken, stored in bits 8 to 10 like SR: level 2 gives 0x200.
    EXPECT_EQ(cpu.irq_mask, 0x200u);
    EXPECT_EQ(peek16(0x7ffa), 0x2000u) << "stacked SR holds the old mask";
    EXPECT_EQ(peek32(0x7ffc), 0x1000u);
    EXPECT_EQ(cpu.pc, 0x3002u);
    // The vector is read before the frame is written.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], (BusAccess{'r', 32, 0x68, 0x3000}));
    EXPECT_EQ(log[1], (BusAccess{'w', 32, 0x7ffc, 0x1000}));
    EXPECT_EQ(log[2], (BusAccess{'w', 16, 0x7ffa, 0x2000}));
}

TEST_F(ExceptionTest, ZeroVectorFallsBackToVector15AtItsOwnCost) {
    program({kNop});
    cpu_set_sr(0x2000);
    // 0x70 is vector 28. Its zero entry sends entry to vector 15 at address 60, with the same
    // 44-cycle cost.
    poke32(0x70, 0);       // level 4 autovector holds 0
    poke32(60, 0x5000);    // uninitialised-interrupt vector
    load_words(0x5000, {kNop});
    cpu_set_irq(4);
    EXPECT_EQ(cpu_run(nullptr, 1, 0), 44 + 4);
    EXPECT_EQ(cpu.pc, 0x5002u);
}

TEST_F(ExceptionTest, AcknowledgeAnswersSelectTheVector) {
    struct Case {
        int answer;
        uint32_t vector;  // 0: no interrupt taken
    };
    // An answer of -2 lands on vector 24, 64 is used as the vector number itself, and 300 takes no
    // interrupt at all. For that last row the poke goes to address 0 and is never read.
    for (const Case& c : {Case{-2, 24}, Case{64, 64}, Case{300, 0}}) {
        SetUp();
        program({kNop});
        cpu_set_sr(0x2000);
        poke32(c.vector * 4, 0x6000);
        load_words(0x6000, {kNop});
        acknowledge_answer = c.answer;
        cpu_set_irq(3);
        cpu_run(nullptr, 1, 0);
        if (c.vector) {
            EXPECT_EQ(cpu.pc, 0x6002u) << c.answer;
            EXPECT_EQ(cpu.irq_mask, 0x300u) << c.answer;
        } else {
            EXPECT_EQ(cpu.pc, 0x1002u) << "no interrupt after all";
            EXPECT_EQ(cpu.irq_mask, 0u);
        }
    }
}

TEST_F(ExceptionTest, LevelSevenIsTakenOncePerRiseOfTheLine) {
    program({kNop, kNop, kNop});
    cpu_set_sr(0x2700);
    poke32(0x7c, 0x3000);  // level 7 autovector
    load_words(0x3000, {kNop, kNop});
    // Raising level 7 twice latches only once, and the latch, not the mask, decides whether level
    // 7 is taken.
    cpu_set_irq(7);
    cpu_set_irq(7);
    EXPECT_EQ(cpu.nmi_latch, 1u);
    EXPECT_EQ(cpu_run(nullptr, 1, 0), 44 + 4) << "taken although the mask is 7";
    EXPECT_EQ(cpu.nmi_latch, 0u);
    // The line still reads 7 but the latch was cleared, so only the NOP runs. Dropping to 0 and
    // rising again latches anew.
    EXPECT_EQ(cpu_run(nullptr, 1, 0), 4) << "the level stays, but it is not taken again";
    cpu_set_irq(0);
    cpu_set_irq(7);
    EXPECT_EQ(cpu.nmi_latch, 1u) << "a new rise latches again";
}

TEST_F(ExceptionTest, HaltedProcessorSpendsTheBudgetAndLeavesInterruptsPending) {
    program({kNop});
    cpu_set_sr(0x2000);
    // With stop_state 2, cpu_run spends the whole budget, acknowledges nothing and leaves PC where
    // it was.
    cpu.stop_state = 2;
    cpu_set_irq(3);
    EXPECT_EQ(cpu_run(nullptr, 100, 0), 100);
    EXPECT_EQ(cycles_left, 0);
    EXPECT_TRUE(acknowledged.empty());
    cpu_set_irq(7);
    EXPECT_EQ(cpu_run(nullptr, 100, 0), 100);
    EXPECT_EQ(cpu.nmi_latch, 0u) << "the latch is consumed all the same";
    EXPECT_EQ(cpu.pc, 0x1000u);
}

TEST_F(ExceptionTest, InstructionExceptionsCostTheirVectorsCycles) {
    struct Case {
        uint16_t word;
        uint32_t vector;
    };
    // ILLEGAL (base 4), an unassigned word (base 0), line A, line F (base 4 and 0).
    for (const Case& c : {Case{0x4afc, 4}, Case{0x4afd, 4}, Case{0xa123, 10}, Case{0xf700, 11}, Case{0xf518, 11}}) {
        SetUp();
        program({c.word, kNop});
        EXPECT_EQ(cpu_run(nullptr, 1, 0), 34) << std::hex << c.word;
        // The fixture's vectors point at 0x100 + 4 * vector. Base cycles 4 and 0 alike end at 34
        // in total.
        EXPECT_EQ(cpu.pc, 0x100 + 4 * c.vector) << std::hex << c.word;
        EXPECT_EQ(peek32(0x7ffc), 0x1000u) << "frame holds the instruction's own address";
        EXPECT_EQ(cpu.irq_mask, 0x700u) << "instruction exceptions leave the mask";
    }
}

TEST_F(ExceptionTest, ExceptionFromUserModeUsesTheSupervisorStack) {
    program({0x4afc});
    cpu_set_sr(0x0000);
    cpu.addr_regs[7] = 0x4000;  // user stack live
    // Slot 4 holds the supervisor stack pointer. The 6-byte frame built from 0x8000 ends at
    // 0x7ffa, and the stacked SR shows user mode.
    cpu.stack_bank[4] = 0x8000;
    cpu_run(nullptr, 1, 0);
    EXPECT_EQ(cpu.stack_bank[0], 0x4000u);
    EXPECT_EQ(cpu.addr_regs[7], 0x7ffau);
    EXPECT_EQ(peek16(0x7ffa), 0x0000u);
    EXPECT_EQ(cpu.s_word, 4u);
}

TEST_F(ExceptionTest, RaisedExceptionFramesHoldTheNextInstruction) {
    cpu.instr_addr = 0x1000;
    cpu.pc = 0x1002;
    cpu.opcode = 0x4e43;  // a TRAP word: base cycles come from the table
    cycles_left = 100;
    const int base = cpu.base_cycles_ptr[cpu.opcode];
    cpu_raise_exception(35);
    EXPECT_EQ(peek32(0x7ffc), 0x1002u);
    EXPECT_EQ(cpu.pc, 0x100u + 4 * 35);
    // The opcode's table base cycles are given back and 34 are charged, so the exception costs 34
    // whatever the table says.
    EXPECT_EQ(cycles_left, 100 + base - 34);
    cpu_privilege_violation();
    // The privilege-violation frame sits below the first one and stacks instr_addr (0x1000) rather
    // than PC.
    EXPECT_EQ(peek32(0x7ff6), 0x1000u);
}

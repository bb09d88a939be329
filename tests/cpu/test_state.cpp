// Processor state: status register packing, the stack bank, models and contexts.
#include <cstring>

#include "tests/support/cpu_fixture.h"

using StateTest = CpuFixture;

// While in supervisor mode, stack_bank[0] holds the idle user stack pointer. On entering user
// mode, the live A7 is saved to stack_bank[4] and A7 is loaded from stack_bank[0]. Going back
// reverses both moves.
TEST_F(StateTest, SrWritesSwitchTheStackPointerThroughTheBank) {
    cpu.addr_regs[7] = 0x8000;  // supervisor stack live
    cpu.stack_bank[0] = 0x4000;
    // 0x2700 keeps the supervisor bit set, so no swap happens and A7 stays put.
    cpu_set_sr(0x2700);
    EXPECT_EQ(cpu.addr_regs[7], 0x8000u) << "same mode keeps A7";
    cpu_set_sr(0x0000);
    EXPECT_EQ(cpu.stack_bank[4], 0x8000u);
    EXPECT_EQ(cpu.addr_regs[7], 0x4000u);
    cpu.addr_regs[7] = 0x4100;
    cpu_set_sr(0x2000);
    // The user A7 that was live at the switch (0x4100, not the earlier 0x4000) is what gets saved
    // to the bank.
    EXPECT_EQ(cpu.stack_bank[0], 0x4100u);
    EXPECT_EQ(cpu.addr_regs[7], 0x8000u);
}

// 0xffff packs to 0xa71f, which keeps only bits 15, 13, 10 to 8 and 4 to 0. The T0 and M words
// stay zero.
TEST_F(StateTest, SrPackingDropsBitsThe68000CannotHold) {
    cpu_set_sr(0xffff);
    EXPECT_EQ(cpu_get_sr(), 0xa71fu);
    EXPECT_EQ(cpu.t0_word, 0u);
    EXPECT_EQ(cpu.m_word, 0u);
}

// Each flag word is read by one bit or by a zero test. x_word 0xfeff has bit 8 clear, so X is
// clear. n_word 0x80 sets N. v_word 0x7f leaves V clear. c_word 0x100 sets C. The result is 0x2000
// | N | C = 0x2009.
TEST_F(StateTest, FlagWordsReadOnlyTheirMeaningfulBits) {
    cpu_set_sr(0x2000);
    cpu.x_word = 0xfeff;  // bit 8 clear
    cpu.n_word = 0x80;
    cpu.z_word = 0x12345;  // any non-zero value means Z clear
    cpu.v_word = 0x7f;
    cpu.c_word = 0x100;
    EXPECT_EQ(cpu_get_sr(), 0x2009u);
    cpu.z_word = 0;
    EXPECT_EQ(cpu_get_sr() & 4, 4u);
}

// The whole state is compared byte for byte, so model numbers 0 and 11 must write nothing at all.
TEST_F(StateTest, UnknownModelsChangeNothing) {
    CpuState before;
    std::memcpy(&before, &cpu, sizeof cpu);
    cpu_set_model(0);
    cpu_set_model(11);
    EXPECT_EQ(std::memcmp(&before, &cpu, sizeof cpu), 0);
}

TEST_F(StateTest, ModelsFillTheirRows) {
    struct Case {
        unsigned model;
        u32 model_bit, bus_mask, sr_writable;
        i32 reset_cycles, bcc_b;
        int cycle_class;
    };
    const Case cases[] = {
        {1, 0x001, 0x00ffffff, 0xa71f, 132, -2, 0},
        {2, 0x004, 0x00ffffff, 0xa71f, 130, -4, 1},
        {4, 0x010, 0xffffffff, 0xf71f, 518, -2, 2},
        {10, 0x400, 0xffffffff, 0xa71f, 130, -4, 1},  // the 68010's row with its own bus
    };
    for (const Case& c : cases) {
        cpu_set_model(c.model);
        EXPECT_EQ(cpu.model_bit, c.model_bit) << c.model;
        EXPECT_EQ(cpu.bus_mask, c.bus_mask) << c.model;
        EXPECT_EQ(cpu.sr_writable, c.sr_writable) << c.model;
        EXPECT_EQ(cpu.reset_instr_cycles, c.reset_cycles) << c.model;
        EXPECT_EQ(cpu.adj_bcc_b_not_taken, c.bcc_b) << c.model;
        EXPECT_EQ(cpu.base_cycles_ptr, opcode_cycles[c.cycle_class]) << c.model;
        EXPECT_EQ(cpu.exception_cycles_ptr, exception_cycles[c.cycle_class].data()) << c.model;
    }
    // Model 8 fills its row but does not touch bus_mask, so the value planted after model 1
    // survives.
    cpu_set_model(1);
    cpu.bus_mask = 0x12345678;
    cpu_set_model(8);  // this model's bus mask is left as it was
    EXPECT_EQ(cpu.bus_mask, 0x12345678u);
    cpu_set_model(1);
    EXPECT_EQ(cpu.shift_count_shift, 1);
    EXPECT_EQ(cpu.movem_l_shift, 3);
}

TEST_F(StateTest, ContextImagesKeepThisProcessHostSlots) {
    // Passing a null buffer to the save returns the image size without writing anything.
    EXPECT_EQ(cpu_context_size(), 592);
    EXPECT_EQ(cpu_save_context(nullptr), 592);
    cpu.data_regs[3] = 0xdeadbeef;
    cpu.pc = 0x1234;
    cpu.sr_writable = 0xa71f;
    uint8_t image[592];
    EXPECT_EQ(cpu_save_context(image), 592);
    // An image from another process carries foreign host pointers.
    std::memset(image + 488, 0x5a, 592 - 488);
    // Bytes from 488 to 591 of the image hold host pointers. The load keeps the live pointers, so
    // the 0x5a filler must not reach base_cycles_ptr or the hooks, while D3 and the PC are
    // restored.
    const u8* cycles = cpu.base_cycles_ptr;
    auto hook = cpu.host_hooks[3];
    cpu.data_regs[3] = 0;
    cpu.pc = 0;
    cpu_load_context(image);
    EXPECT_EQ(cpu.data_regs[3], 0xdeadbeefu);
    EXPECT_EQ(cpu.pc, 0x1234u);
    EXPECT_EQ(cpu.base_cycles_ptr, cycles);
    EXPECT_EQ(cpu.host_hooks[3], hook);
    cpu_load_context(nullptr);  // ignored
    EXPECT_EQ(cpu.pc, 0x1234u);
}

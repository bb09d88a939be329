/*
 * Checks that keyboard and controller state become the three input bytes sys, p1 and p2. They are
 * first set as active-high bits in an InputBits, then store_inputs writes them inverted into
 * machine_state. map_keyboard reads a scancode-indexed state array only up to the length it is
 * given. map_controller sends slot 0 to p1 and every other slot to p2, and Start and Back set a
 * different sys bit on slot 0 than elsewhere. Several sources can be combined into one InputBits
 * before a single store_inputs call.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "board/machine_state.h"
#include "frontend/input_map.h"

namespace {

// A full-length keyboard state with every key released; hold presses one scancode and returns the
// same object so presses can be chained inside an expression.
struct Keys {
    std::vector<uint8_t> state = std::vector<uint8_t>(SDL_NUM_SCANCODES, 0);
    Keys& hold(SDL_Scancode k) {
        state[k] = 1;
        return *this;
    }
};

// Starts from all-zero bits so the result shows only what the keyboard contributes.
InputBits collect(const Keys& keys) {
    InputBits bits{0, 0, 0};
    map_keyboard(keys.state.data(), int(keys.state.size()), &bits);
    return bits;
}

TEST(KeyboardMap, EveryKeyOfTheTable) {
    struct Case {
        SDL_Scancode key;
        uint8_t sys, p1, p2;
    };
    // Each row presses one key alone: Z and Left Ctrl share p1 bit 0x10, X and Left Alt share
    // 0x20, 1 and Return share sys 0x01, and the last three keys must set nothing, so a new
    // mapping for any of them fails here.
    const Case cases[] = {
        {SDL_SCANCODE_RIGHT, 0, 0x01, 0}, {SDL_SCANCODE_LEFT, 0, 0x02, 0},  {SDL_SCANCODE_DOWN, 0, 0x04, 0},
        {SDL_SCANCODE_UP, 0, 0x08, 0},    {SDL_SCANCODE_Z, 0, 0x10, 0},     {SDL_SCANCODE_LCTRL, 0, 0x10, 0},
        {SDL_SCANCODE_X, 0, 0x20, 0},     {SDL_SCANCODE_LALT, 0, 0x20, 0},  {SDL_SCANCODE_L, 0, 0, 0x01},
        {SDL_SCANCODE_J, 0, 0, 0x02},     {SDL_SCANCODE_K, 0, 0, 0x04},     {SDL_SCANCODE_I, 0, 0, 0x08},
        {SDL_SCANCODE_Q, 0, 0, 0x10},     {SDL_SCANCODE_W, 0, 0, 0x20},     {SDL_SCANCODE_1, 0x01, 0, 0},
        {SDL_SCANCODE_RETURN, 0x01, 0, 0}, {SDL_SCANCODE_2, 0x02, 0, 0},    {SDL_SCANCODE_9, 0x20, 0, 0},
        {SDL_SCANCODE_5, 0x40, 0, 0},     {SDL_SCANCODE_6, 0x80, 0, 0},
        // Keys of no meaning to the game.
        {SDL_SCANCODE_RCTRL, 0, 0, 0},    {SDL_SCANCODE_A, 0, 0, 0},        {SDL_SCANCODE_3, 0, 0, 0},
    };
    for (const Case& c : cases) {
        InputBits bits = collect(Keys().hold(c.key));
        EXPECT_EQ(bits.sys, c.sys) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(bits.p1, c.p1) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(bits.p2, c.p2) << SDL_GetScancodeName(c.key);
    }
}

// One pressed entry per scancode below Z, with that count as the limit: Z's own index equals the
// length and Left Ctrl's is higher, so reading either would go past the end, while X and the six
// player 2 keys lie below and must still register.
TEST(KeyboardMap, ShortKeyboardStateReadsNothingPastItsEnd) {
    std::vector<uint8_t> keys(SDL_SCANCODE_Z, 1);  // ends just before Z
    InputBits bits{0, 0, 0};
    map_keyboard(keys.data(), int(keys.size()), &bits);
    EXPECT_EQ(bits.p1 & 0x10, 0);     // Z and Left Ctrl lie beyond
    EXPECT_EQ(bits.p1 & 0x20, 0x20);  // X is inside
    EXPECT_EQ(bits.p2, 0x3f);         // L J K I Q W are all inside
}

TEST(ControllerMap, ButtonsAndStickOfOnePad) {
    struct Case {
        PadState pad;
        uint8_t bits;      // on p1 for slot 0
        uint8_t sys_slot0;
        uint8_t sys_other;
    };
    // Builds a zeroed PadState and applies one setter, so each case differs from an idle pad only
    // in the fields it names.
    auto pad = [](auto set) {
        PadState p{};
        set(p);
        return p;
    };
    // The stick counts only beyond 12000 either way (12001 presses, 12000 does not); positive
    // axis_y is down, negative up. Start gives sys 0x01 on slot 0 and 0x02 elsewhere, Back 0x40
    // and 0x80, and both shoulders alone map to nothing.
    const Case cases[] = {
        {pad([](PadState& p) { p.dpad_right = true; }), 0x01, 0, 0},
        {pad([](PadState& p) { p.axis_x = 12001; }), 0x01, 0, 0},
        {pad([](PadState& p) { p.axis_x = 12000; }), 0x00, 0, 0},
        {pad([](PadState& p) { p.axis_x = -12001; }), 0x02, 0, 0},
        {pad([](PadState& p) { p.axis_x = -12000; }), 0x00, 0, 0},
        {pad([](PadState& p) { p.dpad_left = true; }), 0x02, 0, 0},
        {pad([](PadState& p) { p.axis_y = 32767; }), 0x04, 0, 0},
        {pad([](PadState& p) { p.dpad_down = true; }), 0x04, 0, 0},
        {pad([](PadState& p) { p.axis_y = -32768; }), 0x08, 0, 0},
        {pad([](PadState& p) { p.dpad_up = true; }), 0x08, 0, 0},
        {pad([](PadState& p) { p.a = true; }), 0x10, 0, 0},
        {pad([](PadState& p) { p.x = true; }), 0x10, 0, 0},
        {pad([](PadState& p) { p.b = true; }), 0x20, 0, 0},
        {pad([](PadState& p) { p.y = true; }), 0x20, 0, 0},
        {pad([](PadState& p) { p.start = true; }), 0, 0x01, 0x02},
        {pad([](PadState& p) { p.back = true; }), 0, 0x40, 0x80},
        {pad([](PadState& p) { p.left_shoulder = p.right_shoulder = true; }), 0, 0, 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        InputBits first{0, 0, 0};
        map_controller(0, c.pad, &first);
        EXPECT_EQ(first.p1, c.bits) << "case " << i;
        EXPECT_EQ(first.p2, 0) << "case " << i;
        EXPECT_EQ(first.sys, c.sys_slot0) << "case " << i;
        // Every slot from 1 up to kControllerSlots - 1 must put the same bits on p2 and leave p1
        // alone.
        for (int slot = 1; slot < kControllerSlots; ++slot) {
            InputBits other{0, 0, 0};
            map_controller(slot, c.pad, &other);
            EXPECT_EQ(other.p2, c.bits) << "case " << i << " slot " << slot;
            EXPECT_EQ(other.p1, 0) << "case " << i << " slot " << slot;
            EXPECT_EQ(other.sys, c.sys_other) << "case " << i << " slot " << slot;
        }
    }
}

TEST(InputMap, SourcesCombineOnceAndAreStoredActiveLow) {
    // Nothing held: all three bytes read 0xff.
    InputBits none{0, 0, 0};
    map_keyboard(Keys().state.data(), SDL_NUM_SCANCODES, &none);
    // store_inputs writes the complement of each byte, so nothing held reads 0xff.
    store_inputs(none);
    EXPECT_EQ(machine_state.sys, 0xff);
    EXPECT_EQ(machine_state.p1, 0xff);
    EXPECT_EQ(machine_state.p2, 0xff);

    // Right arrow and controller 0's stick pushed right: one bit.
    Keys keys;
    keys.hold(SDL_SCANCODE_RIGHT);
    InputBits bits = collect(keys);
    PadState right{};
    right.axis_x = 20000;
    // The Right key and the stick at 20000 both set p1 bit 0x01; together they stay one bit,
    // stored as ~0x01 = 0xfe.
    map_controller(0, right, &bits);
    store_inputs(bits);
    EXPECT_EQ(machine_state.p1, 0xfe);

    // Slots 1 and 2 both pressing A: player 2's button once.
    InputBits two{0, 0, 0};
    PadState a{};
    a.a = true;
    map_controller(1, a, &two);
    map_controller(2, a, &two);
    store_inputs(two);
    EXPECT_EQ(machine_state.p2, 0xef);
    EXPECT_EQ(machine_state.p1, 0xff);

    // Slots 1 and 3 drive p2 together: left from one, up from the other.
    InputBits mixed{0, 0, 0};
    PadState left{}, up{};
    left.dpad_left = true;
    up.axis_y = -30000;
    map_controller(1, left, &mixed);
    map_controller(3, up, &mixed);
    // An idle pad on slot 3 does not clear the up bit its earlier call set, so p2 holds left 0x02
    // | up 0x08 = 0x0a, stored as 0xf5.
    map_controller(3, PadState{}, &mixed);
    store_inputs(mixed);
    EXPECT_EQ(machine_state.p2, 0xf5);

    // Player 1 Start on the keyboard and on pad 0, player 2 Start on pad 2.
    Keys start_key;
    start_key.hold(SDL_SCANCODE_RETURN);
    InputBits starts = collect(start_key);
    PadState start{};
    start.start = true;
    map_controller(0, start, &starts);
    map_controller(2, start, &starts);
    // Return and pad 0 Start both set sys 0x01 and pad 2 Start sets 0x02: 0x03 stored inverted is
    // 0xfc.
    store_inputs(starts);
    EXPECT_EQ(machine_state.sys, 0xfc);
}

// Both shoulders without Start, or Start with only one shoulder, must not trigger the combo.
TEST(InputMap, QuitComboNeedsAllThree) {
    PadState p{};
    p.left_shoulder = p.right_shoulder = true;
    EXPECT_FALSE(controller_quit_combo(p));
    p.start = true;
    EXPECT_TRUE(controller_quit_combo(p));
    p.left_shoulder = false;
    EXPECT_FALSE(controller_quit_combo(p));
}

// slot_for_new_controller returns the lowest slot whose handle is null, or -1 once all four are
// taken. slot_of_instance matches instance ids only in slots that hold a handle, so clearing a
// handle both hides its old id and frees the slot. The handles array only supplies distinct
// non-null pointers.
TEST(ControllerSlotsTest, FirstFreeSlotAndRemovalFreesItsOwn) {
    int handles[6];
    ControllerSlots slots{};
    for (int i = 0; i < 4; ++i) {
        int slot = slot_for_new_controller(slots);
        ASSERT_EQ(slot, i);
        slots.handle[slot] = &handles[i];
        slots.instance[slot] = 100 + i;
    }
    EXPECT_EQ(slot_for_new_controller(slots), -1);  // a fifth controller is ignored
    EXPECT_EQ(slot_of_instance(slots, 102), 2);
    EXPECT_EQ(slot_of_instance(slots, 999), -1);
    slots.handle[slot_of_instance(slots, 101)] = nullptr;  // unplugging the second pad
    EXPECT_EQ(slot_of_instance(slots, 101), -1);
    EXPECT_EQ(slot_for_new_controller(slots), 1);  // a new pad takes that slot again
}

}  // namespace

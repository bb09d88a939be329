// Keyboard and game controllers to the board's input bytes. Bits are
// collected active high from every source and stored inverted once, so a
// button pressed on two devices sets its bit once.
#pragma once

#include <cstdint>

struct InputBits {
    uint8_t sys;
    uint8_t p1;
    uint8_t p2;
};

// What one game controller reports this frame.
struct PadState {
    int16_t axis_x;  // left stick
    int16_t axis_y;
    bool dpad_up, dpad_down, dpad_left, dpad_right;
    bool a, b, x, y;
    bool start, back;
    bool left_shoulder, right_shoulder;
};

constexpr int kControllerSlots = 4;
constexpr int kStickThreshold = 12000;

// keys: the keyboard state indexed by scancode, count entries long.
void map_keyboard(const uint8_t* keys, int count, InputBits* bits);
// Slot 0 plays player 1; slots 1 to 3 all play player 2.
void map_controller(int slot, const PadState& pad, InputBits* bits);
// Left shoulder, right shoulder and Start together on slot 0 end the run.
bool controller_quit_combo(const PadState& pad);
// sys, p1, p2 of machine_state become the inverted bits.
void store_inputs(const InputBits& bits);

// Controller slots: the first free one takes a new controller; a removed
// controller frees its own slot. Slots hold opaque handles and instance ids.
struct ControllerSlots {
    void* handle[kControllerSlots];
    int32_t instance[kControllerSlots];
};
int slot_for_new_controller(const ControllerSlots& slots);  // -1 when all are taken
int slot_of_instance(const ControllerSlots& slots, int32_t instance);  // -1 when none

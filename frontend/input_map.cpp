/*
 * Turns keyboard and controller state into the board's input bytes. map_keyboard and
 * map_controller only OR active-high bits into one InputBits, so it must start cleared and every
 * source must be mapped before store_inputs writes the inverted bytes into machine_state once. The
 * slot helpers pick and find controller slots by handle and instance id.
 */
#include "frontend/input_map.h"

#include <SDL.h>

#include "board/machine_state.h"

namespace {

struct KeyBit {
    SDL_Scancode key;
    int byte;  // 0 sys, 1 p1, 2 p2
    uint8_t bit;
};

// Keys that share a bit (Z and left Ctrl, 1 and Return) just OR the same bit. Keys 5 and 6 set the
// same sys bits as a controller's Back.
constexpr KeyBit kKeyTable[] = {
    {SDL_SCANCODE_RIGHT, 1, 0x01},  {SDL_SCANCODE_LEFT, 1, 0x02},  {SDL_SCANCODE_DOWN, 1, 0x04},
    {SDL_SCANCODE_UP, 1, 0x08},     {SDL_SCANCODE_Z, 1, 0x10},     {SDL_SCANCODE_LCTRL, 1, 0x10},
    {SDL_SCANCODE_X, 1, 0x20},      {SDL_SCANCODE_LALT, 1, 0x20},  {SDL_SCANCODE_L, 2, 0x01},
    {SDL_SCANCODE_J, 2, 0x02},      {SDL_SCANCODE_K, 2, 0x04},     {SDL_SCANCODE_I, 2, 0x08},
    {SDL_SCANCODE_Q, 2, 0x10},      {SDL_SCANCODE_W, 2, 0x20},     {SDL_SCANCODE_1, 0, 0x01},
    {SDL_SCANCODE_RETURN, 0, 0x01}, {SDL_SCANCODE_2, 0, 0x02},     {SDL_SCANCODE_9, 0, 0x20},
    {SDL_SCANCODE_5, 0, 0x40},      {SDL_SCANCODE_6, 0, 0x80},
};

// Any byte index other than 0 or 1 lands on p2.
uint8_t* byte_of(InputBits* bits, int byte) {
    return byte == 0 ? &bits->sys : byte == 1 ? &bits->p1 : &bits->p2;
}

}  // namespace

void map_keyboard(const uint8_t* keys, int count, InputBits* bits) {
    // Scancodes at or past count are skipped, so a shorter key array is never read beyond its end.
    for (const KeyBit& k : kKeyTable)
        if (int(k.key) < count && keys[k.key]) *byte_of(bits, k.byte) |= k.bit;
}

void map_controller(int slot, const PadState& pad, InputBits* bits) {
    uint8_t b = 0;
    // The stick counts only past the threshold: axis_x 12000 sets nothing, while 12001 sets right.
    if (pad.dpad_right || pad.axis_x > kStickThreshold) b |= 0x01;
    if (pad.dpad_left || pad.axis_x < -kStickThreshold) b |= 0x02;
    if (pad.dpad_down || pad.axis_y > kStickThreshold) b |= 0x04;
    if (pad.dpad_up || pad.axis_y < -kStickThreshold) b |= 0x08;
    if (pad.a || pad.x) b |= 0x10;
    if (pad.b || pad.y) b |= 0x20;
    bool first = slot == 0;
    (first ? bits->p1 : bits->p2) |= b;
    if (pad.start) bits->sys |= first ? 0x01 : 0x02;
    if (pad.back) bits->sys |= first ? 0x40 : 0x80;
}

bool controller_quit_combo(const PadState& pad) {
    return pad.left_shoulder && pad.right_shoulder && pad.start;
}

void store_inputs(const InputBits& bits) {
    machine_state.sys = uint8_t(~bits.sys);
    machine_state.p1 = uint8_t(~bits.p1);
    machine_state.p2 = uint8_t(~bits.p2);
}

int slot_for_new_controller(const ControllerSlots& slots) {
    for (int i = 0; i < kControllerSlots; ++i)
        if (!slots.handle[i]) return i;
    return -1;
}

// An empty handle is skipped, so a free slot's leftover instance id cannot match.
int slot_of_instance(const ControllerSlots& slots, int32_t instance) {
    for (int i = 0; i < kControllerSlots; ++i)
        if (slots.handle[i] && slots.instance[i] == instance) return i;
    return -1;
}

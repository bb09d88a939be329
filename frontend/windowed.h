// The windowed run: the game in a window with sound, keyboard and controllers,
// paced at the board's frame rate.
#pragma once

#include <cstdint>

#include "frontend/input_map.h"
#include "frontend/options.h"

// Runs until the player quits; shuts the platform layer down; exit code.
int run_windowed(const RunOptions& opts);

// The window is scale x 224 by scale x 256 pixels. A scale below 1 becomes 1;
// a larger one than fits the desktop's usable area (usable_w x usable_h; 0 or
// less when unknown, then the largest window size) becomes the largest that
// fits, and never less than 1.
constexpr int kMaxWindowSide = 16384;
int fitting_window_scale(int requested, int usable_w, int usable_h);

// fullscreen_mode 1 or 0 decides; -1 means fullscreen on a Steam Deck (either
// variable set, or a 1280 x 800 desktop), windowed elsewhere.
bool decide_fullscreen(int fullscreen_mode, bool steam_deck_set, bool steam_app_id_set,
                       bool desktop_is_1280x800);

// The sound of a frame is queued only while less than 125 ms is waiting
// (the queue's size in bytes against half the sample rate, as set out).
bool audio_queue_has_room(uint32_t queued_bytes, int frequency);

// Game controllers as the platform layer announces them: a new one takes the
// first free slot (none when all four are taken), a removed one frees its own.
void controller_added(ControllerSlots* slots, int device_index);
void controller_removed(ControllerSlots* slots, int32_t instance_id);
// Adds every occupied slot's buttons and stick to bits; sets *quit when
// controller 0 holds the quit combination.
void read_controllers(const ControllerSlots& slots, InputBits* bits, bool* quit);
void close_controllers(ControllerSlots* slots);

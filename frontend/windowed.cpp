/*
 * Runs the board in a window until a quit. run_windowed builds the window, renderer, two streaming
 * textures and an optional queued audio device into one static WindowedRun. It then loops over
 * events, inputs, a board frame with its sound, drawing and pacing. Hot keys and controller
 * hot-plug events change that run's fields between frames, and shut_down frees whatever was
 * created and takes the platform layer down.
 */
#include "frontend/windowed.h"

#include <SDL.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "board/board.h"
#include "board/machine_state.h"
#include "frontend/environment.h"
#include "frontend/input_map.h"
#include "frontend/pacing.h"
#include "frontend/picture.h"
#include "frontend/run_common.h"

// This is the largest whole scale at which the upright 224x256 picture fits the usable area, and
// it is at least 1. For example, 1920x1040 usable gives min(8, 4) = 4, so a request of 6 becomes 4
// and a request of 0 or less becomes 1.
int fitting_window_scale(int requested, int usable_w, int usable_h) {
    // Bounds that are unknown (a failed query leaves zeros) fall back to kMaxWindowSide on both
    // sides.
    if (usable_w <= 0 || usable_h <= 0) usable_w = usable_h = kMaxWindowSide;
    int largest = usable_w / kRotatedWidth < usable_h / kRotatedHeight ? usable_w / kRotatedWidth
                                                                       : usable_h / kRotatedHeight;
    if (largest < 1) largest = 1;
    if (requested < 1) return 1;
    return requested < largest ? requested : largest;
}

// A fullscreen_mode of 1 or 0 forces the choice. Any other value decides from the two environment
// flags and a 1280x800 desktop.
bool decide_fullscreen(int fullscreen_mode, bool steam_deck_set, bool steam_app_id_set,
                       bool desktop_is_1280x800) {
    if (fullscreen_mode == 1) return true;
    if (fullscreen_mode == 0) return false;
    return steam_deck_set || steam_app_id_set || desktop_is_1280x800;
}

// The threshold is frequency/2 bytes. At four bytes per 16-bit stereo frame that is an eighth of a
// second, e.g. 24000 bytes at 48000 Hz, and a frequency of 0 leaves no room.
bool audio_queue_has_room(uint32_t queued_bytes, int frequency) {
    return queued_bytes < uint32_t(frequency / 2);
}

// Opens the device into the slot that slot_for_new_controller picks. With no slot free, or when
// opening fails, the controller stays unused.
void controller_added(ControllerSlots* slots, int device_index) {
    int slot = slot_for_new_controller(*slots);
    if (slot < 0) return;
    SDL_GameController* pad = SDL_GameControllerOpen(device_index);
    if (!pad) return;
    SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
    if (slot_of_instance(*slots, id) >= 0) {
        SDL_GameControllerClose(pad);  // already in a slot: opening again only added a reference
        return;
    }
    slots->handle[slot] = pad;
    slots->instance[slot] = id;
}

// Only the handle is cleared. close_controllers and read_controllers skip a slot by its null
// handle.
void controller_removed(ControllerSlots* slots, int32_t instance_id) {
    int slot = slot_of_instance(*slots, instance_id);
    if (slot < 0) return;
    SDL_GameControllerClose(static_cast<SDL_GameController*>(slots->handle[slot]));
    slots->handle[slot] = nullptr;
}

void close_controllers(ControllerSlots* slots) {
    for (int slot = 0; slot < kControllerSlots; ++slot) {
        if (!slots->handle[slot]) continue;
        SDL_GameControllerClose(static_cast<SDL_GameController*>(slots->handle[slot]));
        slots->handle[slot] = nullptr;
    }
}

// Takes a snapshot of the left stick and the buttons, which is handed to map_controller and
// controller_quit_combo.
static PadState read_pad(SDL_GameController* pad) {
    auto button = [pad](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(pad, b) != 0; };
    PadState s{};
    s.axis_x = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
    s.axis_y = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
    s.dpad_up = button(SDL_CONTROLLER_BUTTON_DPAD_UP);
    s.dpad_down = button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    s.dpad_left = button(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    s.dpad_right = button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    s.a = button(SDL_CONTROLLER_BUTTON_A);
    s.b = button(SDL_CONTROLLER_BUTTON_B);
    s.x = button(SDL_CONTROLLER_BUTTON_X);
    s.y = button(SDL_CONTROLLER_BUTTON_Y);
    s.start = button(SDL_CONTROLLER_BUTTON_START);
    s.back = button(SDL_CONTROLLER_BUTTON_BACK);
    s.left_shoulder = button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    s.right_shoulder = button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    return s;
}

void read_controllers(const ControllerSlots& slots, InputBits* bits, bool* quit) {
    for (int slot = 0; slot < kControllerSlots; ++slot) {
        auto* pad = static_cast<SDL_GameController*>(slots.handle[slot]);
        if (!pad) continue;
        PadState state = read_pad(pad);
        map_controller(slot, state, bits);
        if (slot == 0 && controller_quit_combo(state)) *quit = true;
    }
}

namespace {

// Holds everything one windowed run owns. Null handles and a zero audio device mark what was not
// created, which shut_down relies on.
struct WindowedRun {
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* tex_normal;
    SDL_Texture* tex_rotated;
    SDL_AudioDeviceID audio_device;
    SDL_AudioSpec audio_spec;
    ControllerSlots controller_slots;
    // These are the view and pause toggles the hot keys flip. All start false except
    // fullscreen_on, which run_windowed decides.
    bool paused, unrotated_view, smooth_scaling, fullscreen_on;
    bool running;
    // state_path holds the F5/F7 file, and state_path_ok is false when that name did not fit the
    // buffer.
    bool state_path_ok;
    char state_path[1024];
};

uint32_t rotated_frame[kRotatedHeight * kRotatedWidth];
AudioFrame audio_out[4096];

void set_cursor_for(bool fullscreen) { SDL_ShowCursor(fullscreen ? SDL_DISABLE : SDL_ENABLE); }

// Acts on a key press between frames. Each toggle changes both its flag and the platform setting
// it stands for, so the two stay in step.
void hot_key(WindowedRun& run, SDL_Keycode key, const RunOptions& opts) {
    switch (key) {
    case SDLK_ESCAPE:
        run.running = false;
        break;
    case SDLK_f:
    case SDLK_F11:
        run.fullscreen_on = !run.fullscreen_on;
        SDL_SetWindowFullscreen(run.window, run.fullscreen_on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        set_cursor_for(run.fullscreen_on);
        break;
    case SDLK_p:
        run.paused = !run.paused;
        break;
    case SDLK_s: {
        // Both textures are switched, so changing the view with T keeps the chosen scaling.
        run.smooth_scaling = !run.smooth_scaling;
        SDL_ScaleMode mode = run.smooth_scaling ? SDL_ScaleModeLinear : SDL_ScaleModeNearest;
        SDL_SetTextureScaleMode(run.tex_normal, mode);
        SDL_SetTextureScaleMode(run.tex_rotated, mode);
        break;
    }
    case SDLK_t:
        run.unrotated_view = !run.unrotated_view;
        break;
    case SDLK_F3:
        reset_board_keeping_dips(opts);
        break;
    case SDLK_F5:
        if (!run.state_path_ok)
            fprintf(stderr, "could not save the state: its path is too long\n");
        else if (!board_save_state(run.state_path))
            fprintf(stderr, "could not save the state to %s: %s\n", run.state_path, board_state_error());
        break;
    case SDLK_F7:
        // A refused file leaves the running machine as it was.
        if (!run.state_path_ok)
            fprintf(stderr, "could not load a state: its path is too long\n");
        else if (!board_load_state(run.state_path))
            fprintf(stderr, "could not load a state from %s: %s\n", run.state_path, board_state_error());
        break;
    default:
        break;
    }
}

void handle_events(WindowedRun& run, const RunOptions& opts) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_QUIT:
            run.running = false;
            break;
        case SDL_CONTROLLERDEVICEADDED:
            controller_added(&run.controller_slots, event.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            controller_removed(&run.controller_slots, event.cdevice.which);
            break;
        case SDL_KEYDOWN:
            if (!event.key.repeat) hot_key(run, event.key.keysym.sym, opts);
            break;
        default:
            break;
        }
    }
}

// The input bits are built from zero each frame: the keyboard first, then the pads mapped into the
// same bits. The result goes to the board in one store.
void read_inputs(WindowedRun& run) {
    InputBits bits{0, 0, 0};
    int key_count = 0;
    const uint8_t* keys = SDL_GetKeyboardState(&key_count);
    map_keyboard(keys, key_count, &bits);
    bool quit = false;
    read_controllers(run.controller_slots, &bits, &quit);
    if (quit) run.running = false;
    store_inputs(bits);
}

// When no device opened, freq is 0 and 48000 Hz is used, so the board still renders its sound each
// frame.
void run_frame_with_sound(WindowedRun& run) {
    board_run_frame();
    int rate = run.audio_spec.freq ? run.audio_spec.freq : 48000;
    int n = board_render_audio(audio_out, 4096, rate);
    if (n < 0) n = 0;
    if (n > 4096) n = 4096;
    // When the queue already holds an eighth of a second, this frame's sound is dropped rather
    // than queued, so the delay before sound plays stays bounded. The byte count takes four bytes
    // per frame.
    if (run.audio_device && audio_queue_has_room(SDL_GetQueuedAudioSize(run.audio_device), run.audio_spec.freq))
        SDL_QueueAudio(run.audio_device, audio_out, uint32_t(n) * 4);
}

// Clears to black so the letterbox bars stay black. Then it stretches the chosen texture into the
// centred rectangle for the renderer's output size in pixels.
void present(WindowedRun& run) {
    const uint32_t* fb = board_framebuffer();
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(run.renderer, &w, &h);
    SDL_SetRenderDrawColor(run.renderer, 0, 0, 0, 255);
    SDL_RenderClear(run.renderer);
    SDL_Texture* tex;
    int tex_w, tex_h;
    if (run.unrotated_view) {
        SDL_UpdateTexture(run.tex_normal, nullptr, fb, kScreenWidth * 4);
        tex = run.tex_normal;
        tex_w = kScreenWidth;
        tex_h = kScreenHeight;
    } else {
        rotate_frame(fb, rotated_frame);
        SDL_UpdateTexture(run.tex_rotated, nullptr, rotated_frame, kRotatedWidth * 4);
        tex = run.tex_rotated;
        tex_w = kRotatedWidth;
        tex_h = kRotatedHeight;
    }
    Letterbox box = letterbox(w, h, tex_w, tex_h);
    SDL_Rect dst{box.x, box.y, box.w, box.h};
    SDL_RenderCopy(run.renderer, tex, nullptr, &dst);
    SDL_RenderPresent(run.renderer);
}

// Without a preference folder the state file lands in the working folder,
// which the player would otherwise have to guess.
void announce_state_in_working_folder() {
    const char* why = SDL_GetError();
    char cwd[1024];
    if (getcwd(cwd, sizeof cwd))
        fprintf(stderr, "no preference folder (%s): F5 saves to %s/state1.sav\n", why, cwd);
    else
        fprintf(stderr, "no preference folder (%s): F5 saves to state1.sav in the working folder\n", why);
}

uint64_t performance_counter(void) { return SDL_GetPerformanceCounter(); }
void delay_ms(uint32_t ms) { SDL_Delay(ms); }

// There is no callback, so sound is pushed with SDL_QueueAudio. With no allowed changes, the
// obtained spec is the desired one and SDL converts for the hardware. On failure the spec is
// zeroed, so freq reads 0.
void open_audio(WindowedRun& run) {
    SDL_AudioSpec desired{};
    desired.freq = 48000;
    desired.format = AUDIO_S16LSB;
    desired.channels = 2;
    desired.samples = 1024;
    desired.callback = nullptr;
    run.audio_device = SDL_OpenAudioDevice(nullptr, 0, &desired, &run.audio_spec, 0);
    if (run.audio_device) {
        SDL_PauseAudioDevice(run.audio_device, 0);
    } else {
        run.audio_spec = SDL_AudioSpec{};
        fprintf(stderr, "SDL_OpenAudioDevice: %s\n", SDL_GetError());
    }
}

// Each handle is checked, so this serves every failure exit of run_windowed as well as the normal
// end.
void shut_down(WindowedRun& run) {
    if (run.audio_device) SDL_CloseAudioDevice(run.audio_device);
    close_controllers(&run.controller_slots);
    if (run.tex_rotated) SDL_DestroyTexture(run.tex_rotated);
    if (run.tex_normal) SDL_DestroyTexture(run.tex_normal);
    if (run.renderer) SDL_DestroyRenderer(run.renderer);
    if (run.window) SDL_DestroyWindow(run.window);
    SDL_Quit();
}

}  // namespace

int run_windowed(const RunOptions& opts) {
    // The state is static and cleared on each call, so every run starts from zeroed handles and
    // flags.
    static WindowedRun run;
    run = WindowedRun{};

    announce_ignored_options(opts, "the windowed run");

    // A window larger than the desktop takes memory for pixels nobody sees
    // (scale 64 asks for 14336 x 16384) and cannot be shown whole anyway.
    SDL_Rect usable{0, 0, 0, 0};
    // A failed query leaves zeros, which fitting_window_scale treats as unknown bounds. The two
    // messages below tell those cases apart.
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 0, 0};
    const int scale = fitting_window_scale(opts.window_scale, usable.w, usable.h);
    if (opts.window_scale > scale && usable.w > 0 && usable.h > 0)
        fprintf(stderr, "window scale %d does not fit the desktop (%dx%d usable); using %d\n", opts.window_scale,
                usable.w, usable.h, scale);
    else if (opts.window_scale > scale)
        fprintf(stderr, "window scale %d is too large for a window; using %d\n", opts.window_scale, scale);

    SDL_DisplayMode mode;
    bool deck_display = opts.fullscreen_mode == -1 && SDL_GetDesktopDisplayMode(0, &mode) == 0 &&
                        mode.w == 1280 && mode.h == 800;
    run.fullscreen_on = decide_fullscreen(opts.fullscreen_mode, getenv("SteamDeck") != nullptr,
                                          getenv("SteamAppId") != nullptr, deck_display);

    Uint32 flags = SDL_WINDOW_RESIZABLE | (run.fullscreen_on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    run.window = SDL_CreateWindow("Skarnvale", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  scale * kRotatedWidth, scale * kRotatedHeight, flags);
    if (!run.window) {
        fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
        shut_down(run);
        return 1;
    }
    run.renderer = SDL_CreateRenderer(run.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    // Falls back to any renderer when an accelerated one with vsync cannot be made.
    if (!run.renderer) run.renderer = SDL_CreateRenderer(run.window, -1, 0);
    if (!run.renderer) {
        fprintf(stderr, "SDL_CreateRenderer: %s\n", SDL_GetError());
        shut_down(run);
        return 1;
    }
    // This is set before the textures are made, because they take their scaling from it. They
    // start with nearest, which matches smooth_scaling being false.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    run.tex_normal = SDL_CreateTexture(run.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                       kScreenWidth, kScreenHeight);
    run.tex_rotated = SDL_CreateTexture(run.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                        kRotatedWidth, kRotatedHeight);
    if (!run.tex_normal || !run.tex_rotated) {
        fprintf(stderr, "SDL_CreateTexture: %s\n", SDL_GetError());
        shut_down(run);
        return 1;
    }
    set_cursor_for(run.fullscreen_on);
    open_audio(run);

    FramePacer pacer;
    pacer_init(&pacer, SDL_GetPerformanceFrequency(), SDL_GetPerformanceCounter());

    // A preference path too long for the buffer would be cut into some other
    // file's name, so saving and loading are refused instead.
    char* pref = ask_pref_path();
    // With no preference folder the name is just state1.sav, relative to the working folder.
    int len = snprintf(run.state_path, sizeof run.state_path, "%sstate1.sav", pref ? pref : "");
    run.state_path_ok = len >= 0 && size_t(len) < sizeof run.state_path;
    if (!pref) announce_state_in_working_folder();
    SDL_free(pref);

    run.running = true;
    // Each pass handles events, reads inputs, runs one frame unless paused, draws and waits. A
    // paused run still redraws and is still paced.
    while (run.running) {
        handle_events(run, opts);
        read_inputs(run);
        if (!run.paused) run_frame_with_sound(run);
        present(run);
        pace_frame(&pacer, performance_counter, delay_ms);
    }

    shut_down(run);
    return 0;
}

#include <gtest/gtest.h>

#include <SDL.h>

#include "frontend/input_map.h"
#include "frontend/windowed.h"

namespace {

// Virtual game controllers stand in for real ones: they are announced,
// opened, pressed and unplugged through the same platform calls.
class Controllers : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << SDL_GetError();
        drain_events();
        slots = ControllerSlots{};
    }
    void TearDown() override {
        close_controllers(&slots);
        SDL_Quit();  // detaches the virtual pads as well
    }
    // Attaches one virtual pad and hands its announcement to the slots.
    int plug() {
        int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                              SDL_CONTROLLER_BUTTON_MAX, 0);
        EXPECT_GE(index, 0) << SDL_GetError();
        return index;
    }
    void drain_events() {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_CONTROLLERDEVICEADDED) controller_added(&slots, e.cdevice.which);
            if (e.type == SDL_CONTROLLERDEVICEREMOVED) controller_removed(&slots, e.cdevice.which);
        }
    }
    int occupied() const {
        int n = 0;
        for (void* h : slots.handle) n += h != nullptr;
        return n;
    }
    SDL_Joystick* joystick(int slot) {
        return SDL_GameControllerGetJoystick(static_cast<SDL_GameController*>(slots.handle[slot]));
    }
    ControllerSlots slots;
};

TEST_F(Controllers, FourSlotsAFifthIgnoredAndUnpluggingFreesTheSlot) {
    for (int i = 0; i < 5; ++i) {
        plug();
        drain_events();
    }
    if (SDL_NumJoysticks() < 5) GTEST_SKIP() << "no virtual joysticks in this SDL build";
    EXPECT_EQ(occupied(), 4);
    int32_t second = slots.instance[1];
    SDL_JoystickID fifth = SDL_JoystickGetDeviceInstanceID(4);

    // Unplug the second pad: its slot empties and the others stay where they are.
    int32_t first = slots.instance[0];
    for (int d = 0; d < SDL_NumJoysticks(); ++d)
        if (SDL_JoystickGetDeviceInstanceID(d) == second) SDL_JoystickDetachVirtual(d);
    drain_events();
    EXPECT_EQ(occupied(), 3);
    EXPECT_EQ(slots.handle[1], nullptr);
    EXPECT_EQ(slots.instance[0], first);

    // Plugging in again fills the freed slot.
    plug();
    drain_events();
    EXPECT_EQ(occupied(), 4);
    EXPECT_NE(slots.handle[1], nullptr);
    EXPECT_NE(slots.instance[1], fifth);  // the fifth pad was never taken, the new one is
}

TEST_F(Controllers, PadsAreReadIntoTheInputBits) {
    plug();
    plug();
    drain_events();
    if (occupied() < 2) GTEST_SKIP() << "no virtual joysticks in this SDL build";
    SDL_JoystickSetVirtualButton(joystick(0), SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(joystick(0), SDL_CONTROLLER_AXIS_LEFTX, 20000);
    SDL_JoystickSetVirtualButton(joystick(1), SDL_CONTROLLER_BUTTON_BACK, 1);
    SDL_JoystickSetVirtualAxis(joystick(1), SDL_CONTROLLER_AXIS_LEFTY, -20000);
    SDL_GameControllerUpdate();

    InputBits bits{0, 0, 0};
    bool quit = false;
    read_controllers(slots, &bits, &quit);
    EXPECT_EQ(bits.p1, 0x11);
    EXPECT_EQ(bits.p2, 0x08);
    EXPECT_EQ(bits.sys, 0x80);
    EXPECT_FALSE(quit);

    // The quit combination counts on controller 0 only.
    for (SDL_GameControllerButton b :
         {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_START})
        SDL_JoystickSetVirtualButton(joystick(1), b, 1);
    SDL_GameControllerUpdate();
    read_controllers(slots, &bits, &quit);
    EXPECT_FALSE(quit);
    for (SDL_GameControllerButton b :
         {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_START})
        SDL_JoystickSetVirtualButton(joystick(0), b, 1);
    SDL_GameControllerUpdate();
    read_controllers(slots, &bits, &quit);
    EXPECT_TRUE(quit);
}

}  // namespace

// An error message box that does not outlive the program. The platform
// layer's own box waits for its window in a loop that shrugs off signals, so
// neither Ctrl-C nor a polite kill would end a program sitting on one; and it
// draws the window from a process of its own that a killed program would
// leave on the screen.
#pragma once

// Shows a modal error box with an OK button and returns once it is dismissed:
// 1 if it was shown, 0 if it could not be. Call it with the platform layer
// shut down (SDL_Quit): the box is shown from a child process, which is only
// safe with no other threads about, and the signals that end the program
// must have their default effect, which SDL's handlers replace.
int show_error_box(const char* title, const char* text);

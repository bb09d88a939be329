// The test ROM's 5 x 7 font.
#pragma once

// True when pixel (x, y) of character ch (x 0-4 left to right, y 0-6 top to
// bottom) is set. ASCII 32-126 are letters; 1-8 are symbols (arrows up, down,
// left, right, button, block, checker, ring); anything else is blank.
bool font_pixel(int ch, int x, int y);

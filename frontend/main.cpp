/*
 * Program entry that hands argc and argv to skarnvale_main and returns its result.
 */
#include <SDL.h>

#include "frontend/startup.h"

int main(int argc, char** argv) { return skarnvale_main(argc, argv); }

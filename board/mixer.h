// The mixer's carried fraction of a host frame, for the board's tests. The
// mixer itself is board_render_audio in board/board.h.
#pragma once

extern double mix_carry;

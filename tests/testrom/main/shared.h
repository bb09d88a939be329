/* What the C part of the main program shares with its assembly part. */
#ifndef SKV_TESTROM_SHARED_H
#define SKV_TESTROM_SHARED_H

#include <stdint.h>

/* State kept by the assembly part (main.s). */
extern volatile uint32_t frame_count;
extern volatile uint32_t irq_counts[3];      /* levels 1, 2 (line 16) and 4 */
extern volatile uint16_t io_replies[6];      /* p1, p2, dsw1, dsw2, sys, hello */
extern volatile uint16_t io_timeouts, sound_reply, sound_sent;
extern volatile uint16_t scroll_shadow[7];
extern volatile uint16_t reg9_shadow, reg10_shadow, reg11_shadow, reg12_shadow, phase;
extern volatile uint8_t bcd_frames[4];
extern volatile uint32_t jobs_done, jobs_ok, jobs_bad, work_digest;
extern volatile uint32_t selftest_rounds, selftest_failures;
extern volatile uint16_t selftest_last_failure;
extern volatile uint16_t exception_counts[4];

/* Generated tables. */
extern const uint32_t prio_orders[16];
extern const char prio_names[16 * 15];
extern const int16_t sine_table[256];

/* Text on layer 2 (text.s); cx 0-27 left to right, cy 0-31 top to bottom. */
void txt_print(int cx, int cy, int pal, const char* s);
void txt_hex(int cx, int cy, int pal, uint32_t value, int digits);
void txt_dec(int cx, int cy, int pal, uint32_t value, int digits);
void txt_bin8(int cx, int cy, int pal, uint32_t value);
void txt_bcd(int cx, int cy, int pal, const volatile uint8_t* bcd, int bytes);
void txt_fill(int cx, int cy, int pal, int tile, int count);

/* Queues a command for the sound processor (TRAP #0). */
void sound_command(int command);
/* frame_count read with interrupts held off (TRAP #2). */
uint32_t read_frame(void);

/* The C part (scene.c). */
void scene_init(void);
void scene_frame(void);

#endif

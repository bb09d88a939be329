/*
 * Empty tables with page shift 12, for builds without generated pages; availability and both CRCs
 * are zero.
 */
#include "translated/pages.h"

const PageTable page_table_main = {nullptr, 0, 12, 0};
const PageTable page_table_sound = {nullptr, 0, 12, 0};
const int translated_pages_available = 0;
const uint32_t translated_main_program_crc = 0;
const uint32_t translated_sound_program_crc = 0;

/* Busy work shared by both test-ROM programs and the host generator.
   The same source runs on the 68000 (to keep the processors busy and to check
   the interpreter's arithmetic) and on the host (to compute the answers the
   68000 must reproduce), so everything here is plain fixed-width C with no
   library calls, no 32-bit multiply and no division wider than DIVU. */
#ifndef SKV_TESTROM_BUSY_H
#define SKV_TESTROM_BUSY_H

#include <stdint.h>

/* Number of distinct jobs; job j and job j + BUSY_JOB_COUNT give the same digest. */
#define BUSY_JOB_COUNT 64
/* Bytes of scratch memory a job may use. */
#define BUSY_SCRATCH_BYTES 1024

#ifdef __cplusplus
extern "C" {
#endif

/* Runs job number `job` (any value; only its low six bits count) in `scratch`
   and returns its 32-bit digest. */
uint32_t busy_job(uint32_t job, void* scratch);

#ifdef __cplusplus
}
#endif

#endif

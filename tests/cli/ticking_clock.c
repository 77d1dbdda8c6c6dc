/* Loaded into orsel-cli by LD_PRELOAD: a time() that moves on one second at every reading, so
   that a program reading the clock twice sees two times. No real clock can be made to do that
   on demand. */
#include <stddef.h>
#include <time.h>

static time_t next_reading = 1709294400; /* 2024-03-01 12:00:00 UTC */

__attribute__((visibility("default"))) time_t time(time_t* out) {
  const time_t now = __atomic_fetch_add(&next_reading, 1, __ATOMIC_SEQ_CST);
  if (out != NULL) *out = now;
  return now;
}

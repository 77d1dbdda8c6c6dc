/* A host written in plain C: includes only orsel2.h and loads the plug-in with dlopen. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "orsel2.h"

/* Counters shared by every CHECK; main returns 1 when any check failed. */
static int failures = 0;
static int checks = 0;

/* Counts the check and prints file, line and the failed condition text; the do-while lets it stand
   as one statement after an if. */
#define CHECK(condition)                                                      \
  do {                                                                        \
    ++checks;                                                                 \
    if (!(condition)) {                                                       \
      ++failures;                                                             \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
    }                                                                         \
  } while (0)

/* dlsym's object pointer copied into a function pointer the way POSIX allows. */
#define LOAD(handle, name)                 \
  name##_fn name;                          \
  *(void**)(&name) = dlsym(handle, #name); \
  CHECK(name != NULL)

/* Each type is named after its function plus `_fn`, the name LOAD pastes together. A signature
   here that differs from the export would make the call through the pointer undefined. */
typedef orsel2_result (*orsel2_initialize_fn)(void);
typedef orsel2_result (*orsel2_getIdentity_fn)(orsel2_string*);
typedef orsel2_result (*orsel2_stringCreate_fn)(const char*, orsel2_string*);
typedef orsel2_result (*orsel2_stringCopy_fn)(orsel2_string, char*, uint32_t*);
typedef orsel2_result (*orsel2_stringFree_fn)(orsel2_string);
typedef orsel2_result (*orsel2_vectorCreate_fn)(uint32_t, orsel2_vector*);
typedef orsel2_result (*orsel2_vectorFree_fn)(orsel2_vector);
typedef orsel2_result (*orsel2_vectorGetLength_fn)(orsel2_vector, uint32_t*);
typedef orsel2_result (*orsel2_vectorGetType_fn)(orsel2_vector, uint32_t, uint32_t*);
typedef orsel2_result (*orsel2_vectorGetFloat_fn)(orsel2_vector, uint32_t, float*);
typedef orsel2_result (*orsel2_vectorGetString_fn)(orsel2_vector, uint32_t, orsel2_string*);
typedef orsel2_result (*orsel2_vectorSetFloat_fn)(orsel2_vector, uint32_t, float);
typedef orsel2_result (*orsel2_vectorSetString_fn)(orsel2_vector, uint32_t, const char*);
typedef orsel2_result (*orsel2_vectorSetNull_fn)(orsel2_vector, uint32_t);
typedef orsel2_result (*orsel2_getLastError_fn)(orsel2_string*);

/* Whether the calling thread's last error reads `expected`. */
static int LastErrorIs(orsel2_getLastError_fn getLastError, orsel2_stringCopy_fn stringCopy,
                       orsel2_stringFree_fn stringFree, const char* expected) {
  /* Compares by the returned size, not as a C string. An error longer than the 256-byte buffer
     fails the copy and reads as not equal. The string is freed in either case. */
  orsel2_string error = NULL;
  char text[256];
  uint32_t size = sizeof text;
  int same;
  if (getLastError(&error) != ORSEL2_OK) return 0;
  same = stringCopy(error, text, &size) == ORSEL2_OK && size == strlen(expected) &&
         memcmp(text, expected, size) == 0;
  stringFree(error);
  return same;
}

/* Exit code 2 means bad usage, 1 means a load failure or any failed check. */
int main(int argc, char** argv) {
  void* plugin;
  if (argc != 2) {
    fprintf(stderr, "usage: c_host_test PATH-TO-libdalvex.so\n");
    return 2;
  }
  /* RTLD_NOW resolves the plug-in's own symbols at load, so an unresolved dependency fails here
     rather than at a later call. RTLD_LOCAL keeps its symbols out of the global namespace. */
  plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (plugin == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }
  {
    LOAD(plugin, orsel2_initialize);
    LOAD(plugin, orsel2_getIdentity);
    LOAD(plugin, orsel2_stringCreate);
    LOAD(plugin, orsel2_stringCopy);
    LOAD(plugin, orsel2_stringFree);
    LOAD(plugin, orsel2_vectorCreate);
    LOAD(plugin, orsel2_vectorFree);
    LOAD(plugin, orsel2_vectorGetLength);
    LOAD(plugin, orsel2_vectorGetType);
    LOAD(plugin, orsel2_vectorGetFloat);
    LOAD(plugin, orsel2_vectorGetString);
    LOAD(plugin, orsel2_vectorSetFloat);
    LOAD(plugin, orsel2_vectorSetString);
    LOAD(plugin, orsel2_vectorSetNull);
    LOAD(plugin, orsel2_getLastError);
    /* Stops before the first call, since a symbol that failed to load leaves a null pointer that
       would be called. */
    if (failures > 0) return 1;

    orsel2_string s = NULL;
    orsel2_vector v = NULL;
    char buffer[64];
    /* In and out: the buffer's capacity goes in, the string's length comes back. */
    uint32_t size = sizeof buffer;
    uint32_t value = 0;
    float f = 0.0f;

    CHECK(orsel2_initialize() == ORSEL2_OK);
    /* Nothing has failed on this thread yet. */
    CHECK(LastErrorIs(orsel2_getLastError, orsel2_stringCopy, orsel2_stringFree, ""));
    CHECK(orsel2_getIdentity(&s) == ORSEL2_OK);
    CHECK(orsel2_stringCopy(s, buffer, &size) == ORSEL2_OK);
    /* The reported size excludes any terminator. */
    CHECK(size == strlen("ODBC Orsel version 3.2.0 (Build 116)"));
    CHECK(memcmp(buffer, "ODBC Orsel version 3.2.0 (Build 116)", size) == 0);
    CHECK(orsel2_stringFree(s) == ORSEL2_OK);

    CHECK(orsel2_stringCreate("Level", &s) == ORSEL2_OK);
    /* Too small for "Level": the call refuses and writes back the needed 5 bytes. */
    size = 2;
    CHECK(orsel2_stringCopy(s, buffer, &size) == ORSEL2_BUFFER_TOO_SMALL);
    CHECK(size == 5);
    CHECK(orsel2_stringFree(s) == ORSEL2_OK);
    /* A failed call leaves its error; a call that succeeds, and the getter, leave it as it is. */
    CHECK(LastErrorIs(orsel2_getLastError, orsel2_stringCopy, orsel2_stringFree,
                      "The buffer is too small."));
    /* A null out-pointer is refused, yet the next check shows the earlier error still in place. */
    CHECK(orsel2_getLastError(NULL) == ORSEL2_INVALID_ARGUMENT);
    CHECK(LastErrorIs(orsel2_getLastError, orsel2_stringCopy, orsel2_stringFree,
                      "The buffer is too small."));
    CHECK(orsel2_stringFree(NULL) == ORSEL2_OK);

    /* Elements start null, as index 2, never set, shows below. */
    CHECK(orsel2_vectorCreate(3, &v) == ORSEL2_OK);
    CHECK(orsel2_vectorGetLength(v, &value) == ORSEL2_OK && value == 3);
    CHECK(orsel2_vectorSetFloat(v, 0, 1.5f) == ORSEL2_OK);
    CHECK(orsel2_vectorSetString(v, 1, "open") == ORSEL2_OK);
    CHECK(orsel2_vectorGetType(v, 0, &value) == ORSEL2_OK && value == ORSEL2_TYPE_FLOAT);
    CHECK(orsel2_vectorGetType(v, 1, &value) == ORSEL2_OK && value == ORSEL2_TYPE_STRING);
    CHECK(orsel2_vectorGetType(v, 2, &value) == ORSEL2_OK && value == ORSEL2_TYPE_NULL);
    CHECK(orsel2_vectorGetFloat(v, 0, &f) == ORSEL2_OK && f == 1.5f);
    /* A wrong element kind gives ORSEL2_FAILED, not ORSEL2_INVALID_ARGUMENT. */
    CHECK(orsel2_vectorGetFloat(v, 2, &f) == ORSEL2_FAILED);
    CHECK(LastErrorIs(orsel2_getLastError, orsel2_stringCopy, orsel2_stringFree,
                      "The element holds another kind of value."));
    CHECK(orsel2_vectorGetString(v, 1, &s) == ORSEL2_OK);
    /* Reset because the earlier copies overwrote size. */
    size = sizeof buffer;
    CHECK(orsel2_stringCopy(s, buffer, &size) == ORSEL2_OK && size == 4);
    CHECK(memcmp(buffer, "open", 4) == 0);
    CHECK(orsel2_stringFree(s) == ORSEL2_OK);
    /* A freed string, and a string where a vector is expected, are refused. */
    CHECK(orsel2_stringFree(s) == ORSEL2_INVALID_ARGUMENT);
    CHECK(orsel2_stringCopy(s, buffer, &size) == ORSEL2_INVALID_ARGUMENT);
    CHECK(LastErrorIs(orsel2_getLastError, orsel2_stringCopy, orsel2_stringFree,
                      "Invalid argument: a required handle or pointer is null, a handle is not a "
                      "live one of the expected kind, an index is out of range, a count is 0 or a "
                      "time is negative."));
    /* A live handle of the other kind is refused too. */
    CHECK(orsel2_vectorGetLength((orsel2_vector)s, &value) == ORSEL2_INVALID_ARGUMENT);
    CHECK(orsel2_vectorSetNull(v, 0) == ORSEL2_OK);
    CHECK(orsel2_vectorGetType(v, 0, &value) == ORSEL2_OK && value == ORSEL2_TYPE_NULL);
    /* Index 3 is one past the end of a length-3 vector. */
    CHECK(orsel2_vectorGetType(v, 3, &value) == ORSEL2_INVALID_ARGUMENT);
    CHECK(orsel2_vectorSetString(NULL, 0, "x") == ORSEL2_INVALID_ARGUMENT);
    CHECK(orsel2_vectorFree(v) == ORSEL2_OK);
    CHECK(orsel2_vectorFree(v) == ORSEL2_INVALID_ARGUMENT);
    CHECK(orsel2_vectorFree(NULL) == ORSEL2_OK);
  }
  /* Unloaded only after every string and vector has been freed. */
  dlclose(plugin);
  printf("%d passed, %d failed\n", checks - failures, failures);
  return failures == 0 ? 0 : 1;
}

/* A host that links the installed plug-in through pkg-config, as a packaged host would, and
   prints the plug-in's identity. */
#include <stdio.h>

#include "orsel2.h"

int main(void) {
  char text[256];
  uint32_t size = sizeof text - 1;
  orsel2_string identity = NULL;
  if (orsel2_initialize() != ORSEL2_OK) {
    fputs("orsel2_initialize failed\n", stderr);
    return 1;
  }
  if (orsel2_getIdentity(&identity) != ORSEL2_OK ||
      orsel2_stringCopy(identity, text, &size) != ORSEL2_OK) {
    fputs("orsel2_getIdentity failed\n", stderr);
    return 1;
  }
  text[size] = '\0';
  orsel2_stringFree(identity);
  printf("%s\n", text);
  return orsel2_uninitialize() == ORSEL2_OK ? 0 : 1;
}

/* c_header_test.c: the public header compiles as C and the library links. */
#include <stddef.h>

#include "vsdk.h"

/* A host's log callback, as C declares it. */
static void TakeLine(const char* line, void* user) {
    (void)line;
    (void)user;
}

int main(void) {
    /* Taking the log and giving it up need no engine. */
    VSDK_SetLogCallback(&TakeLine, NULL);
    VSDK_SetLogCallback(NULL, NULL);
    return 0;
}

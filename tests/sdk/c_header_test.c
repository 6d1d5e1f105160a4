/* c_header_test.c: the public header compiles as C and the library links. */
#include "vsdk.h"

int main(void) { return 0; }

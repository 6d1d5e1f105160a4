// interface.cpp: the defaults of the user-interface kind.
#include "kernel/interface.h"

namespace vsdk {

Interface::Interface() = default;
Interface::~Interface() = default;

intptr_t Interface::Run(intptr_t, intptr_t) {
    return 0;
}
intptr_t Interface::ReservedQuery1() {
    return 0;
}
intptr_t Interface::ReservedQuery2() {
    return 0;
}
void Interface::ReservedAction() {}

}  // namespace vsdk

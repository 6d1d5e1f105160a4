// radiance_modifier.cpp: the default of the radiance modifier kind.
#include "modifiers/radiance_modifier.h"

namespace vsdk {

bool RadianceModifier::Modify(HitRecord&, RGB&) const {
    return true;
}

}  // namespace vsdk

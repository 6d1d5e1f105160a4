// interface.h: the kind base of user-interface modules that can take over rendering requests.
// The C interface runs every interface at start-up and offers it the render messages.
#pragma once

#include <cstdint>

#include "module/kind_module.h"

namespace vsdk {

/// A user interface. The null interface does nothing.
class Interface : public KindModule<ModuleType::kInterface, "Null Interface"> {
  public:
    Interface();
    ~Interface() override;

    virtual intptr_t Run(intptr_t first, intptr_t second);
    virtual intptr_t ReservedQuery1();
    virtual intptr_t ReservedQuery2();
    virtual void ReservedAction();
};

}  // namespace vsdk

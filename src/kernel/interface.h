// interface.h: the kind base of user-interface modules that can take over rendering requests.
// The C interface runs every interface at start-up and offers it the render messages.
#pragma once

#include <cstdint>

#include "module/module.h"

namespace vsdk {

/// A user interface. The null interface does nothing.
class Interface : public Module {
  public:
    Interface();
    ~Interface() override;

    uint32_t GetType() const override;
    String GetName() const override;

    virtual intptr_t Run(intptr_t first, intptr_t second);
    virtual intptr_t ReservedQuery1();
    virtual intptr_t ReservedQuery2();
    virtual void ReservedAction();
};

}  // namespace vsdk

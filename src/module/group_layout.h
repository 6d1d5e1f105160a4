// group_layout.h: the presentation groups of a module whose groups follow its state.
// The module lays its groups out once per question; the five group operations read that.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/string.h"

namespace vsdk {

/// One item of a presentation group: its parameter or child name and its flag.
struct GroupItem {
    String name;
    uint32_t flag = 0;
};

/// One presentation group as the module lays it out now.
struct GroupLayout {
    String name;
    std::vector<GroupItem> items;
};

/// The group operations of a module whose groups depend on its state (a group per lobe,
/// one only while weights exist, ...). Base is the module's kind base or a TabledModule of
/// it; the module answers LayOutGroups. A group outside the layout has an empty name and
/// no items; an item outside its group has an empty name and flag 0.
template <class Base>
class LaidOutGroups : public Base {
  public:
    using Base::Base;

    uint32_t GetParameterGroupCount() const override {
        return static_cast<uint32_t>(LayOutGroups().size());
    }
    String GetParameterGroupName(uint32_t group) const override {
        const std::vector<GroupLayout> groups = LayOutGroups();
        return group < groups.size() ? groups[group].name : String();
    }
    uint32_t GetParameterGroupSize(uint32_t group) const override {
        const std::vector<GroupLayout> groups = LayOutGroups();
        return group < groups.size() ? static_cast<uint32_t>(groups[group].items.size()) : 0;
    }
    uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const override {
        const std::vector<GroupLayout> groups = LayOutGroups();
        if (group >= groups.size() || item >= groups[group].items.size()) return 0;
        return groups[group].items[item].flag;
    }
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override {
        const std::vector<GroupLayout> groups = LayOutGroups();
        if (group >= groups.size() || item >= groups[group].items.size()) return String();
        return groups[group].items[item].name;
    }

  protected:
    /// The groups in order, each with its items in order.
    virtual std::vector<GroupLayout> LayOutGroups() const = 0;
};

}  // namespace vsdk

// test_program.h: a linked object with two components and one parameter of each kind.
// It records what it is given and counts the texts and objects that come back to it.
#pragma once

#include <cstring>
#include <string>

#include "foundation/rgb.h"
#include "module/linked_object.h"

namespace vsdk::test_support {

/// What the programs of one test have handed out, been given back and been told.
struct ProgramLedger {
    int textsOut = 0;
    int listsOut = 0;
    int objectReleases = 0;
    int destroyed = 0;
    int actions = 0;
};

/// Components "Base" and an unnamed one. Parameters: 0 "Glow" Boolean, 1 "Count" Integer,
/// 2 "Power" Real (with a description), 3 "Title" String (options "A", "B"), 4 "Map" File,
/// 5 "Tint" RGB, 6 "Rebuild" action, 7 "Odd" of an unknown kind. One group "Main": Power,
/// component 1, no item, component 5 (past the components). Base is LinkedEmittanceObject
/// or LinkedMaterialObject; CreateNew copies the values.
template <class Base>
class TestProgram : public Base {
  public:
    explicit TestProgram(ProgramLedger* ledger) : m_ledger(ledger) {}
    TestProgram(const TestProgram&) = default;
    ~TestProgram() override { ++m_ledger->destroyed; }

    TestProgram* CreateNew() const override { return new TestProgram(*this); }
    LinkedText GetName() const override { return Text("Program"); }
    LinkedText GetVersion() const override { return Text("3.1"); }
    LinkedText GetDescription() const override { return Text("A test program"); }
    int32_t GetComponentCount() const override { return componentCount; }
    LinkedText GetComponentName(int32_t index) const override {
        return index == 0 ? Text("Base") : LinkedText{};
    }
    int32_t GetParameterCount() const override { return 8; }
    LinkedText GetParameterName(int32_t index) const override {
        static const char* const kNames[] = {"Glow", "Count", "Power",   "Title",
                                             "Map",  "Tint",  "Rebuild", "Odd"};
        return index >= 0 && index < 8 ? Text(kNames[index]) : LinkedText{};
    }
    LinkedTextList GetParameterOptions(int32_t index) const override {
        if (index != 3) return {};
        ++m_ledger->listsOut;
        LinkedTextList list{2, new char*[2]};
        list.texts[0] = this->NewText("A").text;
        list.texts[1] = this->NewText("B").text;
        return list;
    }
    LinkedText GetParameterDescription(int32_t index) const override {
        return index == 2 ? Text("How strong") : LinkedText{};
    }
    uint32_t GetParameterType(int32_t index) const override {
        return index == 7 ? 9u : static_cast<uint32_t>(index + 1);
    }

    bool GetBoolean(int32_t index, bool& value) const override {
        if (index != 0 && index != 6) return false;
        value = glow;
        return true;
    }
    bool GetInteger(int32_t index, int32_t& value) const override {
        value = count;
        return index == 1;
    }
    bool GetReal(int32_t index, float& value) const override {
        value = power;
        return index == 2;
    }
    bool GetString(int32_t index, LinkedText& value) const override {
        if (index != 3 && index != 4) return false;
        value = Text((index == 3 ? title : map).c_str());
        return true;
    }
    bool GetRGB(int32_t index, RGB& value) const override {
        value = tint;
        return index == 5;
    }
    bool SetBoolean(int32_t index, bool value) override {
        if (index == 6) {
            ++m_ledger->actions;
            return true;
        }
        glow = value;
        return index == 0;
    }
    bool SetInteger(int32_t index, int32_t value) override {
        count = value;
        return index == 1;
    }
    bool SetReal(int32_t index, float value) override {
        power = value;
        return index == 2;
    }
    bool SetString(int32_t index, const char* value) override {
        (index == 3 ? title : map) = value;
        return index == 3 || index == 4;
    }
    bool SetRGB(int32_t index, const RGB& value) override {
        tint = value;
        return index == 5;
    }

    int32_t GetParameterGroupCount() const override { return 1; }
    LinkedText GetParameterGroupName(int32_t group) const override {
        return group == 0 ? Text("Main") : LinkedText{};
    }
    int32_t GetParameterGroupSize(int32_t group) const override { return group == 0 ? 4 : 0; }
    int32_t GetParameterGroupItem(int32_t group, int32_t item) const override {
        if (group != 0) return -1;
        static const int32_t kItems[] = {2, LinkedObject::kComponentItemFlag | 1, -1,
                                         LinkedObject::kComponentItemFlag | 5};
        return item >= 0 && item < 4 ? kItems[item] : -1;
    }

    void ReleaseText(LinkedText& text) const override {
        if (text.text != nullptr) --m_ledger->textsOut;
        Base::ReleaseText(text);
    }
    void ReleaseTextList(LinkedTextList& list) const override {
        if (list.texts != nullptr) --m_ledger->listsOut;
        Base::ReleaseTextList(list);
    }
    void ReleaseObject(LinkedObject* object) const override {
        ++m_ledger->objectReleases;
        Base::ReleaseObject(object);
    }

    int32_t componentCount = 2;
    bool glow = false;
    int32_t count = 0;
    float power = 0.5f;
    std::string title = "A";
    std::string map = "map.png";
    RGB tint{0.25f, 0.5f, 0.75f};

  private:
    LinkedText Text(const char* text) const {
        ++m_ledger->textsOut;
        return this->NewText(text);
    }

    ProgramLedger* m_ledger;
};

}  // namespace vsdk::test_support

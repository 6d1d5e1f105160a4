// parameter_cases.h: tables of single parameter writes and what a module then reads.
// Each case runs on a fresh module; its clone must read the same.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "foundation/handle.h"
#include "foundation/parameter_value.h"
#include "module/module.h"

namespace vsdk::test_support {

/// One write to a fresh module: whether it is taken, and what parameter read (name itself
/// when null) reads afterwards; an empty reading means the read fails.
struct ParameterCase {
    const char* name;
    ParameterValue value;
    bool accepted;
    ParameterValue reading;
    const char* read = nullptr;
};

/// A value as a text that tells types and exact numbers apart.
inline std::string Describe(const ParameterValue& value) {
    char text[160];
    switch (value.GetType()) {
        case ParameterType::kEmpty:
            return "nothing";
        case ParameterType::kInteger:
            std::snprintf(text, sizeof text, "Integer %d", value.GetInteger());
            break;
        case ParameterType::kReal:
            std::snprintf(text, sizeof text, "Real %a", value.GetReal());
            break;
        case ParameterType::kBoolean:
            std::snprintf(text, sizeof text, "Boolean %d", value.GetBoolean() ? 1 : 0);
            break;
        case ParameterType::kRGB: {
            const RGB& c = value.GetRGB();
            std::snprintf(text, sizeof text, "RGB %a %a %a", c.r, c.g, c.b);
            break;
        }
        default:
            return "type " + std::to_string(value.GetType()) + " '" +
                   std::string(value.GetString().CStr() ? value.GetString().CStr() : "") + "'";
    }
    return text;
}

/// Runs every case on a new module from make() and checks the write's answer and the reading,
/// on the module and on its clone.
template <class Make>
void ExpectParameterCases(Make make, std::initializer_list<ParameterCase> cases) {
    for (const ParameterCase& c : cases) {
        const Handle<Module> module = make();
        const std::string label = std::string(c.name) + " = " + Describe(c.value);
        EXPECT_EQ(module->SetParameter(c.name, c.value, nullptr), c.accepted) << label;
        const Handle<Module> copy = module->Clone();
        const char* read = c.read != nullptr ? c.read : c.name;
        for (const Handle<Module>& target : {module, copy}) {
            ParameterValue value;
            const bool readable = target->GetParameter(read, value, nullptr);
            EXPECT_EQ(Describe(readable ? value : ParameterValue()), Describe(c.reading))
                << label << ", reading " << read << (target.Get() == copy.Get() ? " (clone)" : "");
        }
    }
}

/// Texts that are no number (nor colour) of any kind a parameter may have.
inline constexpr const char* kOddNumberTexts[] = {"abc", "yes", "big",   "1.5abc", "1,5",
                                                  "nan", "inf", "1e309", "0x10",   ""};

/// Checks that each of names on module refuses every odd text and still reads as before.
inline void ExpectOddTextsRefused(Module& module, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        ParameterValue before;
        ASSERT_TRUE(module.GetParameter(name, before, nullptr)) << name;
        for (const char* text : kOddNumberTexts) {
            EXPECT_FALSE(module.SetParameter(name, ParameterValue(text), nullptr))
                << name << " = \"" << text << "\"";
            ParameterValue after;
            ASSERT_TRUE(module.GetParameter(name, after, nullptr)) << name;
            EXPECT_EQ(Describe(after), Describe(before)) << name << " = \"" << text << "\"";
        }
    }
}

}  // namespace vsdk::test_support

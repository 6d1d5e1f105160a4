// parameter_table.cpp: the lookups behind a module's parameter table.
// Tables are small (a few dozen entries): a linear search keeps them plain static data.
#include "module/parameter_table.h"

#include <cmath>
#include <optional>
#include <string_view>

#include "foundation/c_locale_number.h"
#include "foundation/numeric.h"

namespace vsdk {

// Searches a module's rows by name or by group position, and turns loosely typed values into the
// numbers, texts and codes a row stores. Name lookups go through Find and IndexOf, so the first of
// two rows with one name wins. On a set, TabledModule asks Admits first, then FindBound, and the
// row's binding then calls the Read functions below. Those report refusal by returning false and
// leave their output untouched, so a refused value changes nothing. The table holds only spans, so
// the rows it points into must outlive it and each pointer returned.
const ParameterSpec* ParameterTable::Find(const String& name) const {
    const int32_t index = IndexOf(name);
    return index < 0 ? nullptr : &m_specs[static_cast<size_t>(index)];
}

int32_t ParameterTable::IndexOf(const String& name) const {
    for (size_t i = 0; i < m_specs.size(); ++i) {
        if (name.Equals(m_specs[i].name)) return static_cast<int32_t>(i);
    }
    return -1;
}

const ParameterSpec* ParameterTable::FindBound(const String& name) const {
    const ParameterSpec* entry = Find(name);
    // The set pointer stands for the whole binding: a null here sends both get and set to the
    // module's unbound handlers.
    return entry != nullptr && entry->binding.set != nullptr ? entry : nullptr;
}

// With least 0, a Real of -0.5 truncates to 0 and passes, while -1.5 truncates to -1 and is
// refused.
bool ParameterSpec::Admits(const ParameterValue& value) const {
    if (least == kAnyNumber) return true;
    switch (value.GetType()) {
        case ParameterType::kBoolean:
        case ParameterType::kInteger:
        case ParameterType::kReal:
            // As the count reads it: a Real truncates (a NaN reads 0).
            return value.GetInteger() >= least;
        default:
            return true;
    }
}

bool ParameterTable::Admits(const String& name, const ParameterValue& value) const {
    const ParameterSpec* entry = Find(name);
    // An unknown name passes, so that SetParameter can still offer it to SetUnboundParameter.
    return entry == nullptr || entry->Admits(value);
}

void ParameterTable::CopyBound(Module& to, const Module& from) const {
    for (const ParameterSpec& entry : m_specs) {
        // Unlisted rows are copied too; only rows without a copy function are skipped.
        if (entry.binding.copy != nullptr) entry.binding.copy(entry, to, from);
    }
}

Array<String> ParameterTable::GetNames() const {
    Array<String> names;
    for (const ParameterSpec& entry : m_specs) {
        // Skipping unlisted rows means a position in this list can differ from the one IndexOf
        // gives for the same name.
        if (entry.listed) names.Append(String(entry.name));
    }
    return names;
}

String ParameterTable::GetDescription(const String& name) const {
    const ParameterSpec* entry = Find(name);
    return entry && entry->help ? String(entry->help) : String();
}

uint32_t ParameterTable::GetType(const String& name) const {
    const ParameterSpec* entry = Find(name);
    // kEmpty for an unknown name makes TabledModule::GetParameterType fall back to the kind's own
    // answer.
    return entry ? entry->type : ParameterType::kEmpty;
}

Array<ParameterValue> ParameterTable::GetOptions(const String& name) const {
    const ParameterSpec* entry = Find(name);
    return entry ? TextOptions(entry->options) : Array<ParameterValue>();
}

String ParameterTable::GetGroupName(uint32_t group) const {
    return group < m_groupNames.size() ? String(m_groupNames[group]) : String();
}

uint32_t ParameterTable::GetGroupSize(uint32_t group) const {
    uint32_t size = 0;
    for (const ParameterSpec& entry : m_specs) {
        // The size follows the highest position, not the number of rows: items 0 and 3 give 4, and
        // positions 1 and 2 then have no row and report flag 0.
        if (entry.slot.group == group && entry.slot.item + 1u > size) size = entry.slot.item + 1u;
    }
    // Rows outside the groups carry group 0xFF, so asking for group 255 would match them in the
    // loop; the check against the group names turns that into 0.
    return group < m_groupNames.size() ? size : 0;
}

const ParameterSpec* ParameterTable::FindSlot(uint32_t group, uint32_t item) const {
    // Keeps a request for group 255 from finding the rows marked kNoGroup.
    if (group >= m_groupNames.size()) return nullptr;
    for (const ParameterSpec& entry : m_specs) {
        if (entry.slot.group == group && entry.slot.item == item) return &entry;
    }
    return nullptr;
}

uint32_t ParameterTable::GetGroupItemFlag(uint32_t group, uint32_t item) const {
    const ParameterSpec* entry = FindSlot(group, item);
    return entry ? entry->slot.flag : 0;
}

String ParameterTable::GetGroupItem(uint32_t group, uint32_t item) const {
    const ParameterSpec* entry = FindSlot(group, item);
    return entry ? String(entry->name) : String();
}

// The position in names is the code that gets stored, so reordering a list of options changes what
// existing codes mean.
int32_t FindName(const String& text, std::span<const char* const> names) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (text.Equals(names[i])) return static_cast<int32_t>(i);
    }
    return -1;
}

Array<ParameterValue> TextOptions(std::span<const char* const> names) {
    Array<ParameterValue> options;
    for (const char* name : names)
        options.Append(ParameterValue(name));
    return options;
}

bool ReadChoice(const ParameterValue& value, std::span<const char* const> names, int32_t& code,
                bool acceptIntegers) {
    // Stays -1 for an unknown text and for an unaccepted type, so one range check refuses both,
    // along with negative Integers. With three names, Integer 2 is taken and 3 is refused.
    int32_t found = -1;
    if (value.GetType() == ParameterType::kString) {
        found = FindName(value.GetString(), names);
    } else if (acceptIntegers && value.GetType() == ParameterType::kInteger) {
        found = value.GetInteger();
    }
    if (found < 0 || static_cast<size_t>(found) >= names.size()) return false;
    code = found;
    return true;
}

bool ReadCodedChoice(const ParameterValue& value, std::span<const char* const> names, int32_t mask,
                     int32_t& code) {
    if (value.GetType() == ParameterType::kString) {
        const int32_t found = FindName(value.GetString(), names);
        if (found < 0) return false;
        code = found;
    } else if (value.GetType() == ParameterType::kInteger) {
        // The masked code is not checked against names: with mask 7, Integer 9 becomes 1 and -1
        // becomes 7, even if names holds fewer entries.
        code = value.GetInteger() & mask;
    }
    return true;
}

const char* ChoiceName(int32_t code, std::span<const char* const> names) {
    // The null result is what makes a bound choice's get return false for a code with no text.
    if (code < 0 || static_cast<size_t>(code) >= names.size()) return nullptr;
    return names[static_cast<size_t>(code)];
}

bool ReadFlag(const ParameterValue& value, bool& flag) {
    if (value.GetType() != ParameterType::kBoolean && value.GetType() != ParameterType::kInteger) {
        return false;
    }
    flag = value.GetBoolean();
    return true;
}

bool ReadFileName(const ParameterValue& value, String& name) {
    if (value.GetType() == ParameterType::kString) {
        name = value.GetString();
    } else if (value.GetType() == ParameterType::kFile) {
        name = value.GetFile();
    } else {
        return false;
    }
    return true;
}

bool ReadNumber(const ParameterValue& value, float& number) {
    switch (value.GetType()) {
        case ParameterType::kBoolean:
        case ParameterType::kInteger:
            // A float holds integers exactly only up to 16777216 in magnitude; larger ones may be
            // rounded.
            number = value.GetReal();
            return true;
        case ParameterType::kReal:
            if (!std::isfinite(value.GetReal())) return false;
            number = value.GetReal();
            return true;
        default:
            return false;
    }
}

namespace {

// The view borrows the value's characters, so it must not be kept beyond the value; the callers
// here use it only during the parse.
std::string_view WordsOf(const ParameterValue& value) {
    const String& text = value.GetString();
    return std::string_view(text.CStr(), text.Length());
}

bool IsString(const ParameterValue& value) {
    return value.GetType() == ParameterType::kString;
}

}  // namespace

bool ReadAnyInteger(const ParameterValue& value, int32_t& number) {
    if (IsString(value)) {
        // The optional keeps a valid "0" apart from a text that is no integer.
        const std::optional<int32_t> read = ParseWholeInteger(WordsOf(value));
        if (!read) return false;
        number = *read;
        return true;
    }
    // Needed before GetInteger, which would turn a NaN into an ordinary 0 and have it accepted.
    if (value.GetType() == ParameterType::kReal && !std::isfinite(value.GetReal())) return false;
    number = value.GetInteger();
    return true;
}

bool ReadAnyReal(const ParameterValue& value, float& number) {
    if (IsString(value)) {
        const std::optional<float> read = ParseWholeReal(WordsOf(value));
        if (!read) return false;
        number = *read;
        return true;
    }
    // No type is turned away here: whatever GetReal yields is taken if it is finite.
    const float read = value.GetReal();
    if (!std::isfinite(read)) return false;
    number = read;
    return true;
}

bool ReadAnySwitch(const ParameterValue& value, bool& on) {
    if (IsString(value)) {
        const std::optional<int32_t> read = ParseWholeInteger(WordsOf(value));
        if (!read) return false;
        // "2" switches on and "0" off, while a word such as "true" is refused because it is no
        // integer.
        on = *read != 0;
        return true;
    }
    on = value.GetBoolean();
    return true;
}

bool ReadAnyColor(const ParameterValue& value, RGB& color) {
    if (IsString(value)) {
        // Parsed into a local array first, so a text that fails partway leaves color as it was.
        float channels[3];
        if (!ParseWholeReals(WordsOf(value), channels)) return false;
        color = RGB(channels[0], channels[1], channels[2]);
        return true;
    }
    if (!IsFinite(value.GetRGB())) return false;
    color = value.GetRGB();
    return true;
}

bool ReadAnyTransform(const ParameterValue& value, Transform& transform) {
    constexpr int kTransformNumbers = 12;
    float rows[kTransformNumbers];
    if (IsString(value)) {
        if (!ParseWholeReals(WordsOf(value), rows)) return false;
        transform = Transform::FromRows(rows);
        return true;
    }
    // The rows serve only the finite test; the value's own transform is stored, not one rebuilt
    // from them.
    value.GetTransform().ToRows(rows);
    if (!AreFinite(rows)) return false;
    transform = value.GetTransform();
    return true;
}

bool ReadIndex(const ParameterValue& value, std::span<const char* const> names, int32_t& code) {
    // Returns before any range check: with three options, Integer 7 is stored, and ChoiceName
    // later finds no text for it.
    if (value.GetType() == ParameterType::kInteger) {
        code = value.GetInteger();
        return true;
    }
    // Integers were handled above, so only a String can succeed here.
    return ReadChoice(value, names, code, false);
}

// Cannot refuse, unlike ReadAnySwitch: a String is not parsed, so even "1" gives false. A NaN
// compares unequal to 0 and gives true.
bool ReadSwitch(const ParameterValue& value) {
    switch (value.GetType()) {
        case ParameterType::kBoolean:
            return value.GetBoolean();
        case ParameterType::kInteger:
            return value.GetInteger() != 0;
        case ParameterType::kReal:
            return value.GetReal() != 0.0f;
        default:
            return false;
    }
}

}  // namespace vsdk

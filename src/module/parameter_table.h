// parameter_table.h: one declaration per parameter (name, type, help, options, group, binding).
// A module's name, help, type, option and group operations all read its table; a row bound to
// a member (or accessors) also gives the parameter's get, set and copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "foundation/array.h"
#include "foundation/parameter_value.h"
#include "foundation/string.h"
#include "module/module.h"

namespace vsdk {

/// The position of a parameter in the presentation groups; kNoGroup keeps it out of them.
struct ParameterGroupSlot {
    static constexpr uint8_t kNoGroup = 0xFF;
    uint8_t group = kNoGroup;
    /// Position within the group: groups may order their items apart from the name list.
    uint8_t item = 0;
    /// The item flag the group operations report (0 means "no item", so 1 by default).
    uint32_t flag = 1;
};

struct ParameterSpec;

/// How a bound row reaches its value on the module: made by BindMember, BindAccessors or
/// BindValue below, never by hand. An unbound row (all null) leaves get and set to the
/// module's own GetUnboundParameter and SetUnboundParameter.
struct ParameterBinding {
    /// False when the parameter cannot be read (a write-only row, a choice out of range).
    bool (*get)(const ParameterSpec& row, const Module& module, ParameterValue& value) = nullptr;
    /// False, the module unchanged, when the value is refused.
    bool (*set)(const ParameterSpec& row, Module& module, const ParameterValue& value) = nullptr;
    /// Gives to the value from holds (from and to are of the row's class).
    void (*copy)(const ParameterSpec& row, Module& to, const Module& from) = nullptr;
};

/// One parameter as a module states it.
struct ParameterSpec {
    const char* name = nullptr;
    /// The type code GetParameterType reports.
    uint32_t type = ParameterType::kEmpty;
    const char* help = nullptr;
    /// The texts the parameter takes when it has a fixed set; empty otherwise.
    std::span<const char* const> options{};
    ParameterGroupSlot slot{};
    /// False for parameters a module accepts but does not list (aliases, write-only forms).
    bool listed = true;
    /// Where get, set and copy find the value; empty for parameters the module handles itself.
    ParameterBinding binding{};
    /// The least number a count takes (kAnyNumber: no bound). A Boolean, Integer or Real
    /// below it is refused before the row's set runs, bound or not; other types are left to
    /// the set.
    int32_t least = kAnyNumber;

    static constexpr int32_t kAnyNumber = INT32_MIN;
    /// Whether the bound above lets value through.
    bool Admits(const ParameterValue& value) const;
};

/// row refusing numbers below least: AtLeast({"Samples", ParameterType::kInteger, help}, 0).
constexpr ParameterSpec AtLeast(ParameterSpec row, int32_t least) {
    row.least = least;
    return row;
}

/// A module's parameters and its group names, in the order the name list reports them.
class ParameterTable {
  public:
    constexpr ParameterTable(std::span<const ParameterSpec> specs,
                             std::span<const char* const> groupNames = {})
        : m_specs(specs), m_groupNames(groupNames) {}

    std::span<const ParameterSpec> Specs() const { return m_specs; }
    /// The entry named name (exact, case-sensitive), or null.
    const ParameterSpec* Find(const String& name) const;
    /// The index of name in the table, or −1.
    int32_t IndexOf(const String& name) const;

    /// The listed names, in table order.
    Array<String> GetNames() const;
    String GetDescription(const String& name) const;
    uint32_t GetType(const String& name) const;
    Array<ParameterValue> GetOptions(const String& name) const;

    uint32_t GetGroupCount() const { return static_cast<uint32_t>(m_groupNames.size()); }
    String GetGroupName(uint32_t group) const;
    /// The number of items of group: one past the highest item position it holds.
    uint32_t GetGroupSize(uint32_t group) const;
    /// The item's flag, 0 when the group has no such item.
    uint32_t GetGroupItemFlag(uint32_t group, uint32_t item) const;
    String GetGroupItem(uint32_t group, uint32_t item) const;

    /// The bound entry named name, or null (unknown or unbound).
    const ParameterSpec* FindBound(const String& name) const;
    /// False when the entry named name refuses value by its least number (see
    /// ParameterSpec::least); true for any other name.
    bool Admits(const String& name, const ParameterValue& value) const;
    /// Copies every bound value of from into to, in table order (both of the table's class).
    void CopyBound(Module& to, const Module& from) const;

  private:
    const ParameterSpec* FindSlot(uint32_t group, uint32_t item) const;

    std::span<const ParameterSpec> m_specs;
    std::span<const char* const> m_groupNames;
};

/// The index of text among names (exact), or −1.
int32_t FindName(const String& text, std::span<const char* const> names);
/// The names as String option values.
Array<ParameterValue> TextOptions(std::span<const char* const> names);

/// Reads a choice among names: a String names it, an Integer is the code itself when
/// acceptIntegers is set. False (code untouched) for anything else or out of range.
bool ReadChoice(const ParameterValue& value, std::span<const char* const> names, int32_t& code,
                bool acceptIntegers = true);
/// Reads a choice that also takes raw codes: a String names a choice (false for any other
/// text), an Integer gives its value & mask, and any other type is accepted and leaves code
/// as it was.
bool ReadCodedChoice(const ParameterValue& value, std::span<const char* const> names, int32_t mask,
                     int32_t& code);
/// The text of choice code, or null when code is outside names.
const char* ChoiceName(int32_t code, std::span<const char* const> names);

/// Reads a flag from a Boolean or an Integer (the C interface sends Booleans as Integers);
/// false (flag untouched) for other types.
bool ReadFlag(const ParameterValue& value, bool& flag);

/// Reads a file name from a String or a File value; false (name untouched) for other types.
bool ReadFileName(const ParameterValue& value, String& name);

/// A switch from any value: a Boolean as it is, an Integer or Real true when not 0,
/// anything else false.
bool ReadSwitch(const ParameterValue& value);

/// Reads a Boolean (1 or 0), an Integer or a finite Real as a float; false (number
/// untouched) for other types and for an infinite or undefined Real.
bool ReadNumber(const ParameterValue& value, float& number);

/// The readings of the lenient rules below. A String value must be the number's whole text
/// (an integer, a real, "1"/"0" or any integer for a switch, three reals for a colour,
/// twelve for a transform) and is refused otherwise; a Real, colour or transform must be
/// finite. Other values convert as the rules say. False, the result untouched, on refusal.
bool ReadAnyInteger(const ParameterValue& value, int32_t& number);
bool ReadAnyReal(const ParameterValue& value, float& number);
bool ReadAnySwitch(const ParameterValue& value, bool& on);
bool ReadAnyColor(const ParameterValue& value, RGB& color);
bool ReadAnyTransform(const ParameterValue& value, Transform& transform);

/// Reads a choice whose Integer codes are stored as they are (the users treat unknown codes
/// as a default): a String must name a choice; false (code untouched) for other types.
bool ReadIndex(const ParameterValue& value, std::span<const char* const> names, int32_t& code);

/// How a bound row reads a value into its member, and how it reports the member. Each rule
/// is the reading modules have always applied to such parameters; none of them clamps.
enum class ParameterRule : uint8_t {
    /// Any type through GetInteger (a Real truncates), a String by its text (see
    /// ReadAnyInteger); reported as Integer. The member may be any integer type: the value
    /// is converted as by static_cast.
    kInteger,
    /// Any type through GetReal, a String by its text (see ReadAnyReal); reported as Real.
    kReal,
    /// Boolean, Integer or finite Real (see ReadNumber), other types refused; reported as Real.
    kNumber,
    /// Any type through GetBoolean (not 0 is true, other types false), a String by its text
    /// (see ReadAnySwitch); reported as Boolean.
    kSwitch,
    /// Boolean or Integer (see ReadFlag), other types refused; reported as Boolean.
    kFlag,
    /// A String only, other types refused; reported as String.
    kString,
    /// Any type through GetString (other types read ""); reported as String.
    kText,
    /// Any type through GetRGB (other types read black), a String by its text (see
    /// ReadAnyColor); reported as RGB.
    kColor,
    /// Any type through GetTransform (other types read the identity), a String by its text
    /// (see ReadAnyTransform); reported as Transform.
    kTransform,
    /// A String naming one of the row's options, other values refused; reported as the
    /// option's text, and not at all for a code outside the options.
    kChoice,
    /// As kChoice, and an Integer within the options is the code itself.
    kChoiceOrCode,
    /// As kChoice, and any Integer is stored as it is (see ReadIndex).
    kIndex,
    /// A finite Real only, other values refused; reported as Real.
    kRealOnly,
    /// An RGB of finite channels only, other values refused; reported as RGB.
    kRGBOnly,
};

namespace parameter_rules {

template <class M>
constexpr bool kIsCode = std::is_same_v<M, int32_t>;

/// Reads value into member by rule R; false, member untouched, when the value is refused.
template <ParameterRule R, class M>
bool Read(const ParameterSpec& row, const ParameterValue& value, M& member) {
    using enum ParameterRule;
    if constexpr (R == kInteger) {
        static_assert(std::is_integral_v<M>);
        int32_t number = 0;
        if (!ReadAnyInteger(value, number)) return false;
        member = static_cast<M>(number);
    } else if constexpr (R == kReal) {
        float number = 0.0f;
        if (!ReadAnyReal(value, number)) return false;
        member = number;
    } else if constexpr (R == kNumber) {
        return ReadNumber(value, member);
    } else if constexpr (R == kSwitch) {
        bool on = false;
        if (!ReadAnySwitch(value, on)) return false;
        member = on;
    } else if constexpr (R == kFlag) {
        return ReadFlag(value, member);
    } else if constexpr (R == kString) {
        if (value.GetType() != ParameterType::kString) return false;
        member = value.GetString();
    } else if constexpr (R == kText) {
        member = value.GetString();
    } else if constexpr (R == kColor) {
        RGB color;
        if (!ReadAnyColor(value, color)) return false;
        member = color;
    } else if constexpr (R == kRealOnly) {
        if (value.GetType() != ParameterType::kReal) return false;
        return ReadNumber(value, member);
    } else if constexpr (R == kRGBOnly) {
        if (value.GetType() != ParameterType::kRGB) return false;
        RGB color;
        if (!ReadAnyColor(value, color)) return false;
        member = color;
    } else if constexpr (R == kTransform) {
        Transform transform;
        if (!ReadAnyTransform(value, transform)) return false;
        member = transform;
    } else if constexpr (R == kChoice || R == kChoiceOrCode) {
        static_assert(kIsCode<M>);
        return ReadChoice(value, row.options, member, R == kChoiceOrCode);
    } else {
        static_assert(R == kIndex && kIsCode<M>);
        return ReadIndex(value, row.options, member);
    }
    return true;
}

/// Reports member by rule R; false when there is nothing to report (a code outside the
/// options).
template <ParameterRule R, class M>
bool Write(const ParameterSpec& row, const M& member, ParameterValue& value) {
    using enum ParameterRule;
    if constexpr (R == kInteger) {
        value = ParameterValue::Integer(static_cast<int32_t>(member));
    } else if constexpr (R == kReal || R == kNumber || R == kRealOnly) {
        value = ParameterValue::Real(member);
    } else if constexpr (R == kSwitch || R == kFlag) {
        value = ParameterValue::Boolean(member);
    } else if constexpr (R == kString || R == kText || R == kColor || R == kRGBOnly) {
        value = ParameterValue(member);
    } else if constexpr (R == kTransform) {
        value = ParameterValue::FromTransform(member);
    } else {
        const char* name = ChoiceName(member, row.options);
        if (name == nullptr) return false;
        value = ParameterValue(name);
    }
    return true;
}

template <class P>
struct MemberOf;
template <class T, class M>
struct MemberOf<M T::*> {
    using Owner = T;
    using Type = M;
};

/// The class a binding casts the module to: Given, or Pointed (the class the member or
/// accessor belongs to) when Given is void.
template <class Given, class Pointed>
using BindingOwner = std::conditional_t<std::is_void_v<Given>, Pointed, Given>;

template <ParameterRule R, auto Member, class Given = void>
struct BoundMember {
    using Owner = BindingOwner<Given, typename MemberOf<decltype(Member)>::Owner>;
    static bool Get(const ParameterSpec& row, const Module& module, ParameterValue& value) {
        return Write<R>(row, static_cast<const Owner&>(module).*Member, value);
    }
    static bool Set(const ParameterSpec& row, Module& module, const ParameterValue& value) {
        return Read<R>(row, value, static_cast<Owner&>(module).*Member);
    }
    static void Copy(const ParameterSpec&, Module& to, const Module& from) {
        static_cast<Owner&>(to).*Member = static_cast<const Owner&>(from).*Member;
    }
};

template <auto Mask, auto Bits, class Given = void>
struct BoundMaskBits {
    using Owner = BindingOwner<Given, typename MemberOf<decltype(Mask)>::Owner>;
    using Type = typename MemberOf<decltype(Mask)>::Type;
    static bool Get(const ParameterSpec&, const Module& module, ParameterValue& value) {
        value = ParameterValue::Boolean((static_cast<const Owner&>(module).*Mask & Bits) != 0);
        return true;
    }
    static bool Set(const ParameterSpec&, Module& module, const ParameterValue& value) {
        Type& mask = static_cast<Owner&>(module).*Mask;
        bool on = false;
        if (!ReadAnySwitch(value, on)) return false;
        mask = on ? static_cast<Type>(mask | Bits) : static_cast<Type>(mask & ~Bits);
        return true;
    }
    static void Copy(const ParameterSpec&, Module& to, const Module& from) {
        Type& mask = static_cast<Owner&>(to).*Mask;
        const Type source = static_cast<const Owner&>(from).*Mask;
        mask = static_cast<Type>((mask & ~Bits) | (source & Bits));
    }
};

template <class P>
struct FunctionOf;
template <class T, class R, class... A>
struct FunctionOf<R (T::*)(A...)> {
    using Owner = T;
    using Result = std::remove_cvref_t<R>;
};
template <class T, class R, class... A>
struct FunctionOf<R (T::*)(A...) const> {
    using Owner = T;
    using Result = std::remove_cvref_t<R>;
};

template <ParameterRule R, auto Getter, auto Setter, class Given = void>
struct BoundAccessors {
    using Reader = BindingOwner<Given, typename FunctionOf<decltype(Getter)>::Owner>;
    using Writer = BindingOwner<Given, typename FunctionOf<decltype(Setter)>::Owner>;
    using Type = typename FunctionOf<decltype(Getter)>::Result;
    static bool Put(Module& module, const Type& read) {
        auto& writer = static_cast<Writer&>(module);
        if constexpr (std::is_same_v<typename FunctionOf<decltype(Setter)>::Result, bool>) {
            return (writer.*Setter)(read);
        } else {
            (writer.*Setter)(read);
            return true;
        }
    }
    static bool Get(const ParameterSpec& row, const Module& module, ParameterValue& value) {
        return Write<R>(row, (static_cast<const Reader&>(module).*Getter)(), value);
    }
    static bool Set(const ParameterSpec& row, Module& module, const ParameterValue& value) {
        Type read = (static_cast<const Reader&>(module).*Getter)();
        return Read<R>(row, value, read) && Put(module, read);
    }
    static void Copy(const ParameterSpec&, Module& to, const Module& from) {
        Put(to, (static_cast<const Reader&>(from).*Getter)());
    }
};

template <ParameterRule R, auto Reader, auto Member, class Given = void>
struct BoundReadMember : BoundMember<R, Member, Given> {
    static bool Set(const ParameterSpec&, Module& module, const ParameterValue& value) {
        auto& member = static_cast<typename BoundReadMember::Owner&>(module).*Member;
        // A text is read whole by the rule first, so that "12abc" is refused, not read as 12.
        if constexpr (R == ParameterRule::kInteger) {
            if (value.GetType() == ParameterType::kString) {
                int32_t number = 0;
                if (!ReadAnyInteger(value, number)) return false;
                member = Reader(ParameterValue::Integer(number));
                return true;
            }
        }
        member = Reader(value);
        return true;
    }
};

template <class P>
struct ValueSetterOf;
template <class T>
struct ValueSetterOf<bool (T::*)(const ParameterValue&)> {
    using Owner = T;
};

template <auto Getter, auto Setter>
struct BoundValue {
    using Owner = typename ValueSetterOf<decltype(Setter)>::Owner;
    static constexpr bool kReadable = !std::is_same_v<decltype(Getter), std::nullptr_t>;
    static bool Get(const ParameterSpec&, const Module& module, ParameterValue& value) {
        if constexpr (kReadable) {
            return (static_cast<const Owner&>(module).*Getter)(value);
        } else {
            return false;
        }
    }
    static bool Set(const ParameterSpec&, Module& module, const ParameterValue& value) {
        return (static_cast<Owner&>(module).*Setter)(value);
    }
    static void Copy(const ParameterSpec& row, Module& to, const Module& from) {
        ParameterValue value;
        if (Get(row, from, value)) Set(row, to, value);
    }
};

}  // namespace parameter_rules

/// The binding whose get, set and copy are Rule's static Get, Set and Copy.
template <class Rule>
inline constexpr ParameterBinding BindingOf{&Rule::Get, &Rule::Set, &Rule::Copy};

/// A row's binding to a data member: BindMember<ParameterRule::kSwitch, &Tracer::m_enabled>.
/// Set writes the member as rule R reads the value; get reports it; copy assigns it. Owner
/// names the module class when the member belongs to a base that is no module (a
/// scattering or evaluator part): BindMember<kReal, &WardMaterial::m_rotation, WardMaterial>.
template <ParameterRule R, auto Member, class Owner = void>
inline constexpr ParameterBinding BindMember =
    BindingOf<parameter_rules::BoundMember<R, Member, Owner>>;

/// A row's binding to a data member whose values a function of its own reads:
/// BindReadMember<ParameterRule::kInteger, &ReadBlades, &T::m_blades>. Set stores
/// Reader(value) and refuses only a String that the rule does not read whole; get and copy are
/// those of BindMember<R, Member, Owner>.
template <ParameterRule R, auto Reader, auto Member, class Owner = void>
inline constexpr ParameterBinding BindReadMember =
    BindingOf<parameter_rules::BoundReadMember<R, Reader, Member, Owner>>;

/// A row's binding to bits of a mask member: BindMaskBits<&Tracer::m_mask, 8 | 16>. Set
/// reads any type as a switch (as kSwitch) and sets or clears all the bits; get reports
/// whether any of them is set; copy takes the bits from the source. Owner as for BindMember.
template <auto Mask, auto Bits, class Owner = void>
inline constexpr ParameterBinding BindMaskBits =
    BindingOf<parameter_rules::BoundMaskBits<Mask, Bits, Owner>>;

/// A row's binding to a typed accessor pair, for values with side effects:
/// BindAccessors<ParameterRule::kReal, &Camera::GetFocus, &Camera::SetFocus>, with
/// M (T::*)() const and void or bool (T::*)(M) (false refuses the value). Set starts from the
/// getter's value, reads into it by rule R and hands it to the setter. Owner as for
/// BindMember.
template <ParameterRule R, auto Getter, auto Setter, class Owner = void>
inline constexpr ParameterBinding BindAccessors =
    BindingOf<parameter_rules::BoundAccessors<R, Getter, Setter, Owner>>;

/// A row's binding to the module's own value reader and writer, for parameters no rule
/// describes: BindValue<&T::GetX, &T::SetX> with bool (T::*)(ParameterValue&) const and
/// bool (T::*)(const ParameterValue&); a null getter makes the row write-only.
template <auto Getter, auto Setter>
inline constexpr ParameterBinding BindValue =
    BindingOf<parameter_rules::BoundValue<Getter, Setter>>;

/// row bound by binding: a row several modules state, bound to one module's value.
constexpr ParameterSpec Bound(ParameterSpec row, ParameterBinding binding) {
    row.binding = binding;
    return row;
}

/// A module kind whose name, help, type, option and group operations read one table.
/// Kind is the module's kind base (Camera, Texture, ...); the module supplies the table.
/// Get and set of a bound row go through its binding; every other name goes to the module's
/// GetUnboundParameter and SetUnboundParameter. A module that overrides GetParameter or
/// SetParameter itself bypasses its bindings: bind rows only where it does not.
/// A table naming private members is defined inside the module's GetParameterTable, where
/// the class's members are in reach.
template <class Kind>
class TabledModule : public Kind {
  public:
    using Kind::Kind;

    Array<String> GetParameterNames(ModuleGroup*) override {
        return GetParameterTable().GetNames();
    }
    String GetParameterDescription(const String& name, ModuleGroup*) override {
        return GetParameterTable().GetDescription(name);
    }
    uint32_t GetParameterType(const String& name, ModuleGroup* context) override {
        const uint32_t type = GetParameterTable().GetType(name);
        return type != ParameterType::kEmpty ? type : Kind::GetParameterType(name, context);
    }
    Array<ParameterValue> GetParameterOptions(const String& name, ModuleGroup*) override {
        return GetParameterTable().GetOptions(name);
    }
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override {
        const ParameterSpec* row = GetParameterTable().FindBound(name);
        if (row == nullptr) return GetUnboundParameter(name, value, context);
        return row->binding.get(*row, *this, value);
    }
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override {
        if (!GetParameterTable().Admits(name, value)) return false;
        const ParameterSpec* row = GetParameterTable().FindBound(name);
        if (row == nullptr) return SetUnboundParameter(name, value, context);
        return row->binding.set(*row, *this, value);
    }
    uint32_t GetParameterGroupCount() const override { return GetParameterTable().GetGroupCount(); }
    String GetParameterGroupName(uint32_t group) const override {
        return GetParameterTable().GetGroupName(group);
    }
    uint32_t GetParameterGroupSize(uint32_t group) const override {
        return GetParameterTable().GetGroupSize(group);
    }
    uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const override {
        return GetParameterTable().GetGroupItemFlag(group, item);
    }
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override {
        return GetParameterTable().GetGroupItem(group, item);
    }

  protected:
    /// The module's table; a static of its source file.
    virtual const ParameterTable& GetParameterTable() const = 0;
    /// The names without a bound row (names outside the table, rows the module handles).
    virtual bool GetUnboundParameter(const String& name, ParameterValue& value,
                                     ModuleGroup* context) {
        return Kind::GetParameter(name, value, context);
    }
    virtual bool SetUnboundParameter(const String& name, const ParameterValue& value,
                                     ModuleGroup* context) {
        return Kind::SetParameter(name, value, context);
    }
};

}  // namespace vsdk

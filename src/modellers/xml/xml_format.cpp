// xml_format.cpp: the body reader and writer of scene files: Object and Parameter elements.
// The reader goes by position: attribute names and punctuation are passed over by length.
#include "modellers/xml/xml_format.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/c_locale_number.h"
#include "foundation/point2d.h"
#include "foundation/point3d.h"
#include "kernel/kernel.h"
#include "modellers/xml/parameter_codec.h"
#include "modellers/xml/xml_modeller.h"
#include "module/linker.h"

namespace vsdk {

namespace {

constexpr int kTransformNumbers = 12;
constexpr const char* kBlanks = " \t\n\r\v\f";

// The item count of a list: empty for none, else a whole non-negative integer; nothing for
// any other text, whose items are then passed over up to the list's end.
std::optional<int64_t> ReadCount(const String& text) {
    if (text.IsEmpty()) return 0;
    const std::optional<int32_t> count = ParseWholeInteger(text.CStr());
    if (count) return *count < 0 ? std::nullopt : std::optional<int64_t>(*count);
    // Digits alone beyond the int range are still a count, one no file can hold: the items
    // are read up to the file's end.
    const std::string_view digits(text.CStr(), text.Length());
    if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::numeric_limits<int64_t>::max();
    return std::nullopt;
}

// One list kind: its word, item letter and attribute, and how an item is read and written.
template <class T>
struct ListItems;

// The reading and writing of a list kind whose items are N reals: the kind's ListItems turns
// an item into its reals (ToReals) and back (FromReals).
template <class T, int N>
struct RealItems {
    static bool Read(std::string_view text, T& item) {
        float numbers[N];
        if (!ParseWholeReals(text, numbers)) return false;
        ListItems<T>::FromReals(numbers, item);
        return true;
    }
    static void Write(std::ostream& stream, const T& item) {
        float numbers[N];
        ListItems<T>::ToReals(item, numbers);
        for (int i = 0; i < N; ++i) {
            if (i > 0) stream << ' ';
            WriteReal(stream, numbers[i]);
        }
    }
};

template <>
struct ListItems<Point3D> : RealItems<Point3D, 3> {
    static constexpr const char* kLetter = "P";
    static constexpr const char* kAttribute = "xyz";
    static void FromReals(const float* numbers, Point3D& item) {
        item = Point3D(numbers[0], numbers[1], numbers[2]);
    }
    static void ToReals(const Point3D& item, float* numbers) {
        numbers[0] = item.x;
        numbers[1] = item.y;
        numbers[2] = item.z;
    }
};

template <>
struct ListItems<Point2D> : RealItems<Point2D, 2> {
    static constexpr const char* kLetter = "P";
    static constexpr const char* kAttribute = "xy";
    static void FromReals(const float* numbers, Point2D& item) {
        item.x = numbers[0];
        item.y = numbers[1];
    }
    static void ToReals(const Point2D& item, float* numbers) {
        numbers[0] = item.x;
        numbers[1] = item.y;
    }
};

// A triangle: three consecutive entries of the flat index list.
struct Triangle {
    uint32_t index[3];
};

template <>
struct ListItems<Triangle> {
    static constexpr const char* kLetter = "F";
    static constexpr const char* kAttribute = "ijk";
    static bool Read(std::string_view text, Triangle& item) {
        for (uint32_t& index : item.index) {
            const size_t start = text.find_first_not_of(kBlanks);
            const size_t end = text.find_first_of(kBlanks, start);
            const std::optional<int32_t> read = ParseWholeInteger(
                start == std::string_view::npos ? std::string_view()
                                                : text.substr(start, end - start));
            if (!read || *read < 0) return false;
            index = static_cast<uint32_t>(*read);
            text = end == std::string_view::npos ? std::string_view() : text.substr(end);
        }
        return text.find_first_not_of(kBlanks) == std::string_view::npos;
    }
    static void Write(std::ostream& stream, const Triangle& item) {
        stream << item.index[0] << ' ' << item.index[1] << ' ' << item.index[2];
    }
};

template <>
struct ListItems<Transform> : RealItems<Transform, kTransformNumbers> {
    static constexpr const char* kLetter = "T";
    static constexpr const char* kAttribute = "r";
    // The numbers go in the transform form's order; the type word stays as it was.
    static void FromReals(const float* rows, Transform& item) {
        const int32_t type = item.type;
        item = Transform::FromRows(rows);
        item.type = type;
    }
    static void ToReals(const Transform& item, float* rows) { item.ToRows(rows); }
};

template <class T>
void WriteItems(std::ostream& stream, const T* items, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        stream << '<' << ListItems<T>::kLetter << ' ' << ListItems<T>::kAttribute << "=\"";
        ListItems<T>::Write(stream, items[i]);
        stream << "\"/>\n";
    }
}

void WriteListStart(std::ostream& stream, const String& name, uint32_t kind, int64_t count) {
    stream << "<Parameter Name=";
    WriteText(stream, name);
    stream << " Type=\"" << GetParameterTypeName(kind) << "\" Value=\"" << count << "\">\n";
}

}  // namespace

// A list parameter whose items are written as they are stored.
template <class T>
void WriteArray(std::ostream& stream, const String& name, uint32_t kind, const Array<T>& items) {
    WriteListStart(stream, name, kind, items.Size());
    WriteItems(stream, items.Data(), items.Size());
}

char ChooseQuote(const String& text) {
    const bool doubleQuote = text.FindChar('"', 0, String::kAll) != String::kNotFound;
    if (!doubleQuote) return '"';
    return text.FindChar('\'', 0, String::kAll) == String::kNotFound ? '\'' : 0;
}

bool WriteText(std::ostream& stream, const String& text) {
    const char quote = ChooseQuote(text);
    if (quote != 0) {
        stream << quote;
        stream.write(text.CStr(), text.Length());
        stream << quote;
        return true;
    }
    std::string replaced = text.CStr();
    for (char& c : replaced) {
        if (c == '"') c = '\'';
    }
    stream << '"' << replaced << '"';
    return false;
}

void XMLModeller::WarnSerialize(const String& name, const Module& module) const {
    Log() << "Warning: Could not serialize parameter " << name << " of object " << module.GetLabel()
          << "\n";
}

void ReadAttribute(XMLReader& reader, const char* name, String& value) {
    reader.Skip(name);
    reader.Skip("=");
    reader.ReadValue(value);
}

void XMLModeller::WriteStart(std::ostream& stream, const char* element, const String* identifier,
                             const Module& module) {
    // Attributes must always be written: one holding both quote kinds loses its double
    // quotes, reported once for the element.
    bool reported = false;
    auto attribute = [&](const char* name, const String& value) {
        stream << ' ' << name << '=';
        if (!WriteText(stream, value) && !reported) {
            WarnSerialize(String(name), module);
            reported = true;
        }
    };
    stream << '<' << element;
    if (identifier) attribute("Identifier", *identifier);
    attribute("Label", module.GetName());
    attribute("Name", module.GetLabelRefConst());
    attribute("Type", GetLinker().GetTypeName(module.GetType()));
    stream << ">\n";
}

bool XMLModeller::WriteObject(std::ostream& stream, Module& module, ModuleGroup* context) {
    const Array<Handle<Module>> children = module.GetChildren();
    for (int32_t i = 0; i < children.Size(); ++i) {
        const Handle<Module>& child = children[static_cast<uint32_t>(i)];
        if (child.IsEmpty()) continue;
        const String identifier = module.GetChildName(static_cast<uint32_t>(i));
        WriteStart(stream, "Object", &identifier, *child);
        if (!WriteObject(stream, *child, context)) return false;
        stream << "</Object>\n";
    }
    const Array<String> names = module.GetParameterNames(context);
    for (const String& name : names)
        WriteParameter(stream, module, name, context);
    return true;
}

void XMLModeller::WriteParameter(std::ostream& stream, Module& module, const String& name,
                                 ModuleGroup* context) {
    ParameterValue value;
    if (!module.GetParameter(name, value, context)) return;
    if (ChooseQuote(name) == 0) {
        WarnSerialize(name, module);
        return;
    }
    if (value.GetType() == ParameterType::kList) {
        const void* list = value.GetList();
        if (list == nullptr) return;
        const uint32_t kind = module.GetParameterType(name, nullptr);
        switch (kind) {
            case ParameterType::kPoint3DList:
                WriteArray(stream, name, kind, *static_cast<const Array<Point3D>*>(list));
                break;
            case ParameterType::kPoint2DList:
                WriteArray(stream, name, kind, *static_cast<const Array<Point2D>*>(list));
                break;
            case ParameterType::kTriangleIndexList: {
                const auto& indices = *static_cast<const Array<uint32_t>*>(list);
                const int64_t count = indices.Size() / 3;
                WriteListStart(stream, name, kind, count);
                for (int64_t i = 0; i < count; ++i) {
                    const Triangle triangle{{indices[static_cast<uint32_t>(3 * i)],
                                             indices[static_cast<uint32_t>(3 * i + 1)],
                                             indices[static_cast<uint32_t>(3 * i + 2)]}};
                    WriteItems(stream, &triangle, 1);
                }
                break;
            }
            case ParameterType::kTransformList:
                WriteArray(stream, name, kind, *static_cast<const Array<Transform>*>(list));
                break;
            default:
                return;
        }
        stream << "</Parameter>\n";
        return;
    }
    String typeWord, text;
    if (!FormatParameterValue(value, typeWord, text) || ChooseQuote(text) == 0) {
        WarnSerialize(name, module);
        return;
    }
    stream << "<Parameter Name=";
    WriteText(stream, name);
    stream << " Type=\"" << typeWord.CStr() << "\" Value=";
    WriteText(stream, text);
    stream << "/>\n";
}

bool XMLModeller::ReadObjectStart(XMLReader& reader, String& label, String& name,
                                  String& typeWord) const {
    ReadAttribute(reader, "Label", label);
    ReadAttribute(reader, "Name", name);
    ReadAttribute(reader, "Type", typeWord);
    reader.Skip(">");
    if (reader.End()) {
        ReportEarlyEnd();
        return false;
    }
    return true;
}

bool XMLModeller::ReadTagWord(XMLReader& reader, String& word) const {
    if (reader.End()) {
        ReportEarlyEnd();
        return false;
    }
    reader.Skip("<");
    reader.ReadValue(word);
    return true;
}

bool XMLModeller::ReadObject(XMLReader& reader, Module& module, ModuleGroup* context,
                             uint32_t depth) {
    String word;
    for (;;) {
        if (!ReadTagWord(reader, word)) return false;
        if (word.IsEmpty() && reader.End()) {
            ReportEarlyEnd();
            return false;
        }
        if (word.StartsWith("!")) {
            reader.SkipLine();
        } else if (word.StartsWith("/")) {
            // An end tag of any name ends the body.
            if (word.Equals("/")) reader.ReadValue(word);
            if (!word.EndsWith(">")) reader.Skip(">");
            UpdateProgress(reader);
            return true;
        } else if (word.Equals("Parameter")) {
            if (!ReadParameter(reader, module, context)) return false;
        } else if (word.Equals("Object")) {
            if (!ReadChild(reader, module, context, depth)) return false;
        }
        UpdateProgress(reader);
    }
}

namespace {

// Reads count items of a list parameter, appending each as it comes; false when the input
// ends first. An item whose text is not its numbers sets malformed and the rest are still
// read, so that the file goes on after the list.
// A count that did not read: the items are read, and refused, up to the closing tag, whose
// '<' is then taken.
constexpr int64_t kUnknownCount = -1;

template <class T, class Progress>
bool ReadItems(XMLReader& reader, int64_t count, Array<T>& items, bool& malformed,
               Progress progress) {
    std::string text;
    for (int64_t i = 0; count == kUnknownCount || i < count; ++i) {
        T item{};
        reader.Skip("<");
        // Without a count the items end where the list's closing tag starts.
        if (count == kUnknownCount && reader.Stream().peek() == '/') return !reader.End();
        reader.Skip(ListItems<T>::kLetter);
        reader.Skip(ListItems<T>::kAttribute);
        reader.Skip("=");
        reader.Skip("\"");
        std::getline(reader.Stream(), text, '"');
        reader.Skip("/");
        reader.Skip(">");
        if (reader.End()) return false;
        if (!malformed && ListItems<T>::Read(text, item)) {
            items.Append(item);
        } else {
            malformed = true;
        }
        progress();
    }
    return true;
}

}  // namespace

bool XMLModeller::ReadParameter(XMLReader& reader, Module& module, ModuleGroup* context) {
    String name, typeWord, text;
    ReadAttribute(reader, "Name", name);
    ReadAttribute(reader, "Type", typeWord);
    ReadAttribute(reader, "Value", text);
    reader.Skip("");
    const int next = reader.Stream().get();
    if (reader.End()) {
        ReportEarlyEnd();
        return false;
    }
    auto warnSet = [&] {
        Log() << "Warning: Can not set parameter " << name << " of object " << module.GetLabel()
              << "\n";
    };
    if (next == '/') {
        reader.Skip(">");
        ParameterValue value;
        if (!ParseParameterValue(typeWord, text, value) ||
            !module.SetParameter(name, value, context)) {
            warnSet();
        }
        return true;
    }

    const uint32_t kind = GetParameterTypeCode(typeWord.CStr());
    const std::optional<int64_t> readCount = ReadCount(text);
    const int64_t count = readCount ? *readCount : kUnknownCount;
    auto progress = [&] { UpdateProgress(reader); };
    bool complete = false;
    bool accepted = false;
    bool malformed = !readCount;
    auto hand = [&](auto& items) {
        accepted = !malformed && module.SetParameter(name, ParameterValue::List(&items), context);
    };
    // A list handed to the module as it was read.
    auto readAndHand = [&](auto items) {
        complete = ReadItems(reader, count, items, malformed, progress);
        if (complete) hand(items);
    };
    switch (kind) {
        case ParameterType::kPoint3DList:
            readAndHand(Array<Point3D>());
            break;
        case ParameterType::kPoint2DList:
            readAndHand(Array<Point2D>());
            break;
        case ParameterType::kTriangleIndexList: {
            Array<Triangle> triangles;
            complete = ReadItems(reader, count, triangles, malformed, progress);
            if (complete) {
                Array<uint32_t> indices;
                for (const Triangle& triangle : triangles)
                    indices.InsertRange(static_cast<uint32_t>(indices.Size()), 3, triangle.index);
                hand(indices);
            }
            break;
        }
        case ParameterType::kTransformList:
            readAndHand(Array<Transform>());
            break;
        default:
            Log() << "Warning: Unknown type \"" << typeWord << "\" of parameter \"" << name
                  << "\"\n";
            return false;
    }
    if (!complete) {
        ReportEarlyEnd();
        return false;
    }
    if (!accepted) warnSet();
    if (count != kUnknownCount) reader.Skip("<");
    reader.Skip("/");
    reader.Skip("Parameter");
    reader.Skip(">");
    return true;
}

bool XMLModeller::ReadChild(XMLReader& reader, Module& module, ModuleGroup* context,
                            uint32_t depth) {
    String identifier, label, name, typeWord;
    ReadAttribute(reader, "Identifier", identifier);
    if (!ReadObjectStart(reader, label, name, typeWord)) return false;
    if (depth >= kMaxObjectDepth) {
        Log() << "Error: Objects nested deeper than 256 levels.\n";
        return false;
    }

    Linker& linker = GetLinker();
    const uint32_t type = linker.GetTypeCode(typeWord);
    Module* created = nullptr;
    if (type != 0) {
        // Negative indices other than -1 name the Linker's built-in kinds (scenes, models...).
        const int32_t index = linker.Lookup(label, type);
        if (index != -1) created = linker.CreateObject(index);
    }
    // A module made for the kernel the import works for belongs to it from the start, so that
    // its parameters' warnings reach that kernel's log.
    if (created != nullptr && GetKernel() != nullptr) GetKernel()->Adopt(*created);
    const bool throwaway = created == nullptr;
    if (throwaway) {
        Log() << "Warning: Unknown object \"" << label << "\" of type \"" << typeWord << "\"\n";
        created = new Module();
    }
    const Handle<Module> child(created);
    created->SetLabel(name);
    // Attached before its body is read; a child the parent refuses is read and dropped.
    if (!throwaway) module.SetChildByName(identifier, child, ModuleType::kAny);
    if (!ReadObject(reader, *created, context, depth + 1)) return false;
    if (!throwaway) created->Simplify();
    return true;
}

}  // namespace vsdk

// test_module_clones.cpp: a module and its clone, each parameter of the module's table set in
// turn, render the same image bit for bit and read back the same values. A render's workers
// are clones of its tracer, so a value a copy forgets would start them from its default. The
// modules come from the registration tables and the parameters from each module's own
// table: a new module or parameter is covered without a line here.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cameras/camera.h"
#include "direct_light_estimators/direct_light_estimator.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "kernel/builtin_modules.h"
#include "kernel/kernel.h"
#include "materials/material.h"
#include "module/linker.h"
#include "ray_tracers/ray_tracer.h"
#include "sampling/random_generator.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "sdk/sdk_state.h"
#include "sdk_fixtures.h"
#include "support/parameter_cases.h"
#include "vsdk.h"

namespace vsdk {
namespace {

using sdk_fixtures::AddOmniLight;
using sdk_fixtures::EngineWithScene;
using sdk_fixtures::StdoutCapture;

// The kinds whose copies take part in a render: the tracers (a render's workers are copies),
// the estimators they hand on, the cameras (an animation renders through copies of its node
// cameras) and the materials (a copied model or clay tracer copies its material). A material
// is tried on the glossy ball. An environment's copy starts unbuilt from its defaults by
// design, and no render copies one.
bool IsRenderKind(uint32_t type) {
    switch (type) {
        case ModuleType::kRayTracer:
        case ModuleType::kIrradianceEstimator:
        case ModuleType::kDirectLightEstimator:
        case ModuleType::kCamera:
        case ModuleType::kMaterial:
            return true;
        default:
            return false;
    }
}

std::vector<std::string> RenderModuleNames() {
    std::vector<std::string> names;
    for (ModuleTemplate (*entry)(uint32_t) :
         {GetBuiltinModuleTemplate, GetExtensionModuleTemplate}) {
        for (uint32_t i = 0;; ++i) {
            const ModuleTemplate record = entry(i);
            if (record.getModuleName == nullptr) break;
            if (IsRenderKind(record.type)) names.push_back(record.getModuleName());
        }
    }
    return names;
}

// A value as a text that tells types and exact numbers apart, transforms included.
std::string Describe(const ParameterValue& value) {
    if (value.GetType() != ParameterType::kTransform) return test_support::Describe(value);
    const Transform& frame = value.GetTransform();
    std::string text = "Transform " + std::to_string(frame.type);
    char number[32];
    for (float m : frame.m) {
        std::snprintf(number, sizeof number, " %a", m);
        text += number;
    }
    for (float t : {frame.translation.x, frame.translation.y, frame.translation.z}) {
        std::snprintf(number, sizeof number, " %a", t);
        text += number;
    }
    return text;
}

// Every listed parameter's reading, by name.
std::map<std::string, std::string> Readings(Module& module) {
    std::map<std::string, std::string> readings;
    for (const String& name : module.GetParameterNames(nullptr)) {
        ParameterValue value;
        readings[name.CStr()] =
            module.GetParameter(name, value, nullptr) ? Describe(value) : "(unreadable)";
    }
    return readings;
}

// The parameters whose readings differ, each with both readings; empty when all agree.
std::string ReadingDifferences(const std::map<std::string, std::string>& module,
                               const std::map<std::string, std::string>& copy) {
    std::string differences;
    for (const auto& [name, reading] : module) {
        const auto found = copy.find(name);
        const std::string other = found == copy.end() ? "(no such parameter)" : found->second;
        if (other != reading) differences += "\n  " + name + ": " + reading + " against " + other;
    }
    if (copy.size() != module.size()) differences += "\n  the copy lists other parameters";
    return differences;
}

struct Image {
    int width = 0;
    int height = 0;
    float scale = 0;
    std::vector<float> pixels;

    bool IsEmpty() const { return pixels.empty(); }
    bool operator==(const Image& other) const {
        return width == other.width && height == other.height &&
               std::memcmp(&scale, &other.scale, sizeof scale) == 0 &&
               pixels.size() == other.pixels.size() &&
               (pixels.empty() || std::memcmp(pixels.data(), other.pixels.data(),
                                              pixels.size() * sizeof(float)) == 0);
    }
};

// Where two images part: the first pixel value whose bits differ, or their sizes.
std::string FirstDifference(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) {
        return std::to_string(a.width) + "x" + std::to_string(a.height) + " against " +
               std::to_string(b.width) + "x" + std::to_string(b.height);
    }
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        if (std::memcmp(&a.pixels[i], &b.pixels[i], sizeof(float)) != 0) {
            const size_t pixel = i / 3;
            return "pixel (" + std::to_string(pixel % a.width) + ", " +
                   std::to_string(pixel / a.width) + ") channel " + std::to_string(i % 3) + ": " +
                   std::to_string(a.pixels[i]) + " against " + std::to_string(b.pixels[i]);
        }
    }
    return "the scale: " + std::to_string(a.scale) + " against " + std::to_string(b.scale);
}

// The values a parameter is set to in turn until one changes what the module reads; the
// first that also changes the image is the one rendered.
std::vector<ParameterValue> Candidates(Module& module, const String& name) {
    ParameterValue current;
    const bool readable = module.GetParameter(name, current, nullptr);
    std::vector<ParameterValue> values;
    const Array<ParameterValue> options = module.GetParameterOptions(name, nullptr);
    for (const ParameterValue& option : options)
        values.push_back(option);
    switch (module.GetParameterType(name, nullptr)) {
        case ParameterType::kBoolean:
            values.push_back(ParameterValue::Boolean(!(readable && current.GetBoolean())));
            break;
        case ParameterType::kInteger: {
            const int32_t n =
                readable && current.GetType() == ParameterType::kInteger ? current.GetInteger() : 0;
            for (int32_t v : {n + 1, n * 2, n + 3, n - 1, 1, 2, 7})
                values.push_back(ParameterValue::Integer(v));
            break;
        }
        case ParameterType::kReal: {
            const float x =
                readable && current.GetType() == ParameterType::kReal ? current.GetReal() : 0.0f;
            for (float v : {x * 0.5f, x * 2.0f, x + 0.5f, x + 0.1f, 0.5f, 0.25f, 2.0f})
                values.push_back(ParameterValue::Real(v));
            break;
        }
        case ParameterType::kRGB:
            values.push_back(ParameterValue(RGB(0.5f, 0.25f, 0.75f)));
            values.push_back(ParameterValue(RGB(2, 2, 2)));
            break;
        case ParameterType::kTransform: {
            Transform frame = readable ? current.GetTransform() : Transform();
            frame.translation.x += 0.25f;
            frame.translation.y -= 0.125f;
            frame.type = Transform::kGeneral;
            values.push_back(ParameterValue::FromTransform(frame));
            break;
        }
        case ParameterType::kFile:
            values.push_back(ParameterValue::File("clone-check.png"));
            break;
        case ParameterType::kString:
            if (options.Size() == 0) values.push_back(ParameterValue("clone-check.png"));
            break;
        default:
            break;
    }
    // A text of numbers ("16x12") with each number one up goes before the fixed choices.
    if (readable && current.GetType() == ParameterType::kString) {
        std::string text;
        bool bumped = false;
        for (const char* c = current.GetString().CStr(); c != nullptr && *c != '\0';) {
            if (!std::isdigit(static_cast<unsigned char>(*c))) {
                text += *c++;
                continue;
            }
            char* end = nullptr;
            text += std::to_string(std::strtol(c, &end, 10) + 1);
            c = end;
            bumped = true;
        }
        if (bumped) values.insert(values.begin(), ParameterValue(text.c_str()));
    }
    return values;
}

// A name or a file name the render would look up or write: compared by value alone.
bool ShowsInTheImage(Module& module, const String& name) {
    const uint32_t type = module.GetParameterType(name, nullptr);
    if (type == ParameterType::kFile) return false;
    return type != ParameterType::kString || module.GetParameterOptions(name, nullptr).Size() > 0;
}

class ModuleClone : public EngineWithScene, public testing::WithParamInterface<std::string> {
  protected:
    static constexpr uint32_t kSeed = 11;

    // A floor, a glossy ball and a glass ball under an omni light and a sky, seen from above
    // on a 16x12 image.
    void SetUp() override {
        EngineWithScene::SetUp();
        ASSERT_EQ(VSDK_AddPinholeCamera("Camera"), 0);
        ASSERT_EQ(VSDK_SetActiveNthCamera(0, "16x12"), 1);
        const float cameraFrame[12] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 4};
        ASSERT_EQ(VSDK_SetCameraFrame(0, cameraFrame), 1);
        struct Ball {
            const char* name;
            const char* surface;
            float frame[12];
            std::vector<std::pair<const char*, RGB>> channels;
        } models[] = {
            {"Floor",
             "Plane",
             {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0},
             {{"Diffuse", RGB(0.5f, 0.5f, 0.5f)}, {"Ambient", RGB(0.1f, 0.1f, 0.1f)}}},
            {"Ball",
             "Sphere",
             {1, 0, 0, 0.8f, 0, 1, 0, 0, 0, 0, 1, 1},
             {{"Diffuse", RGB(0.6f, 0.2f, 0.1f)},
              {"Specular", RGB(0.4f, 0.4f, 0.4f)},
              {"Reflection", RGB(0.3f, 0.3f, 0.3f)},
              {"Translucent", RGB(0.1f, 0.2f, 0.1f)}}},
            {"Glass",
             "Sphere",
             {0.6f, 0, 0, -0.9f, 0, 0.6f, 0, 0.3f, 0, 0, 0.6f, 0.8f},
             {{"Refraction", RGB(0.8f, 0.8f, 0.9f)},
              {"Transmitted", RGB(0.2f, 0.2f, 0.2f)},
              {"Reflection", RGB(0.1f, 0.1f, 0.1f)}}},
        };
        for (uint32_t i = 0; i < std::size(models); ++i) {
            const Ball& model = models[i];
            ASSERT_EQ(VSDK_AddModel(model.name), static_cast<int>(i));
            ASSERT_EQ(VSDK_SetModelFrame(i, model.frame), 1);
            const std::string path = std::string("./Scenes/S/Models/") + model.name + "/";
            ASSERT_EQ(VSDK_ParseMessage((path + "Null Surface/Set " + model.surface).c_str()), 1);
            ASSERT_EQ(VSDK_ParseMessage((path + "Null Material/Set Whitted Material").c_str()), 1);
            for (const auto& [channel, colour] : model.channels) {
                const std::string texture = path + "Whitted Material/" + channel + "/";
                ASSERT_EQ(VSDK_ParseMessage((texture + "Set Constant Texture").c_str()), 1);
                const float rgb[3] = {colour.r, colour.g, colour.b};
                ASSERT_EQ(VSDK_SetRGBParameter((texture + "Constant Texture/Color").c_str(), rgb),
                          1)
                    << texture;
            }
        }
        ASSERT_EQ(VSDK_SetRealParameter(
                      "./Scenes/S/Models/Glass/Whitted Material/Index of Refraction", 1.5f),
                  1);
        const std::string settings = "./Scenes/S/Default Global Settings/";
        ASSERT_EQ(VSDK_SetStringParameter((settings + "Background Type").c_str(), "Sky Color"), 1);
        const float sky[3] = {0.3f, 0.4f, 0.6f};
        ASSERT_EQ(VSDK_SetRGBParameter((settings + "Background Color").c_str(), sky), 1);
        const float ambient[3] = {0.1f, 0.1f, 0.1f};
        ASSERT_EQ(VSDK_SetRGBParameter((settings + "Ambient Light").c_str(), ambient), 1);
        const float light[3] = {6, 6, 6};
        ASSERT_NO_FATAL_FAILURE(AddOmniLight(3, light));
        // A small glowing ball beside the view.
        ASSERT_EQ(VSDK_AddModel("Lamp"), static_cast<int>(std::size(models)));
        const float lampFrame[12] = {0.3f, 0, 0, 0.2f, 0, 0.3f, 0, -1.4f, 0, 0, 0.3f, 1.5f};
        ASSERT_EQ(VSDK_SetModelFrame(std::size(models), lampFrame), 1);
        ASSERT_EQ(VSDK_ParseMessage("./Scenes/S/Models/Lamp/Null Surface/Set Sphere"), 1);
        ASSERT_EQ(VSDK_ParseMessage("./Scenes/S/Models/Lamp/Null Emittance/Set Diffuse Light"), 1);
        ASSERT_EQ(
            VSDK_ParseMessage("./Scenes/S/Models/Lamp/Diffuse Light/Radiance/Set Constant Texture"),
            1);
        ASSERT_EQ(VSDK_SetStringParameter("./Ray Tracers/Standard Ray Tracer/Image Filename", ""),
                  1);

        // What every module of the test starts from, where it has the parameter: no file
        // written, few passes, a fixed seed, a base to render through, the scene's view.
        ASSERT_TRUE(TheScene().activeCamera->GetParameter("Frame", m_cameraFrame, nullptr));
        m_start = {{"Image Filename", ParameterValue("")},
                   {"Max Iterations", ParameterValue::Integer(2)},
                   {"Random Seed", ParameterValue::Integer(kSeed)},
                   {"Seed Paths", ParameterValue::Integer(64)},
                   {"Base Ray Tracer", ParameterValue("Standard Ray Tracer")},
                   {"Resolution", ParameterValue("16x12")},
                   {"Frame", m_cameraFrame}};
        // A list whose entries a module lists only once they are set: the threaded tracer's
        // per-thread list, one worker of the scene's tracer.
        m_entries = {{"Thread #0", ParameterValue("Standard Ray Tracer")}};
    }

    // A new module of the kind under test, set to the test's start.
    Handle<Module> Fresh() {
        Linker& linker = ProcessKernel()->GetLinker();
        const int32_t index = linker.Lookup(GetParam().c_str(), ModuleType::kAny);
        Handle<Module> module(index >= 0 ? linker.CreateObject(index) : nullptr);
        if (module.IsEmpty()) return module;
        for (const auto& [name, value] : m_start) {
            if (module->HasParameter(name, nullptr)) module->SetParameter(name, value, nullptr);
        }
        for (const auto& [name, value] : m_entries) {
            if (module->GetParameterType(name, nullptr) == value.GetType()) {
                module->SetParameter(name, value, nullptr);
            }
        }
        return module;
    }

    // The image of a render with module as the active member of its kind; empty when the
    // render draws nothing.
    Image Render(const Handle<Module>& module) {
        Seat(module);
        // Final gathering for the diffuse bounces, from an empty cache: one render's cache
        // would change the next one's image.
        Kernel& kernel = *ProcessKernel();
        Linker& linker = kernel.GetLinker();
        if (module->GetType() == ModuleType::kIrradianceEstimator) return RenderAsSeated();
        const Handle<Module> gathering(
            linker.CreateObject(linker.Lookup("Diffuse Interreflection", ModuleType::kAny)));
        EXPECT_FALSE(gathering.IsEmpty());
        if (gathering.IsEmpty()) return Image();
        gathering->SetParameter("Final Gathering Rays", ParameterValue::Integer(4), nullptr);
        Array<Handle<IrradianceEstimator>>& estimators = kernel.IrradianceEstimators();
        if (estimators.Size() > 0) estimators.Remove(0, static_cast<uint32_t>(estimators.Size()));
        estimators.Append(Handle<IrradianceEstimator>::StaticCast(gathering));
        kernel.ActiveIrradianceEstimator() = estimators[0];
        return RenderAsSeated();
    }

    Image RenderAsSeated() {
        // The "Pure" draws come from the process-wide stream: every render starts it anew.
        RandomGenerator().Seed(kSeed);
        Image image;
        StdoutCapture quiet;
        if (VSDK_StartRendering(nullptr, nullptr, false) != 1) return image;
        float* pixels = nullptr;
        if (VSDK_GetImage(&image.width, &image.height, &pixels, &image.scale) != 1 ||
            pixels == nullptr) {
            return image;
        }
        image.pixels.assign(pixels, pixels + 3 * image.width * image.height);
        return image;
    }

  private:
    template <class Kind>
    void Put(Array<Handle<Kind>>& members, Handle<Kind>& active, const Handle<Module>& module) {
        const Handle<Kind> member = Handle<Kind>::StaticCast(module);
        if (m_seat < 0) {
            members.Append(member);
            m_seat = static_cast<int32_t>(members.Size()) - 1;
        } else {
            members[m_seat] = member;
        }
        active = member;
    }

    void Seat(const Handle<Module>& module) {
        Kernel& kernel = *ProcessKernel();
        switch (module->GetType()) {
            case ModuleType::kRayTracer:
                return Put(kernel.RayTracers(), kernel.ActiveRayTracer(), module);
            case ModuleType::kIrradianceEstimator:
                return Put(kernel.IrradianceEstimators(), kernel.ActiveIrradianceEstimator(),
                           module);
            case ModuleType::kDirectLightEstimator:
                return Put(kernel.DirectLightEstimators(), kernel.ActiveDirectLightEstimator(),
                           module);
            case ModuleType::kCamera:
                return Put(TheScene().cameras, TheScene().activeCamera, module);
            case ModuleType::kMaterial:
                TheScene().models[1]->material = Handle<Material>::StaticCast(module);
                return;
            default:
                ADD_FAILURE() << "no seat for kind " << module->GetType();
        }
    }

    ParameterValue m_cameraFrame;
    std::vector<std::pair<String, ParameterValue>> m_start;
    std::vector<std::pair<String, ParameterValue>> m_entries;
    int32_t m_seat = -1;
};

TEST_P(ModuleClone, RendersAndReadsAsTheModuleWithEachParameterSet) {
    const Handle<Module> start = Fresh();
    ASSERT_FALSE(start.IsEmpty());
    if (start->Clone().IsEmpty())
        GTEST_SKIP() << GetParam() << " is not copied: no render works on a copy";
    const std::map<std::string, std::string> startReadings = Readings(*start);
    const Image startImage = Render(start);
    {
        const Handle<Module> copy = Fresh()->Clone();
        ASSERT_FALSE(copy.IsEmpty()) << "no clone";
        EXPECT_EQ(ReadingDifferences(startReadings, Readings(*copy)), "");
        // Each render starts from its own state: a copy's first render and the module's
        // second are its first.
        const Image copied = Render(copy);
        EXPECT_TRUE(copied == startImage) << FirstDifference(startImage, copied);
        const Image again = Render(start);
        EXPECT_TRUE(again == startImage) << "second render: " << FirstDifference(startImage, again);
    }
    std::string unseen;
    std::string unset;
    for (const auto& [nameText, startReading] : startReadings) {
        const String name(nameText.c_str());
        SCOPED_TRACE(nameText);
        Handle<Module> probe = Fresh();
        const bool shows = ShowsInTheImage(*probe, name) && !startImage.IsEmpty();
        bool set = false;
        bool seen = false;
        for (const ParameterValue& value : Candidates(*probe, name)) {
            const Handle<Module> module = Fresh();
            if (!module->SetParameter(name, value, nullptr)) continue;
            const std::map<std::string, std::string> readings = Readings(*module);
            if (readings.at(nameText) == startReading) continue;
            // Cloned before either renders, as a render's workers are.
            const Handle<Module> copy = module->Clone();
            ASSERT_FALSE(copy.IsEmpty());
            SCOPED_TRACE("set to " + Describe(value));
            EXPECT_EQ(ReadingDifferences(readings, Readings(*copy)), "");
            set = true;
            if (!shows) break;
            const Image own = Render(module);
            if (own == startImage) continue;
            seen = true;
            const Image copied = Render(copy);
            EXPECT_TRUE(copied == own) << FirstDifference(own, copied);
            const Image again = Render(module);
            EXPECT_TRUE(again == own) << "second render: " << FirstDifference(own, again);
            EXPECT_EQ(ReadingDifferences(Readings(*module), Readings(*copy)), "")
                << "after the renders";
            break;
        }
        if (!set) {
            unset += (unset.empty() ? "" : ", ") + nameText;
        } else if (shows && !seen) {
            unseen += (unseen.empty() ? "" : ", ") + nameText;
        }
    }
    // Parameters this scene does not show are compared by value; those that take no other
    // value in this engine (network settings while networking is off) by their reading.
    if (!unseen.empty()) RecordProperty("not_shown_by_the_scene", unseen);
    if (!unset.empty()) RecordProperty("kept_their_reading", unset);
}

std::string TestName(const testing::TestParamInfo<std::string>& info) {
    std::string name;
    for (char c : info.param) {
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(RenderKinds, ModuleClone, testing::ValuesIn(RenderModuleNames()),
                         TestName);

}  // namespace
}  // namespace vsdk

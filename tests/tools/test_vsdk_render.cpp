// test_vsdk_render.cpp: the driver program's module listing, read against the registration
// tables rather than restated: a new table line needs no new line here.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kernel/builtin_modules.h"
#include "module/module_type.h"

namespace vsdk {
namespace {

// The text the driver writes to standard output for these arguments (standard error is left
// to the test's own).
std::string DriverOutput(const std::string& arguments) {
    const std::string command = std::string("'") + VSDK_RENDER_PROGRAM + "' " + arguments;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return {};
    std::string text;
    char buffer[4096];
    for (size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        text.append(buffer, read);
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The name a listing gives each kind the tables hold.
std::string KindName(uint32_t type) {
    switch (type) {
        case ModuleType::kEnvironment:
            return "Environment";
        case ModuleType::kRayTracer:
            return "Ray Tracer";
        case ModuleType::kIrradianceEstimator:
            return "Irradiance Estimator";
        case ModuleType::kDirectLightEstimator:
            return "Direct Light Estimator";
        case ModuleType::kFilter:
            return "Filter";
        case ModuleType::kImageHandler:
            return "Image Handler";
        case ModuleType::kModeller:
            return "Modeller";
        case ModuleType::kCamera:
            return "Camera";
        case ModuleType::kSurface:
            return "Surface";
        case ModuleType::kMaterial:
            return "Material";
        case ModuleType::kTexture:
            return "Texture";
        case ModuleType::kEmittance:
            return "Emittance";
        case ModuleType::kInterior:
            return "Interior";
        case ModuleType::kIntersectionModifier:
            return "Intersection Modifier";
        case ModuleType::kAcceptanceModifier:
            return "Acceptance Modifier";
        case ModuleType::kRadianceModifier:
            return "Radiance Modifier";
        default:
            return "kind " + std::to_string(type);
    }
}

// Whether line is the columns, in order, each but the last followed by one space or more.
bool HasColumns(const std::string& line, const std::vector<std::string>& columns) {
    size_t at = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (line.compare(at, columns[i].size(), columns[i]) != 0) return false;
        at += columns[i].size();
        if (i + 1 == columns.size()) break;
        if (at >= line.size() || line[at] != ' ') return false;
        while (at < line.size() && line[at] == ' ')
            ++at;
    }
    return at == line.size();
}

TEST(DriverModules, ListsEveryRegisteredModuleInTheTablesOrder) {
    std::vector<ModuleTemplate> entries;
    for (uint32_t i = 0; i < kBuiltinModuleCount; ++i)
        entries.push_back(GetBuiltinModuleTemplate(i));
    for (uint32_t i = 0; i < kExtensionModuleCount; ++i)
        entries.push_back(GetExtensionModuleTemplate(i));

    const std::string output = DriverOutput("--modules");
    const std::vector<std::string> lines = Lines(output);
    // The start-up log, an empty line, then one line per registered module and nothing after.
    ASSERT_GT(lines.size(), entries.size()) << output;
    const size_t first = lines.size() - entries.size();
    EXPECT_EQ(lines[first - 1], "") << output;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ModuleTemplate& entry = entries[i];
        const std::vector<std::string> columns = {KindName(entry.type), entry.getModuleName(),
                                                  entry.getModuleVersion()};
        EXPECT_TRUE(HasColumns(lines[first + i], columns))
            << "line " << first + i << ": \"" << lines[first + i] << "\", expected " << columns[0]
            << " | " << columns[1] << " | " << columns[2];
    }
}

}  // namespace
}  // namespace vsdk

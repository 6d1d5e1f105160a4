// pixel_filter.cpp: the Gauss and Mitchell-Netravali filters and their weight tables.
// Each kind keeps its own pair of tables, so switching back is only a switch.
#include "sampling/pixel_filter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>

namespace vsdk {

namespace {

enum class Kind { kGauss, kMitchellNetravali };

struct Tables {
    PixelFilter::PixelTable pixel = {};
    PixelFilter::SubpixelTable subpixel = {};
};

constexpr double kParameterTolerance = 1e-5;

struct FilterState {
    Kind current = Kind::kMitchellNetravali;
    double b = 1.0 / 3.0;
    double c = 1.0 / 3.0;
    double alpha = 1.6094379124341003;  // −ln 0.2: the weight at one pixel is 0.2
    Tables gauss;
    Tables mitchell;

    Tables& CurrentTables() { return current == Kind::kGauss ? gauss : mitchell; }
};

/// How many quadrants an entry of a one-quadrant table stands for.
double Multiplicity(int i, int j) {
    if (i == 0 && j == 0) return 1.0;
    if (i == 0 || j == 0) return 2.0;
    return 4.0;
}

void Generate(Tables& tables, PixelFilter::Function function) {
    double raw[9][9];
    double total = 0.0;
    for (int i = 0; i < 9; ++i) {
        for (int j = 0; j < 9; ++j) {
            double sum = 0.0;
            for (int h = 0; h < 33; ++h) {
                const double y = i / 3.0 - 1.0 / 6.0 + (h + 0.5) / 99.0;
                for (int k = 0; k < 33; ++k) {
                    sum += function(j / 3.0 - 1.0 / 6.0 + (k + 0.5) / 99.0, y);
                }
            }
            raw[i][j] = sum * (1.0 / 9.0) / 1089.0;
            total += raw[i][j] * Multiplicity(i, j);
        }
    }
    const float subScale = static_cast<float>(1.0 / total);
    for (int i = 0; i < 9; ++i) {
        for (int j = 0; j < 9; ++j) {
            tables.subpixel[i][j] = static_cast<float>(raw[i][j] * subScale);
        }
    }
    double pixelRaw[3][3];
    double pixelTotal = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int h = 0; h < 100; ++h) {
                const double y = i - 0.5 + (h + 0.5) * 0.01;
                for (int k = 0; k < 100; ++k)
                    sum += function(j - 0.5 + (k + 0.5) * 0.01, y);
            }
            pixelRaw[i][j] = sum / 10000.0;
            pixelTotal += pixelRaw[i][j] * Multiplicity(i, j);
        }
    }
    const float pixelScale = static_cast<float>(1.0 / pixelTotal);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            tables.pixel[i][j] = static_cast<float>(pixelRaw[i][j] * pixelScale);
        }
    }
}

FilterState g_state;
std::once_flag g_tablesBuilt;

// Both kinds start with the tables of their start-up parameters.
FilterState& State() {
    std::call_once(g_tablesBuilt, [] {
        Generate(g_state.gauss, &PixelFilter::Gauss);
        Generate(g_state.mitchell, &PixelFilter::MitchellNetravali);
    });
    return g_state;
}

std::string FormatNumber(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

}  // namespace

double PixelFilter::Gauss(double x, double y) {
    return std::exp(-g_state.alpha * (x * x + y * y));
}

double PixelFilter::MitchellNetravali(double x, double y) {
    const double b = g_state.b;
    const double c = g_state.c;
    const double r = std::sqrt(x * x + y * y) * 0.8571428571428572;
    if (r < 1.0) {
        return ((12 - 9 * b - 6 * c) * r * r * r + (-18 + 12 * b + 6 * c) * r * r + (6 - 2 * b)) /
               6.0;
    }
    if (r < 2.0) {
        return ((-b - 6 * c) * r * r * r + (6 * b + 30 * c) * r * r + (-12 * b - 48 * c) * r +
                (8 * b + 24 * c)) /
               6.0;
    }
    return 0.0;
}

void PixelFilter::BuildTables(Function function) {
    Generate(State().CurrentTables(), function);
}

bool PixelFilter::Parse(const String& text) {
    FilterState& state = State();
    const char* chars = text.CStr();
    const size_t length = std::strlen(chars);
    const bool catmullRom = std::strcmp(chars, "Catmull-Rom") == 0;
    if (catmullRom || std::strncmp(chars, "Mitchell-Netravali", 18) == 0) {
        state.current = Kind::kMitchellNetravali;
        const double oldB = state.b;
        const double oldC = state.c;
        if (catmullRom) {
            state.b = 0.0;
            state.c = 0.5;
        } else if (length > 19) {
            // A number that cannot be read keeps its parameter.
            std::sscanf(chars + 19, "%lf %lf", &state.b, &state.c);
        } else {
            state.b = state.c = 1.0 / 3.0;
        }
        if (std::fabs(state.b - oldB) > kParameterTolerance ||
            std::fabs(state.c - oldC) > kParameterTolerance) {
            BuildTables(&PixelFilter::MitchellNetravali);
        }
        return true;
    }
    if (std::strncmp(chars, "Gauss", 5) == 0) {
        state.current = Kind::kGauss;
        const double oldAlpha = state.alpha;
        if (length > 6) {
            double alpha = oldAlpha;
            if (std::sscanf(chars + 6, "%lf", &alpha) == 1 &&
                std::fabs(alpha - oldAlpha) > kParameterTolerance) {
                state.alpha = alpha;
                BuildTables(&PixelFilter::Gauss);
            }
        }
        return true;
    }
    return false;
}

String PixelFilter::Format() {
    const FilterState& state = State();
    if (state.current == Kind::kGauss)
        return String(("Gauss " + FormatNumber(state.alpha)).c_str());
    if (std::fabs(state.b - 1.0 / 3.0) <= kParameterTolerance &&
        std::fabs(state.c - 1.0 / 3.0) <= kParameterTolerance) {
        return "Mitchell-Netravali";
    }
    if (std::fabs(state.b) <= kParameterTolerance &&
        std::fabs(state.c - 0.5) <= kParameterTolerance) {
        return "Catmull-Rom";
    }
    return String(
        ("Mitchell-Netravali " + FormatNumber(state.b) + " " + FormatNumber(state.c)).c_str());
}

const PixelFilter::PixelTable& PixelFilter::PixelWeights() {
    return State().CurrentTables().pixel;
}

const PixelFilter::SubpixelTable& PixelFilter::SubpixelWeights() {
    return State().CurrentTables().subpixel;
}

}  // namespace vsdk

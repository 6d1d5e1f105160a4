// ies_reader.h: the reader of IES LM-63 photometric files (1986, 1991 and 1995 editions).
// It fills one IESData record per read; the IES Light resamples it and lets it go.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vsdk {

/// What one LM-63 file holds. candela[h][v] is the value at horizontal angle h and vertical
/// angle v as written, without the multiplier.
struct IESData {
    std::string fileName;
    int32_t format = 0;  // 0 LM-63-1986, 1 LM-63-1991, 2 LM-63-1995
    std::vector<std::string> labels;
    int32_t lampCount = 0;
    float lumensPerLamp = 0.0f;
    float candelaMultiplier = 0.0f;
    std::string tilt;
    int32_t lampToLuminaireGeometry = 0;
    int32_t tiltPairCount = 0;
    std::vector<float> tiltAngles;
    std::vector<float> tiltFactors;
    int32_t unitsType = 0;
    float width = 0.0f;
    float length = 0.0f;
    float height = 0.0f;
    float ballastFactor = 0.0f;
    float ballastLampFactor = 0.0f;
    float inputWatts = 0.0f;
    int32_t photometricType = 0;
    int32_t verticalCount = 0;
    int32_t horizontalCount = 0;
    std::vector<float> verticalAngles;
    std::vector<float> horizontalAngles;
    std::vector<std::vector<float>> candela;
};

/// The largest angle lists accepted: a grid of 0.1° vertical steps by 0.1° azimuth steps.
inline constexpr int32_t kMaxIESVerticalAngles = 1801;
inline constexpr int32_t kMaxIESHorizontalAngles = 3600;

/// Reads path (or the stream, when one is given) into record. The stream is closed in every
/// case, also one handed in. On failure the record is released and false returned.
bool ReadIESFile(const char* path, IESData& record, FILE* stream);
/// Frees everything the record holds.
void ReleaseIESData(IESData& record);
/// Finds an IES file by the usual candidates (the name, the resource root's "/ies/" with the
/// base name and with the name, the base name alone) and opens it; null when none opens.
FILE* OpenIESFile(const char* name);

}  // namespace vsdk

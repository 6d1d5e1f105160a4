// ies_light.h: the "IES Light", a point light whose intensity follows a measured LM-63 file.
// The file's candela table is resampled once onto a regular polar grid in W/sr.
#pragma once

#include <cstdint>

#include "foundation/array2d.h"
#include "lights/emittance.h"

namespace vsdk {

struct IESData;

/// Parameters (besides "Color" and "@Base" of every radiance emittance):
///   "Filename"     File    the LM-63 file; setting it loads it
///   "Attenuation"  String  "None"
/// The light's +z axis is the photometric axis (vertical angle 0); azimuths run from +x
/// toward +y. Flags 7. Without a loaded file the light is black.
class IESLight final : public ColorItemLight<IESLight> {
  public:
    static constexpr const char* kName = "IES Light";

    IESLight();

    // Emittance.
    /// The multiplier becomes 1/area; an area of 0 or less leaves it at 1.
    bool SetEmitterArea(float area) override;

    // Emitter.
    VSDK_EMITTER_OVERRIDES;
    bool GetIntensity(HitRecord& hit, RGB& out) const override;
    bool EvaluateScaledEmission(HitRecord& hit, const Point3D& v, RGB& out) const override;
    bool IsBlack() const override;

    /// The grid: R rows of polar angle 0°..180°, C columns of azimuth; empty when unloaded.
    const Array2D<float>& GetIntensityGrid() const { return m_grid; }
    /// The largest polar angle that emits, as a fraction of 180°.
    float GetCutoff() const { return m_cutoff; }
    /// The intensity at azimuth u (fraction of a turn) and polar angle w (fraction of 180°).
    float LookupIntensity(float u, float w) const;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    friend class RadianceLight<IESLight>;

    IESLight(const IESLight& other) = default;

    /// "Filename": the file's name, or the resource pattern of the shipped files while none
    /// is set; setting it (a String or a File) loads the file.
    bool GetFileValue(ParameterValue& value) const;
    bool SetFileValue(const ParameterValue& value);

    /// Finds, reads and resamples the file named by m_fileName; false (grid emptied) when
    /// it cannot be found or read.
    bool LoadFile();
    void UpdateCutoff();
    /// The grid intensity toward v and its polar fraction; false where nothing leaves.
    bool IntensityToward(const Point3D& v, float& intensity) const;

    Array2D<float> m_grid;
    float m_cutoff = 0.0f;
    String m_fileName;
};

/// The candela of a record at vertical angle theta and horizontal angle phi (degrees),
/// multiplier included.
float LookupCandela(const IESData& record, float theta, float phi);

}  // namespace vsdk

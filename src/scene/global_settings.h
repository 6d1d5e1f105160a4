// global_settings.h: the settings of a scene that no model carries.
// Background, ambient and volume lighting, sky, sun, location and the global medium (its child).
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/bitmap.h"
#include "foundation/handle.h"
#include "foundation/point3d.h"
#include "foundation/rgb.h"
#include "foundation/transform.h"
#include "interaction/shading_settings.h"
#include "module/kind_module.h"
#include "module/module.h"
#include "module/parameter_table.h"
#include "scene/sky_parameters.h"
#include "textures/image_map.h"

namespace vsdk {

class Linker;
class RandomGenerator;
struct PathVertex;
struct Ray;

/// A scene's global settings (kind 25, "Default Global Settings").
///
/// Parameters (name, type, default):
///   "Ambient Light" RGB (0, 0, 0); "Background Color" RGB (0, 0, 0);
///   "Compute Volume Transfer" (alias "Volume Lighting") Boolean false;
///   "Transfer Recursion Depth" Integer 1; "Background Type" String "Sky Color";
///   "Sky Intensity" Real 1; "Sky Frame" Transform identity;
///   "Sun Direction" String "-0 0 1" (three numbers, the sun in the sky frame);
///   "Sky Turbidity" Real 2; "Sky Luminance Gamma" Real 1.2; "Sky Chromaticity Gamma" Real 1.8;
///   "Linear Lightflow" Boolean true; "Index of Refraction" Real 1; "Scatter Density" Real 0.1;
///   "./Location/Latitude" Real 0; "./Location/Longitude" Real 0; "./Location/Timezone"
///   Integer 0; "./Location/Date" String "0/0/2007"; "./Location/Time" String "12:0:0";
///   "./Background Image/" + an image channel parameter.
/// Commands: "./" + the medium's label + "/Set " + an interior module name, and
/// "./" + the medium's label + "/Reset".
class GlobalSettings : public KindModule<ModuleType::kGlobalSettings, "Default Global Settings",
                                         TabledModule<Module>>,
                       public ShadingSettings {
  public:
    /// The stored background type codes; kSkyColor and above are the sky types.
    enum BackgroundType : int32_t {
        kBackgroundColor = 0,
        kBackgroundCenteredImage = 1,
        kBackgroundTiledImage = 2,
        kBackgroundFitImage = 3,
        kSkyColor = 4,
        kSkyProbe = 5,
        kHemisphericalSky = 6,
        kSphericalSky = 7,
        kPhysicalSky = 8,
    };
    static constexpr int32_t kBackgroundTypeCount = 9;

    GlobalSettings();
    ~GlobalSettings() override;
    GlobalSettings& operator=(const GlobalSettings&) = delete;

    /// A copy of every setting; the global medium is cloned, the background bitmaps shared.
    Handle<Module> Clone() const override;
    /// One child: the global medium's cell.
    uint32_t GetChildCount() const override;
    Handle<Module>* GetChildCell(uint32_t index) override;
    /// Whatever the name: an interior becomes the global medium; anything else is refused.
    bool SetChildByName(const String& name, const Handle<Module>& replacement,
                        uint32_t kind) override;
    Array<String> GetCommandNames(ModuleGroup* context) override;
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;
    Array<String> GetParameterNames(ModuleGroup* context) override;
    /// Group 0 holds the ambient and volume settings; the medium's groups follow.
    uint32_t GetParameterGroupCount() const override;
    String GetParameterGroupName(uint32_t group) const override;
    uint32_t GetParameterGroupSize(uint32_t group) const override;
    uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const override;
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override;

    /// Restores every default, releasing the global medium and the background bitmaps.
    void Reset();
    /// Places the sun in the direction d of the sky frame (d need not be normalised). A
    /// direction without a usable length (zero, infinite or NaN) is refused with false and
    /// the sun stays where it was.
    bool SetSunDirection(const Point3D& d);

    const SkyParameters& GetSky() const { return m_sky; }
    int32_t GetBackgroundType() const { return m_backgroundType; }
    /// The image of the image background types and of the image-based skies; its
    /// parameters are the image channel's, reached as "./Background Image/" + name.
    ImageMap& GetBackgroundImage() { return m_backgroundImage; }
    const ImageMap& GetBackgroundImage() const { return m_backgroundImage; }
    /// The medium between models; an empty cell reads as the null interior.
    const Handle<Interior>& GetGlobalMedium() const { return m_globalMedium; }
    /// One in-scattering depth counter per render thread, indexed by the thread index.
    Array<int32_t>& GetRecursionCounters() { return m_recursionCounters; }
    /// Set while a visible model carries a sky-portal emitter: the directly seen sky is then
    /// black. No parameter reads or writes it.
    bool GetSkyPortalFlag() const { return m_skyPortalFlag; }
    /// "Index of Refraction": the global medium's index.
    float GetIndexOfRefraction() const { return m_indexOfRefraction; }
    void SetSkyPortalFlag(bool on) { m_skyPortalFlag = on; }
    const RGB& GetAmbientLight() const { return m_ambientLight; }
    const RGB& GetBackgroundColor() const { return m_backgroundColor; }
    float GetSkyIntensity() const { return m_skyIntensity; }
    int32_t GetTransferRecursionDepth() const { return m_transferRecursionDepth; }
    /// "Sky Frame": sky directions (z up) into world space.
    const Transform& GetSkyFrame() const { return m_skyFrame; }
    bool GetComputeVolumeTransfer() const { return m_computeVolumeTransfer; }
    /// "Scatter Density": the step length of in-scattering along a medium segment.
    float GetScatterDensity() const final { return m_scatterDensity; }

    // Render-time queries, called from every render thread at once; they write only the
    // calling thread's recursion counter.
    /// The sky's mean colour, for ambient lighting (black for the non-sky types).
    RGB GetSkyAmbientColor() const final;
    /// The background at image position (x, y) of a width × height image.
    RGB GetBackgroundAtPixel(float x, float y, uint32_t width, uint32_t height) const;
    /// The sky radiance seen in a world direction of any length.
    RGB GetSkyRadiance(const Point3D& direction) const final;
    /// SkyEmits for these settings.
    bool SkySendsLight() const final;
    /// Light transfer through the medium between two points: multiplies *transmittance and
    /// adds the light scattered in to *inscattered (either may be null). In-scattering
    /// nests at most "Transfer Recursion Depth" deep per thread; a thread without a
    /// counter gets transmittance only.
    void TransferToHit(const Point3D& from, const PathVertex& hit, RGB* transmittance,
                       RGB* inscattered, RandomGenerator* generator, uint32_t thread);
    void TransferFromHit(const PathVertex& hit, const Point3D& to, RGB* transmittance,
                         RGB* inscattered, RandomGenerator* generator, uint32_t thread);
    void TransferBetweenHits(const PathVertex& a, const PathVertex& b, RGB* transmittance,
                             RGB* inscattered, RandomGenerator* generator, uint32_t thread);
    /// Along a ray leaving the scene: the global medium over 10000 units.
    void TransferToBackground(const Ray& ray, RGB* transmittance, RGB* inscattered,
                              RandomGenerator* generator, uint32_t thread);

  protected:
    const ParameterTable& GetParameterTable() const override;
    bool GetUnboundParameter(const String& name, ParameterValue& value,
                             ModuleGroup* context) override;
    bool SetUnboundParameter(const String& name, const ParameterValue& value,
                             ModuleGroup* context) override;

  private:
    /// Clone's field-by-field copy; the caller replaces the shared medium.
    GlobalSettings(const GlobalSettings& other) = default;

    /// Fills an empty medium cell with a new null interior, so that commands address it.
    void EnsureMedium();
    /// A background image parameter; the kernel's "Mip Mapping" is off meanwhile.
    bool SetBackgroundImageParameter(const String& name, const ParameterValue& value,
                                     ModuleGroup* context);
    bool GetLocationParameter(const String& name, ParameterValue& value) const;
    /// The colour correction materials apply, when "Linear Lightflow" is on.
    RGB CorrectLightflow(RGB color) const;
    void Transfer(const Handle<Interior>& medium, const Point3D& from, const Point3D& to,
                  RGB* transmittance, RGB* inscattered, RandomGenerator* generator,
                  uint32_t thread);
    bool SetLocationParameter(const String& name, const ParameterValue& value);

    // Every default is set by Reset, which the constructor ends with.
    SkyParameters m_sky;
    int32_t m_backgroundType = 0;
    RGB m_ambientLight;
    RGB m_backgroundColor;
    ImageMap m_backgroundImage;
    float m_skyIntensity = 0.0f;
    Transform m_skyFrame;
    Handle<Interior> m_globalMedium;
    float m_indexOfRefraction = 0.0f;
    int32_t m_transferRecursionDepth = 0;
    float m_scatterDensity = 0.0f;
    // Declared after the medium so that it is freed first.
    Array<int32_t> m_recursionCounters;
    bool m_computeVolumeTransfer = false;
    bool m_linearLightflow = false;
    bool m_skyPortalFlag = false;
    float m_latitude = 0.0f;
    float m_longitude = 0.0f;
    int32_t m_timeZone = 0;
    uint32_t m_hour = 0;
    uint32_t m_minute = 0;
    uint32_t m_second = 0;
    uint32_t m_year = 0;
    uint32_t m_dateSecond = 0;
    uint32_t m_dateFirst = 0;
};

/// Puts a new default global settings object into the cell when it is empty.
void EnsureGlobalSettings(Handle<GlobalSettings>& cell);
/// Whether the sky sends light: a sky background type, a non-zero "Sky Intensity" and, for
/// the colour and probe skies, a colour or image that is not black. Sky portals are not
/// considered.
bool SkyEmits(const GlobalSettings& settings);

}  // namespace vsdk

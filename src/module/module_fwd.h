// module_fwd.h: forward declarations of the module classes held through handles.
// Each is declared a member of the Module handle family, so its handles share blocks.
#pragma once

#include "foundation/handle.h"

namespace vsdk {

class Module;

/// Declares Class and makes its handles members of the Module family: a Handle<Class> cell
/// is a Handle<Module> cell and shares blocks with every other module handle.
#define VSDK_MODULE_CLASS(Class) \
    class Class;                 \
    template <>                  \
    struct HandleRootOf<Class> { \
        using type = Module;     \
    }

VSDK_MODULE_CLASS(ModuleGroup);
VSDK_MODULE_CLASS(Kernel);
VSDK_MODULE_CLASS(Scene);
VSDK_MODULE_CLASS(Model);
VSDK_MODULE_CLASS(ModelPackage);
VSDK_MODULE_CLASS(Light);
VSDK_MODULE_CLASS(GlobalSettings);
VSDK_MODULE_CLASS(RenderSettings);
VSDK_MODULE_CLASS(MaterialLibrarian);
VSDK_MODULE_CLASS(Camera);
VSDK_MODULE_CLASS(Surface);
VSDK_MODULE_CLASS(Material);
VSDK_MODULE_CLASS(Texture);
VSDK_MODULE_CLASS(Emittance);
VSDK_MODULE_CLASS(Interior);
VSDK_MODULE_CLASS(HitModifier);
VSDK_MODULE_CLASS(IntersectionModifier);
VSDK_MODULE_CLASS(AcceptanceModifier);
VSDK_MODULE_CLASS(RadianceModifier);
VSDK_MODULE_CLASS(Environment);
VSDK_MODULE_CLASS(RayTracer);
VSDK_MODULE_CLASS(IrradianceEstimator);
VSDK_MODULE_CLASS(DirectLightEstimator);
VSDK_MODULE_CLASS(Filter);
VSDK_MODULE_CLASS(ImageHandler);
VSDK_MODULE_CLASS(Modeller);
VSDK_MODULE_CLASS(Interface);

}  // namespace vsdk

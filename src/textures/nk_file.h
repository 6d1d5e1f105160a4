// nk_file.h: N-K files (tabulated complex refractive index n + ik) and their folder listing.
// Materials, fog and the conductor texture read optical constants through these functions.
#pragma once

#include "foundation/array.h"
#include "foundation/parameter_value.h"
#include "foundation/rgb.h"
#include "foundation/spectrum.h"
#include "foundation/string.h"

namespace vsdk {

/// The largest sample count a file may declare; the arrays are sized before reading.
inline constexpr uint32_t kMaxNKSampleCount = 100000;

/// The folder the N-K files live in: the resource root + "/n-k/", or empty (no folder)
/// while the resource root is empty.
String GetNKFolder();

/// The ".nk" and ".ior" files of the N-K folder as String values, sorted by name; listed
/// on the first call that finds the list empty and kept once it holds a name.
Array<ParameterValue> GetNKFileList();
/// The ".nk" and ".ior" files of folder (no folders, no hidden names), sorted by name.
/// An empty folder name lists nothing.
Array<ParameterValue> ListNKFolder(const String& folder);

/// Reads an N-K file into n and k over wavelength (nm): the name under the N-K folder
/// first, else as given. False, both spectra unchanged, for an empty name, a missing or
/// unreadable file, a count of 0 or above kMaxNKSampleCount and data that end early.
bool ReadNKFile(const String& name, SampledSpectrum& n, SampledSpectrum& k);
/// ReadNKFile looking in folder instead of the N-K folder.
bool ReadNKFileIn(const String& folder, const String& name, SampledSpectrum& n, SampledSpectrum& k);
/// Reads an N-K file and reduces its two spectra to colours; outputs unchanged on false.
bool LoadNKFileAsRGB(const String& name, RGB& n, RGB& k);

}  // namespace vsdk

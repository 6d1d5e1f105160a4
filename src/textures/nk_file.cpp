// nk_file.cpp: reading N-K files and listing their folder.
// Energy and wavenumber files are resampled onto the standard wavelength grid.
#include "textures/nk_file.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <locale>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/input_file.h"
#include "foundation/platform.h"
#include "module/process_state.h"

namespace vsdk {

namespace {

// Turns text tables of n and k into two spectra over wavelength, and lists the files that hold
// such tables. ReadNKFileIn parses a header of unit, start, end and count, then the pairs;
// wavelength tables keep their own samples, while tables in energy or wavenumber go through
// Resample onto a fixed grid. Both spectra are assigned only after the whole input has been read,
// so a failed read leaves them as they were. The folder listing is kept in one process-wide array
// guarded by a mutex.
enum NKUnit : unsigned long {
    kElectronVolts = 1,
    kMicrometres = 2,
    kWavenumbers = 3,
};

// Dividing either constant by a wavelength in nm gives the file's unit: 500 nm is about 2.48 eV,
// or 20000 per centimetre.
constexpr float kElectronVoltNanometres = 1239.8424f;
constexpr float kWavenumberNanometres = 10000000.0f;
// Spacing in nm of the resampled grid. It has to agree with the wavelength range and table size
// that the spectra are constructed with.
constexpr uint32_t kGridStep = 5;

std::mutex& ListMutex() {
    static std::mutex mutex;
    return mutex;
}

// Touch this list only while ListMutex is held, as GetNKFileList does.
Array<ParameterValue>& StoredList() {
    static Array<ParameterValue> list;
    return list;
}

// The comparison is case-sensitive, so "a.NK" is refused, and a bare ".nk" fails the leading dot
// test.
bool IsNKName(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    const auto endsWith = [&name](const char* suffix) {
        const std::string s(suffix);
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    return endsWith(".nk") || endsWith(".ior");
}

/// Linear interpolation of the samples at abscissa v (the file's unit), for files whose
/// samples do not run along wavelength.
void Resample(float v, float start, float end, uint32_t count, const std::vector<float>& n,
              const std::vector<float>& k, float& outN, float& outK) {
    // Abscissas outside the range take the nearest end sample. The negated comparison also sends
    // NaN here, and a single sample must leave before the division by count - 1.
    if (count == 1 || !(v > start)) {
        outN = n[0];
        outK = k[0];
        return;
    }
    if (!(v < end)) {
        outN = n[count - 1];
        outK = k[count - 1];
        return;
    }
    // With start 1, end 3 and 5 samples the step is 0.5; v = 2.2 gives cell 2.4, j = 2 and f =
    // 0.2, so the result lies 0.4 of the way from sample 2 to sample 3.
    const float step = (end - start) / static_cast<float>(count - 1);
    const float cell = (v - start) / step;
    // Saturated, so a degenerate step cannot index outside the samples.
    uint32_t j = cell >= 0.0f && cell < static_cast<float>(count) ? static_cast<uint32_t>(cell) : 0;
    // Rounding can lift the cell to the last sample, which has no right neighbour. The count is at
    // least 2 here, so the subtraction cannot wrap.
    if (j + 1 >= count) j = count - 2;
    const uint32_t j1 = j + 1;
    const float f = v - (static_cast<float>(j) * step + start);
    outN = n[j] + (n[j1] - n[j]) * f / step;
    outK = k[j] + (k[j1] - k[j]) * f / step;
}

}  // namespace

String GetNKFolder() {
    const String& root = GetResourcePath();
    if (root.IsEmpty()) return String();
    return root + "/n-k/";
}

Array<ParameterValue> ListNKFolder(const String& folder) {
    Array<ParameterValue> list;
    if (folder.IsEmpty()) return list;
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overloads do not throw: a folder that cannot be opened gives an empty list,
    // and an error midway ends the loop with the names found so far.
    for (std::filesystem::directory_iterator it(folder.CStr(), error), end; !error && it != end;
         it.increment(error)) {
        // A separate code keeps a failed type query on one entry from ending the whole loop.
        std::error_code typeError;
        if (it->is_directory(typeError)) continue;
        std::string name = it->path().filename().string();
        if (IsNKName(name)) names.push_back(std::move(name));
    }
    // Directory iteration has no specified order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        list.Append(ParameterValue(name.c_str()));
    return list;
}

Array<ParameterValue> GetNKFileList() {
    std::lock_guard<std::mutex> lock(ListMutex());
    Array<ParameterValue>& list = StoredList();
    if (list.IsEmpty()) list = ListNKFolder(GetNKFolder());
    // The returned array is constructed before the lock is released.
    return list;
}

bool ReadNKFileIn(const String& folder, const String& name, SampledSpectrum& n,
                  SampledSpectrum& k) {
    if (name.IsEmpty()) return false;
    String path = name;
    if (!folder.IsEmpty()) {
        // No separator is added, so the folder must end with one, as the result of GetNKFolder
        // does.
        const String inFolder = folder + name;
        if (FileExists(inFolder.CStr())) path = inFolder;
    }
    InputFile stream(path.CStr());
    if (!stream) {
        // A file that is simply missing fails without a log line.
        if (stream.Kind() == FileKind::kFolder || stream.Kind() == FileKind::kOther) {
            *GetProcessLog() << "Warning: N-K file " << path << " "
                             << DescribeFileKind(stream.Kind()) << "; it is not read\n";
        }
        return false;
    }
    // Numbers are parsed with a decimal point whatever the global locale is.
    stream.imbue(std::locale::classic());

    unsigned long unit = 0, count = 0;
    float start = 0.0f, end = 0.0f;
    stream >> unit >> start >> end >> count;
    if (!stream) {
        *GetProcessLog() << "Error: Can not read N-K file " << path
                         << ": its unit, range and sample count can not be read\n";
        return false;
    }
    // A count written as -1 wraps to the largest unsigned long on extraction and is refused here.
    if (count == 0 || count > kMaxNKSampleCount) {
        *GetProcessLog() << "Error: Can not read N-K file " << path
                         << ": its sample count is not between 1 and "
                         << std::to_string(kMaxNKSampleCount).c_str() << "\n";
        return false;
    }
    if (unit == kMicrometres) {
        start *= 1000.0f;
        end *= 1000.0f;
    }
    std::vector<float> indices(count), absorptions(count);
    for (unsigned long i = 0; i < count; ++i)
        stream >> indices[i] >> absorptions[i];
    // One check is enough: after a failed extraction the remaining ones do nothing and the stream
    // stays failed.
    if (!stream) {
        *GetProcessLog() << "Error: Can not read N-K file " << path << ": it does not hold the "
                         << std::to_string(count).c_str()
                         << " pairs of n and k its count declares\n";
        return false;
    }

    const uint32_t samples = static_cast<uint32_t>(count);
    // Every unit other than 1 and 3 lands here, so an unlisted unit number is read as nanometres.
    if (unit != kElectronVolts && unit != kWavenumbers) {
        n = SampledSpectrum(start, end, samples);
        k = SampledSpectrum(start, end, samples);
        std::copy(indices.begin(), indices.end(), n.SampleData());
        std::copy(absorptions.begin(), absorptions.end(), k.SampleData());
    } else {
        const float factor =
            unit == kElectronVolts ? kElectronVoltNanometres : kWavenumberNanometres;
        n = SampledSpectrum(kSpectrumMinWavelength, kSpectrumMaxWavelength, kSpectrumTableSize);
        k = SampledSpectrum(kSpectrumMinWavelength, kSpectrumMaxWavelength, kSpectrumTableSize);
        for (uint32_t i = 0; i < kSpectrumTableSize; ++i) {
            const float wavelength = kSpectrumMinWavelength + static_cast<float>(kGridStep * i);
            // The range stays in the file's own unit, so each grid wavelength is converted to that
            // unit for the lookup.
            Resample(factor / wavelength, start, end, samples, indices, absorptions,
                     n.SampleData()[i], k.SampleData()[i]);
        }
    }
    // The samples were written directly through SampleData, so the luminance has to be computed
    // after them.
    n.RecomputeLuminance();
    k.RecomputeLuminance();
    return true;
}

bool ReadNKFile(const String& name, SampledSpectrum& n, SampledSpectrum& k) {
    return ReadNKFileIn(GetNKFolder(), name, n, k);
}

bool LoadNKFileAsRGB(const String& name, RGB& n, RGB& k) {
    SampledSpectrum nSpectrum, kSpectrum;
    if (!ReadNKFile(name, nSpectrum, kSpectrum)) return false;
    MatrixRGBSpectrum nRGB, kRGB;
    ConvertSpectrum(nSpectrum, nRGB);
    ConvertSpectrum(kSpectrum, kRGB);
    n = RGB(nRGB.GetComponent(0), nRGB.GetComponent(1), nRGB.GetComponent(2));
    k = RGB(kRGB.GetComponent(0), kRGB.GetComponent(1), kRGB.GetComponent(2));
    return true;
}

}  // namespace vsdk

// layered_scattering.cpp: the layered material's weighted sum of layers and its layer choice.
// Weight colours are used as their evaluators return them, without the material decoding.
#include "materials/layered_scattering.h"

#include "sampling/random_generator.h"

namespace vsdk {

namespace {

// Mixes the scattering of several layers into one, using the weight of the same index for each.
// Evaluate and GetComponentColor add up the weighted colours, while Sample draws one layer by
// weight luminance and divides by the chance of that draw. Mixture combines the layers' densities
// with the same chances, so GetPDF matches what Sample draws. SampleComponent walks through the
// layers in turn, with its position packed into sample.sampleIndex. A null layer entry stands for
// a default BSDF.
constexpr size_t kSampleTable = 6;
// The tables save repeated weight evaluations and set no limit on the layers: weights past their
// size are evaluated again when needed.
constexpr size_t kPdfTable = 12;

const BSDF& DefaultBSDF() {
    // One const object serves all null entries. SetOuterMedium has to change its layers, so it
    // makes separate ones.
    static const BSDF kDefault;
    return kDefault;
}

}  // namespace

const BSDF& LayeredBSDF::Layer(size_t i) const {
    return m_layers[i] ? *m_layers[i] : DefaultBSDF();
}

int32_t LayeredBSDF::Evaluate(const Point3D& wo, HitRecord& hit, const Point3D& wi, RGB& out,
                              int32_t mask) const {
    // Collects the component bits of the layers that contributed. While it is 0, out has not been
    // written, so a caller may read out only after a nonzero return.
    int32_t result = 0;
    for (size_t i = 0; i < m_layers.size(); ++i) {
        RGB scratch;
        const int32_t r = Layer(i).Evaluate(wo, hit, wi, scratch, mask);
        if (r == 0) continue;
        if (i < m_weights.size()) scratch = scratch * EvaluateCell(m_weights[i], wo, hit);
        // The negated test drops NaN along with black and negative luminance, before it can spoil
        // the sum.
        if (!(Luminance(scratch) > 0.0f)) continue;
        // The first contribution overwrites out, so the caller need not clear it.
        if (result == 0) {
            out = scratch;
            result = r;
        } else {
            out = out + scratch;
            result |= r;
        }
    }
    return result;
}

bool LayeredBSDF::CanScatter(const Point3D& wo, HitRecord& hit, const Point3D& wi,
                             int32_t mask) const {
    // Weights are not looked at, so a layer under a black weight can still make the answer true.
    for (size_t i = 0; i < m_layers.size(); ++i)
        if (Layer(i).CanScatter(wo, hit, wi, mask)) return true;
    return false;
}

bool LayeredBSDF::GetComponentColor(const Point3D& wo, HitRecord& hit, RGB& out,
                                    int32_t component) const {
    bool stored = false;
    for (size_t i = 0; i < m_layers.size(); ++i) {
        RGB color;
        if (!Layer(i).GetComponentColor(wo, hit, color, component)) continue;
        if (i < m_weights.size()) color = color * EvaluateCell(m_weights[i], wo, hit);
        if (!(Luminance(color) > 0.0f)) continue;
        // As in Evaluate, the first colour replaces whatever out held, and out stays untouched
        // when false is returned.
        out = stored ? out + color : color;
        stored = true;
    }
    return stored;
}

bool LayeredBSDF::Sample(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                         Point3D& direction, RGB& weight) const {
    const size_t n = m_layers.size();
    const size_t nw = m_weights.size();
    RGB colors[kSampleTable];
    float lums[kSampleTable];
    // Without weights the layers have equal chances: the draw covers n units, one per layer.
    float total = static_cast<float>(n);
    if (nw > 0) {
        total = 0.0f;
        for (size_t i = 0; i < nw; ++i) {
            const RGB color = EvaluateCell(m_weights[i], wo, hit);
            if (i < kSampleTable) {
                colors[i] = color;
                lums[i] = Luminance(color);
            }
            // Weights without a layer count in the total as well. Mixture does the same, so the
            // chances agree.
            total += Luminance(color);
        }
        if (!(total > 0.0f)) return false;
    }
    const float h = GetGenerator(sample).NextFloat() * total;
    size_t selected = 0;
    RGB factor;
    float t = 0.0f;
    if (nw > 0) {
        float running = 0.0f;
        bool found = false;
        for (size_t i = 0; i < nw && !found; ++i) {
            const RGB color = i < kSampleTable ? colors[i] : EvaluateCell(m_weights[i], wo, hit);
            const float lum = i < kSampleTable ? lums[i] : Luminance(color);
            running += lum;
            // The strict comparison passes over weights of zero luminance, so lum is not 0 in the
            // division. With luminances 1 and 3 and a draw of 0.5, h is 2: the sum 1 fails, 4
            // passes, layer 1 is chosen and t is 4/3.
            if (running > h) {
                found = true;
                selected = i;
                t = total / lum;
                factor = color * t;
            }
        }
        if (!found) return false;
    } else {
        // With 3 layers and a draw of 0.5, h is 1.5 and layer 1 is taken; t is 3, the reciprocal
        // of its chance.
        selected = h > 0.0f ? static_cast<size_t>(h) : 0;
        t = static_cast<float>(n);
        factor = RGB{t, t, t};
    }
    // Catches a weight without a layer, an empty layer list and a draw that reached n. It has to
    // come before 1 / t, as t is 0 when there are neither layers nor weights.
    if (selected >= n) return false;
    if (!Layer(selected).Sample(wo, hit, sample, direction, weight)) return false;
    const float q = 1.0f / t;
    // The layer's result is divided by the chance of the draw and its density multiplied by it.
    // For luminances 1 and 3 with layer 1 chosen, q is 0.75.
    weight = weight * factor;
    sample.pdf *= q;
    if (sample.reversePdfs) {
        // For a sample from one of these components alone, the other layers' densities are not
        // mixed in; the chosen layer's values are just scaled by its chance.
        if (sample.sampledComponents == ScatteringComponent::kSpecularReflection ||
            sample.sampledComponents == ScatteringComponent::kSpecularRefraction) {
            sample.forwardPdf *= q;
            sample.reversePdf *= q;
        } else {
            const bool onlySampled =
                sample.sampledComponents == ScatteringComponent::kStraightTransmission;
            float forward = 0.0f;
            float reverse = 0.0f;
            for (size_t i = 0; i < n; ++i) {
                float p = 1.0f / static_cast<float>(n);
                if (nw > 0) {
                    // A layer past the weights is never drawn, so its chance is 0. The chances are
                    // taken at wo and serve both directions.
                    p = i < nw
                            ? (i < kSampleTable ? lums[i]
                                                : Luminance(EvaluateCell(m_weights[i], wo, hit))) /
                                  total
                            : 0.0f;
                }
                if (!(p > 0.0f)) continue;
                // The chosen layer has already stored its densities in sample. The other layers
                // could have given the same direction, so they are asked too, with wo and
                // direction exchanged for the reverse.
                if (i == selected) {
                    forward += p * sample.forwardPdf;
                    reverse += p * sample.reversePdf;
                } else {
                    forward += p * Layer(i).GetPDF(wo, hit, sample, direction, onlySampled);
                    reverse += p * Layer(i).GetPDF(direction, hit, sample, wo, onlySampled);
                }
            }
            // Stored after the loop, because the chosen layer's own values are read from sample
            // inside it.
            sample.forwardPdf = forward;
            sample.reversePdf = reverse;
        }
    }
    return true;
}

bool LayeredBSDF::SampleComponent(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                                  Point3D& direction, RGB& weight) const {
    const uint32_t n = static_cast<uint32_t>(m_layers.size());
    if (n == 0) {
        sample.sampleIndex = -1;
        return false;
    }
    // The index packs two numbers as sub * n + layer. With 3 layers, 7 means layer 1 at its own
    // position 2.
    const uint32_t index = static_cast<uint32_t>(sample.sampleIndex);
    const uint32_t layer = index % n;
    const uint32_t sub = index / n;
    bool result = false;
    bool skipped = false;
    RGB color{1.0f, 1.0f, 1.0f};
    if (layer < m_weights.size()) {
        color = EvaluateCell(m_weights[layer], wo, hit);
        skipped = !(Luminance(color) > 0.0f);
    }
    if (skipped) {
        // Treats a layer under a black weight as finished, so the step below moves on to the next
        // one.
        sample.sampleIndex = -1;
    } else {
        sample.sampleIndex = static_cast<int32_t>(sub);
        result = Layer(layer).SampleComponent(wo, hit, sample, direction, weight);
        // There is no division by a chance here, as the layer is visited in turn and not drawn.
        if (result && layer < m_weights.size()) weight = weight * color;
    }
    // A layer that reports -1 is done: the next one starts at position 0, or the walk ends after
    // the last. With 3 layers, layer 1 reporting 3 gives 3 * 3 + 1 = 10, and reporting -1 gives 2.
    // A false result with another index than -1 is therefore not the end.
    if (sample.sampleIndex == -1)
        sample.sampleIndex = layer + 1 < n ? static_cast<int32_t>(layer + 1) : -1;
    else
        sample.sampleIndex =
            static_cast<int32_t>(static_cast<uint32_t>(sample.sampleIndex) * n + layer);
    return result;
}

template <typename Figure>
float LayeredBSDF::Mixture(const Point3D& wo, HitRecord& hit, Figure figure) const {
    const size_t n = m_layers.size();
    if (n == 0) return 0.0f;
    if (m_weights.empty()) {
        float sum = 0.0f;
        for (size_t i = 0; i < n; ++i)
            sum += figure(Layer(i));
        return sum / static_cast<float>(n);
    }
    float lums[kPdfTable];
    float total = 0.0f;
    for (size_t i = 0; i < m_weights.size(); ++i) {
        const float lum = Luminance(EvaluateCell(m_weights[i], wo, hit));
        if (i < kPdfTable) lums[i] = lum;
        total += lum;
    }
    // Weights that are all black give 0, as Sample fails then, and the division below is avoided.
    if (!(total > 0.0f)) return 0.0f;
    float sum = 0.0f;
    // Layers past the weights add nothing, in line with Sample. For luminances 1 and 3 and figures
    // 0.2 and 0.6, the result is (0.2 + 1.8) / 4 = 0.5.
    for (size_t i = 0; i < m_weights.size() && i < n; ++i) {
        const float lum = i < kPdfTable ? lums[i] : Luminance(EvaluateCell(m_weights[i], wo, hit));
        if (lum > 0.0f) sum += lum * figure(Layer(i));
    }
    return sum / total;
}

float LayeredBSDF::GetPDF(const Point3D& wo, HitRecord& hit, const ScatteringSample& sample,
                          const Point3D& wi, bool onlySampled) const {
    return Mixture(
        wo, hit, [&](const BSDF& layer) { return layer.GetPDF(wo, hit, sample, wi, onlySampled); });
}

float LayeredBSDF::GetScatteringProbability(const Point3D& wo, HitRecord& hit,
                                            const ScatteringSample& sample) const {
    return Mixture(wo, hit, [&](const BSDF& layer) {
        return layer.GetScatteringProbability(wo, hit, sample);
    });
}

int32_t LayeredBSDF::GetKind() const {
    return ScatteringKind::kLayered;
}

int32_t LayeredBSDF::GetActiveComponents() const {
    int32_t components = 0;
    for (size_t i = 0; i < m_layers.size(); ++i)
        components |= Layer(i).GetActiveComponents();
    return components;
}

Handle<TextureEvaluator> LayeredBSDF::GetComponentEvaluator(int32_t component) const {
    // The first layer with an evaluator for the component answers for the whole mix; later ones
    // are not asked.
    for (size_t i = 0; i < m_layers.size(); ++i) {
        Handle<TextureEvaluator> cell = Layer(i).GetComponentEvaluator(component);
        if (!cell.IsEmpty()) return cell;
    }
    return {};
}

bool LayeredBSDF::IsUniform() const {
    // Without layers the answer is true.
    for (size_t i = 0; i < m_layers.size(); ++i)
        if (!Layer(i).IsUniform()) return false;
    return true;
}

namespace {

template <typename Figure>
float MeanOver(const std::vector<BSDF*>& layers, Figure figure) {
    // A plain mean in which weights play no part. The early return avoids dividing by zero, and a
    // null entry counts as a default BSDF.
    if (layers.empty()) return 0.0f;
    float sum = 0.0f;
    for (BSDF* layer : layers)
        sum += layer ? figure(*layer) : figure(DefaultBSDF());
    return sum / static_cast<float>(layers.size());
}

}  // namespace

float LayeredBSDF::GetGlossyShare() const {
    return MeanOver(m_layers, [](const BSDF& layer) { return layer.GetGlossyShare(); });
}

float LayeredBSDF::GetGlossyShareMasked(int32_t mask) const {
    return MeanOver(m_layers, [&](const BSDF& layer) { return layer.GetGlossyShareMasked(mask); });
}

float LayeredBSDF::GetGlossyShareAt(HitRecord& hit) const {
    return MeanOver(m_layers, [&](const BSDF& layer) { return layer.GetGlossyShareAt(hit); });
}

float LayeredBSDF::GetGlossyShareAtMasked(HitRecord& hit, int32_t mask) const {
    return MeanOver(m_layers,
                    [&](const BSDF& layer) { return layer.GetGlossyShareAtMasked(hit, mask); });
}

float LayeredBSDF::GetRefractiveIndex(Handle<DispersionIndices>* dispersion) const {
    for (size_t i = 0; i < m_layers.size(); ++i) {
        const float index = Layer(i).GetRefractiveIndex(dispersion);
        // The first layer with a positive index decides, so the order of the layers matters; 0
        // means that none has one.
        if (index > 0.0f) return index;
    }
    return 0.0f;
}

bool LayeredBSDF::SetOuterMedium(float index, const Handle<DispersionIndices>* dispersion) {
    bool any = false;
    for (BSDF*& layer : m_layers) {
        if (!layer) {
            // The new default is owned by this object and replaces the null entry, so later calls
            // through Layer() see the medium set here.
            m_ownedDefaults.push_back(std::make_unique<BSDF>());
            layer = m_ownedDefaults.back().get();
        }
        // The loop does not stop at the first success, because each layer has to receive the
        // medium.
        if (layer->SetOuterMedium(index, dispersion)) any = true;
    }
    return any;
}

}  // namespace vsdk

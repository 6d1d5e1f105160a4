// primary_sample_generator.cpp: lazy large and small steps over the selected sample list.
// An entry catches up on the small steps it missed only when a path draws it again.
#include "path_space/primary_sample_generator.h"

#include <cmath>

namespace vsdk {

PrimarySampleGenerator::PrimarySampleGenerator(float mutationDistance)
    : m_mutationDistance(mutationDistance) {}

bool PrimarySampleGenerator::Seed(uint32_t seed) {
    m_twister.Seed(seed);
    return true;
}

float PrimarySampleGenerator::NextFloat() {
    float value;
    if (PopQueued(value)) return value;
    return Record(SampleStep());
}

void PrimarySampleGenerator::BeginProposal(uint32_t chainTime, uint32_t lastLargeStepTime,
                                           bool largeStep) {
    m_chainTime = chainTime;
    m_lastLargeStepTime = lastLargeStepTime;
    m_minimumTime = chainTime < lastLargeStepTime ? chainTime : lastLargeStepTime;
    m_maximumTime = chainTime < lastLargeStepTime ? lastLargeStepTime : chainTime;
    m_largeStep = largeStep;
    m_sampleIndex = 0;
}

void PrimarySampleGenerator::SelectSamples(Array<PrimarySample>* samples,
                                           Array<PrimarySample>* backup, uint32_t keepCount) {
    m_samples = samples;
    m_backup = backup;
    m_keepCount = keepCount;
    m_sampleIndex = 0;
}

float PrimarySampleGenerator::SampleStep() {
    // Without a list there is nothing to replay: plain fresh numbers.
    if (!m_samples || !m_backup) return NextUniform();
    const uint32_t index = m_sampleIndex++;
    const auto size = static_cast<uint32_t>(m_samples->Size());
    if (index >= size) {
        m_samples->InsertRange(size, index - size + 1, nullptr, -1);
        for (uint32_t k = size; k <= index; ++k)
            (*m_samples)[k] = PrimarySample{NextUniform(), m_lastLargeStepTime};
    }
    PrimarySample& entry = (*m_samples)[index];
    if (entry.time == m_chainTime) return entry.value;
    if (m_largeStep) {
        m_backup->Append(entry);
        entry = PrimarySample{NextUniform(), m_chainTime};
        return entry.value;
    }
    if (index < m_keepCount) {
        m_backup->Append(entry);
        entry.time = m_chainTime;
        return entry.value;
    }
    // An entry from before the last accepted large step starts again from a fresh value.
    if (entry.time < m_minimumTime || entry.time > m_maximumTime) {
        entry = PrimarySample{NextUniform(), m_lastLargeStepTime};
    }
    const uint32_t behind = entry.time < m_chainTime ? m_chainTime - entry.time : 0;
    const uint32_t missed = behind > 1 ? behind - 1 : 0;
    for (uint32_t k = 0; k < missed; ++k)
        Perturb(entry);
    if (missed > 0) entry.time = m_chainTime - 1;
    // The backup holds the value the current state has for this entry.
    m_backup->Append(entry);
    Perturb(entry);
    entry.time = m_chainTime;
    return entry.value;
}

void PrimarySampleGenerator::Perturb(PrimarySample& entry) {
    const float u = NextUniform();
    float value = entry.value + (2.0f * u - 1.0f) * m_mutationDistance;
    if (value > 1.0f)
        value -= 1.0f;
    else if (value < 0.0f)
        value += 1.0f;
    // A distance of 1 or more can leave the single wrap outside [0, 1].
    if (value > 1.0f || value < 0.0f) value -= std::floor(value);
    // A non-finite distance would leave no usable number: the entry stays.
    if (std::isfinite(value)) entry.value = value;
}

}  // namespace vsdk

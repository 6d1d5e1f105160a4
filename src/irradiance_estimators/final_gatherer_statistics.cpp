// final_gatherer_statistics.cpp: the gathering counters and the report gatherer 0 writes.
// The module adds the other gatherers' counters into gatherer 0 before it shuts them down.
#include "foundation/log_stream.h"
#include "irradiance_estimators/final_gatherer.h"

namespace vsdk {

void FinalGatherer::MergeCounters(const FinalGatherer& other) {
    m_gatherings += other.m_gatherings;
    m_interpolations += other.m_interpolations;
}

void FinalGatherer::WriteStatistics(LogStream& log) const {
    log << "Final Gathering Statistics and Information\n";
    log << "Max Gathering Depth : " << m_maxGatheringDepth
        << ", Max Tracing Depth : " << m_maxTracingDepth << "\n";
    log << "Gathering Rays : " << settings.rays
        << ", Interpolation Accuracy : " << settings.accuracy << "\n";
    log << "Total Gatherings : " << m_gatherings << ", Total Interpolations : " << m_interpolations
        << "\n";
}

}  // namespace vsdk

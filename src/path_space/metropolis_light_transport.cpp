// metropolis_light_transport.cpp: the "Metropolis Light Transport" module: parameters and
// copies, and the generator of its render. The chain, its start, its passes have their own
// sources.
#include "path_space/metropolis_light_transport.h"

#include <algorithm>

namespace vsdk {
namespace {

// SeedPathsValue writes this word and ReadSeedPaths compares against it, so a value that was read
// out can be set again unchanged.
constexpr const char* kAutomatic = "Automatic";

// The position in this list is the index kept in m_filtering, whose default 0 selects "None";
// reordering the entries would change what a stored index means.
constexpr const char* kFilteringOptions[] = {"None", "Gauss"};
// These repeat the initial values of m_redistributionLimits, so a new module already behaves as if
// the switch had been turned on. Change both together.
constexpr uint32_t kRedistributionOn[MetropolisLightTransport::kRedistributionLimitCount] = {
    128, 128, 512, 512, 512};

}  // namespace

MetropolisLightTransport::MetropolisLightTransport() = default;

MetropolisLightTransport::~MetropolisLightTransport() = default;

namespace {

// The lower bound is −1 rather than 0 or 1 so that the integer form of the automatic setting stays
// within the range.
constexpr ParameterSpec kSeedPathsParameter =
    AtLeast({"Seed Paths", ParameterType::kInteger,
             "Defines the number of seed paths used to calculate the initial distribution as "
             "well as the average image brightness (used to scale the samples afterwards)."},
            MetropolisLightTransport::kAutomaticSeedPaths);
constexpr ParameterSpec kLargeStepProbabilityParameter{
    "Large Step Probability", ParameterType::kReal,
    "Defines the probability of generated an independent path making a large step "
    "something that makes possible to more uniformly sample the path space."};
constexpr ParameterSpec kMaxMutationDistanceParameter{
    "Max Mutation Distance", ParameterType::kReal,
    "The distance that a sample is allowed to mutate in the random numbers space. The "
    "distance should be inside (0,0.5)."};
constexpr ParameterSpec kLiveProbabilityParameter{
    "Live Probability", ParameterType::kReal,
    "Defines the probability of extending the path, i.e. evaluating the transfer by "
    "extending the path by another vertex."};
// The bound of 0 matters because the member is unsigned: −1 would turn into 4294967295, a limit
// the rejection count would practically never reach.
constexpr ParameterSpec kMaxConsecutiveRejectionsParameter =
    AtLeast({"Max Consecutive Rejections", ParameterType::kInteger,
             "Defines the number of maximum rejections after which mutation will be forced to be "
             "accepted. Leads to better performance and render bias (which is unnoticeable in most "
             "cases)."},
            0);
constexpr ParameterSpec kBidirectionalParameter{
    "Bidirectional", ParameterType::kBoolean,
    "If true, mutations will be applied on bidirectional paths which is a better way to "
    "evaluate difficult indirect lighting cases."};
constexpr ParameterSpec kVolumetricScatteringParameter{
    "Volumetric Scattering", ParameterType::kBoolean, "", {}, {}, false};
constexpr ParameterSpec kRedistributionParameter{
    "Redistribution", ParameterType::kBoolean, "", {}, {}, false};

}  // namespace

const ParameterTable& MetropolisLightTransport::GetParameterTable() const {
    using T = MetropolisLightTransport;
    using enum ParameterRule;
    // The rows bind pointers to members, not to an object, so one static table serves every
    // instance and the returned reference stays valid after the call.
    static constexpr ParameterSpec kParameters[] = {
        DepthRow(),
        IterationsRow(),
        LightflowRow(),
        Bound(kSeedPathsParameter, BindValue<&T::SeedPathsValue, &T::ReadSeedPaths>),
        Bound(kLargeStepProbabilityParameter, BindMember<kReal, &T::m_largeStepProbability, T>),
        Bound(kMaxMutationDistanceParameter, BindMember<kReal, &T::m_maxMutationDistance, T>),
        Bound(kLiveProbabilityParameter, BindMember<kReal, &T::m_liveProbability, T>),
        Bound(kMaxConsecutiveRejectionsParameter,
              BindMember<kInteger, &T::m_maxConsecutiveRejections, T>),
        Bound(kBidirectionalParameter, BindMember<kSwitch, &T::m_bidirectional, T>),
        SuperSamplingRow(),
        ImageFilenameRow(),
        SeedRow(),
        Bound(kVolumetricScatteringParameter, BindMember<kSwitch, &T::m_volumetricScattering, T>),
        Bound(FilteringRow(kFilteringOptions), BindMember<kIndex, &T::m_filtering, T>),
        Bound(kRedistributionParameter, BindValue<nullptr, &T::ReadRedistribution>),
    };
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
}

// The engine's handle owns the generator; m_generator and the three sample records hold plain
// pointers to the same object. All five must be set together: a record left on another generator
// would draw numbers outside the chain's primary samples, and one left on a released generator
// would dangle.
void MetropolisRender::InstallGenerator() {
    m_generator = new PrimarySampleGenerator(m_maxMutationDistance);
    m_engine.generator = Handle<RandomGenerator>(m_generator);
    m_engine.walkSample.random = m_generator;
    m_engine.emissionSample.random = m_generator;
    m_engine.connectionSample.random = m_generator;
}

Handle<Module> MetropolisLightTransport::Clone() const {
    return Handle<Module>(new MetropolisLightTransport(*this));
}

// Only −1 is turned into the word; a count such as 50000 is reported as an Integer.
bool MetropolisLightTransport::SeedPathsValue(ParameterValue& value) const {
    value = m_seedPaths == kAutomaticSeedPaths ? ParameterValue(kAutomatic)
                                               : ParameterValue::Integer(m_seedPaths);
    return true;
}

// Integer −1 and the string "Automatic" both store −1. Another string or type returns false and
// leaves the previous count in place.
bool MetropolisLightTransport::ReadSeedPaths(const ParameterValue& value) {
    if (value.GetType() == ParameterType::kInteger) {
        m_seedPaths = value.GetInteger();
    } else if (value.GetType() == ParameterType::kString && value.GetString().Equals(kAutomatic)) {
        m_seedPaths = kAutomaticSeedPaths;
    } else {
        return false;
    }
    return true;
}

// The switch itself is not stored, only its effect on the five limits, which is why its table row
// has no function to read it back. Turning it off zeroes them all, and turning it on again
// restores the fixed values 128, 128, 512, 512, 512.
bool MetropolisLightTransport::ReadRedistribution(const ParameterValue& value) {
    const bool on = value.GetBoolean();
    for (uint32_t k = 0; k < kRedistributionLimitCount; ++k)
        m_redistributionLimits[k] = on ? kRedistributionOn[k] : 0;
    return true;
}

}  // namespace vsdk

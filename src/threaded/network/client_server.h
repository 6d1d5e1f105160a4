// client_server.h: the records of the network roles: a server's client table, job lists.
// The client table is only touched under the process-wide client-table mutex.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/array.h"
#include "foundation/string.h"

namespace vsdk {

/// One peer a server has heard from, keyed by its numeric address.
struct ClientRecord {
    static constexpr uint32_t kActive = 1;
    static constexpr uint32_t kSignedOff = 2;

    String address;
    uint32_t state = kActive;
    uint32_t threadCount = 0;
    uint32_t firstContact = 0;
    uint32_t lastImage = 0;
    uint32_t lastContact = 0;
    uint32_t imageCount = 0;
    /// The sum of its images' weights; after the server's render, its share of the final
    /// weight.
    double weight = 0.0;
    /// The threads of all its subscriptions: bounded, so that no peer uses up the indices.
    uint32_t subscribedThreads = 0;
};

/// The jobs behind the job roles: files named base + "_%04u" + extension, one per job.
/// The job mutex guards the cursor and the queue.
struct JobList {
    uint32_t jobCount = 0;
    std::vector<uint8_t> done;
    int32_t threadTotal = 0;
    String baseName;
    String extension;
    std::vector<int32_t> queue;
    uint32_t cursor = 0;
    std::mutex mutex;

    /// base + "_%04u" + extension for job.
    String FileName(uint32_t job) const;
};

/// The upload interval in seconds of a client whose image body has bytes bytes: 300 up to
/// 10^7 bytes, 1200 from 1.5 × 10^8 on, and a linear blend between.
uint32_t ComputeUploadInterval(int64_t bytes);

}  // namespace vsdk

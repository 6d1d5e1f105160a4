// client_server.h: the records of the network roles: a server's client table, job lists.
// The client table is only touched under the process-wide client-table mutex.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/array.h"
#include "foundation/log_stream.h"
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

/// Connections a server thread serves at once. While that many have begun their bodies, the
/// next ones wait to be accepted.
constexpr size_t kMaxConnections = 128;

/// The image bodies a server receives at once may hold this many bytes, or one body when a
/// single image is larger: each grows to the image's size, and peers can open many.
constexpr uint64_t kImageBodyBudget = uint64_t{1} << 30;

/// Why something a peer sent was refused. Each reason has its own lines.
enum class Refusal : uint32_t {
    kImageUnsubscribed,
    kImageOutOfRange,
    kImageShort,
    kImageLong,
    kImageCrowded,
    kSubscription,
    kMessageUnknown,
    kMessageUnexpected,
    kMessageCutShort,
    kControlFromElsewhere,
    kFileUnknownJob,
    kFileBusy,
    kFileShort,
    kFileLong,
    kAnswerUnknown,
    kAnswerIndex,
};

/// The refusals of one server thread, or of one client's subscription, logged so that a flood
/// of bad messages cannot flood the log: per peer and reason the first one in full, the rest
/// counted and summed up in one line at most once per summary interval of the network timing,
/// and at the end. Used by one thread at a time.
class RefusalLog {
  public:
    /// Logs "Warning: <what> from <peer><detail> <why>" into log (the log of the tracer the
    /// refusals are of) when it is peer's first refusal for reason; otherwise counts it.
    void Refuse(LogStream& log, Refusal reason, const String& peer,
                const String& detail = String());
    /// Writes a summary line for every reason with refusals counted since its last line: when
    /// the summary interval has passed, or at once when final. A final summary forgets the
    /// peers, so that the next render logs their first refusals in full again.
    void Summarize(LogStream& log, bool final);
    /// Whether refusals wait for their summary line.
    bool HasCounted() const;

  private:
    struct Entry {
        String peer;
        Refusal reason;
        uint64_t counted = 0;
    };

    std::vector<Entry> m_entries;
    /// The network clock's seconds when no refusal last waited for its summary.
    uint32_t m_quietSince = 0;
};

/// The upload interval in seconds of a client whose image body has bytes bytes: 300 up to
/// 10^7 bytes, 1200 from 1.5 × 10^8 on, and a linear blend between.
uint32_t ComputeUploadInterval(int64_t bytes);

}  // namespace vsdk

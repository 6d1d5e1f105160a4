// network_protocol.h: the messages render nodes exchange over TCP, and their timing.
// Little-endian 16-byte headers (magic 0x564F); one message per connection.
#pragma once

#include <cstdint>

#include "foundation/accumulation_buffer.h"
#include "foundation/string.h"
#include "foundation/tcp_socket.h"

namespace vsdk {

constexpr uint32_t kNetworkMagic = 0x564F;
constexpr uint32_t kMessageHeaderSize = 16;
/// Bytes per pixel of an image body: three 32-bit floats.
constexpr uint32_t kPixelBytes = 12;
/// The job index a next-job answer carries when no job is left.
constexpr uint32_t kNoJob = 0xFFFFFFFFu;

/// The message types, as their header carries them.
enum MessageType : uint32_t {
    kStopWhenIdleMessage = 0,
    kSignOffMessage = 1,
    kImageMessage = 2,
    kSubscribeMessage = 3,
    kPollMessage = 4,
    kSubscribeAnswer = 5,
    kNextJobRequest = 6,
    kNextJobAnswer = 7,
    kFileUploadMessage = 8,
    kShutDownMessage = 9,
};
constexpr uint32_t kHighestMessageType = kShutDownMessage;

/// The header every message opens with. An image message carries its weight, a double, in
/// place of the two argument words.
struct NetworkMessageHeader {
    uint32_t magic = kNetworkMagic;
    uint32_t type = 0;
    uint32_t argument0 = 0;
    uint32_t argument1 = 0;

    double GetWeight() const;
    void SetWeight(double weight);
    /// A known magic and type.
    bool IsValid() const { return magic == kNetworkMagic && type <= kHighestMessageType; }

    void Pack(uint8_t (&bytes)[kMessageHeaderSize]) const;
    static NetworkMessageHeader Unpack(const uint8_t (&bytes)[kMessageHeaderSize]);
};

/// The waits of network rendering; tests shorten them. clock gives the whole seconds the
/// client table records.
struct NetworkTiming {
    /// The render coordinator's tick and the final upload's retry.
    uint32_t tickMilliseconds = 2000;
    /// Between subscription attempts.
    uint32_t retryMilliseconds = 50;
    /// Every send and receive of a message.
    uint32_t timeoutSeconds = 10;
    /// How long a silent client still counts as live.
    uint32_t livenessSeconds = 70;
    /// At most one summary line of a peer's refused messages per reason in this time.
    uint32_t summarySeconds = 5;
    uint32_t (*clock)() = nullptr;

    uint32_t Now() const;
};

/// The process-wide timing (the defaults unless a test changed them).
NetworkTiming& GetNetworkTiming();

bool SendHeader(TcpSocket& socket, const NetworkMessageHeader& header);
bool ReceiveHeader(TcpSocket& socket, NetworkMessageHeader& header);

/// Opens a connection to host at port and sends the header.
bool OpenMessage(TcpSocket& socket, const String& host, int64_t port,
                 const NetworkMessageHeader& header);
/// One message on its own connection: the header, the body (when bodyLength > 0) and, when
/// answer is given, the 16-byte answer. True when every step succeeded.
bool SendNetworkMessage(const String& host, int64_t port, const NetworkMessageHeader& header,
                        const void* body, int64_t bodyLength, NetworkMessageHeader* answer);

/// The image's width × height pixels, row by row, as an image body.
int64_t ImageBodyLength(const AccumulationBuffer& image);
void EncodeImageBody(const AccumulationBuffer& image, uint8_t* bytes);
/// Adds an image body of the image's size to the image's pixels, channel by channel.
void AddImageBody(const uint8_t* bytes, AccumulationBuffer& image);

}  // namespace vsdk

// network_protocol.cpp: packing headers and image bodies, and sending one message.
// Numbers go out little-endian whatever the host's byte order.
#include "threaded/network/network_protocol.h"

#include <bit>
#include <ctime>

namespace vsdk {

namespace {

// Shifting the value instead of copying its memory fixes the byte order: 0x01020304 is stored as
// 04 03 02 01 on any host.
void PutWord(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetWord(const uint8_t* bytes) {
    uint32_t value = 0;
    // The cast comes before the shift because a bare uint8_t would be promoted to signed int, and
    // a byte of 0x80 or more shifted by 24 would reach its sign bit.
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return value;
}

uint32_t SystemSeconds() {
    return static_cast<uint32_t>(std::time(nullptr));
}

}  // namespace

// The two arguments carry the raw bits of the double, argument0 the low half. 1.0 is
// 0x3FF0000000000000, so it travels as argument0 = 0 and argument1 = 0x3FF00000.
double NetworkMessageHeader::GetWeight() const {
    return std::bit_cast<double>(static_cast<uint64_t>(argument0) |
                                 (static_cast<uint64_t>(argument1) << 32));
}

void NetworkMessageHeader::SetWeight(double weight) {
    const auto bits = std::bit_cast<uint64_t>(weight);
    argument0 = static_cast<uint32_t>(bits);
    argument1 = static_cast<uint32_t>(bits >> 32);
}

void NetworkMessageHeader::Pack(uint8_t (&bytes)[kMessageHeaderSize]) const {
    PutWord(bytes, magic);
    PutWord(bytes + 4, type);
    PutWord(bytes + 8, argument0);
    PutWord(bytes + 12, argument1);
}

// Must mirror the offsets in Pack. The magic is copied as it came, not compared.
NetworkMessageHeader NetworkMessageHeader::Unpack(const uint8_t (&bytes)[kMessageHeaderSize]) {
    NetworkMessageHeader header;
    header.magic = GetWord(bytes);
    header.type = GetWord(bytes + 4);
    header.argument0 = GetWord(bytes + 8);
    header.argument1 = GetWord(bytes + 12);
    return header;
}

// A clock set in the timing replaces the system time for every caller of Now.
uint32_t NetworkTiming::Now() const {
    return clock != nullptr ? clock() : SystemSeconds();
}

// One instance for the process, built on the first call. It is handed out by reference, so a
// changed timeout applies to later messages too.
NetworkTiming& GetNetworkTiming() {
    static NetworkTiming timing;
    return timing;
}

bool SendHeader(TcpSocket& socket, const NetworkMessageHeader& header) {
    uint8_t bytes[kMessageHeaderSize];
    header.Pack(bytes);
    return socket.Send(bytes, kMessageHeaderSize, nullptr, GetNetworkTiming().timeoutSeconds);
}

// The header is assigned only after all its bytes have arrived, so on failure it keeps its old
// contents.
bool ReceiveHeader(TcpSocket& socket, NetworkMessageHeader& header) {
    uint8_t bytes[kMessageHeaderSize];
    if (!socket.Receive(bytes, kMessageHeaderSize, nullptr, GetNetworkTiming().timeoutSeconds)) {
        return false;
    }
    header = NetworkMessageHeader::Unpack(bytes);
    return true;
}

// On success the socket stays connected, so that the caller can send a body or await an answer on
// it.
bool OpenMessage(TcpSocket& socket, const String& host, int64_t port,
                 const NetworkMessageHeader& header) {
    return socket.Connect(host, port, GetNetworkTiming().timeoutSeconds) &&
           SendHeader(socket, header);
}

// Without an answer requested, true means only that the sends succeeded, not that the peer
// accepted the message. With bodyLength 0 body is never used. Each step gets the full timeout
// anew, so a call can last longer than one timeout.
bool SendNetworkMessage(const String& host, int64_t port, const NetworkMessageHeader& header,
                        const void* body, int64_t bodyLength, NetworkMessageHeader* answer) {
    TcpSocket socket;
    if (!OpenMessage(socket, host, port, header)) return false;
    if (bodyLength > 0 &&
        !socket.Send(body, bodyLength, nullptr, GetNetworkTiming().timeoutSeconds)) {
        return false;
    }
    return answer == nullptr || ReceiveHeader(socket, *answer);
}

int64_t ImageBodyLength(const AccumulationBuffer& image) {
    // Widening the first factor keeps the whole product in 64 bits: 70000 × 70000 pixels already
    // exceed 32 bits.
    return static_cast<int64_t>(image.Width()) * image.Height() * kPixelBytes;
}

// Needs room for ImageBodyLength(image) bytes. Pixels go row by row as the bits of r, g and b, the
// layout AddImageBody reads back.
void EncodeImageBody(const AccumulationBuffer& image, uint8_t* bytes) {
    for (uint32_t y = 0; y < image.Height(); ++y) {
        for (uint32_t x = 0; x < image.Width(); ++x, bytes += kPixelBytes) {
            const RGB& pixel = image.Pixel(x, y);
            PutWord(bytes, std::bit_cast<uint32_t>(pixel.r));
            PutWord(bytes + 4, std::bit_cast<uint32_t>(pixel.g));
            PutWord(bytes + 8, std::bit_cast<uint32_t>(pixel.b));
        }
    }
}

// Adds to the pixels instead of replacing them, so bodies accumulate and one passed twice counts
// twice. The image's own size decides how much is read: bytes must hold ImageBodyLength(image)
// bytes.
void AddImageBody(const uint8_t* bytes, AccumulationBuffer& image) {
    for (uint32_t y = 0; y < image.Height(); ++y) {
        for (uint32_t x = 0; x < image.Width(); ++x, bytes += kPixelBytes) {
            RGB& pixel = image.Pixel(x, y);
            pixel.r += std::bit_cast<float>(GetWord(bytes));
            pixel.g += std::bit_cast<float>(GetWord(bytes + 4));
            pixel.b += std::bit_cast<float>(GetWord(bytes + 8));
        }
    }
}

}  // namespace vsdk

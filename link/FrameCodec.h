#pragma once
// Frame layout: FF FF FE FE, uint16 command, uint16 length (= payload + 6),
// payload, uint16 trailer (device address, 0 for the server). Little-endian.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

constexpr size_t kFrameOverhead = 10;
constexpr size_t kPayloadOffset = 8;

// Builds one frame: nlen + 10 bytes.
std::vector<uint8_t> buildframe(uint16_t cmdtype, std::span<const uint8_t> payload, uint16_t trailer);

// A complete frame cut out of the stream.
struct tFrame {
  uint16_t cmdtype = 0;
  std::span<const uint8_t> payload;  // valid only during the dispatch call
  uint16_t trailer = 0;
};

// The receive state: finds headers with a skipping scan and hands every complete frame to
// `dispatch`, in order, before recvdata returns. Whole frames are cut straight out of the
// received chunk; only bytes that cannot be cut yet (a trailing partial frame, or the last few
// bytes that may start a header) are held until the next chunk.
class tRecvState {
 public:
  using Dispatch = std::function<void(const tFrame&)>;
  using Active = std::function<bool()>;

  tRecvState(Dispatch dispatch, Active active);

  // `active` is asked once per chunk: when it is false (shutting down) the chunk is only held.
  void recvdata(std::span<const uint8_t> chunk);
  // Forgets the held bytes and any pending header: a new connection starts a new stream.
  void reset();

  // Observable state (field names as the registry knows them).
  size_t frecvlen() const { return fend - fstart; }
  uint16_t fcmdlen() const { return ffcmdlen; }  // the pending header's length field, 0 for none
  // The pending header's command and total size; meaningful only while fcmdlen() is not 0.
  uint16_t fcmdtype() const { return ffcmdtype; }
  uint16_t fcmdalllen() const { return ffcmdalllen; }
  size_t frecvbuflen() const { return FRecvBuf.size(); }
  std::span<const uint8_t> held() const { return {FRecvBuf.data() + fstart, frecvlen()}; }

 private:
  // Feeds chunk bytes to the held ones until what they start is finished or the chunk is used
  // up; returns the part of the chunk left to cut in place (empty when the bytes stay held).
  std::span<const uint8_t> finishHeld(std::span<const uint8_t> chunk);
  // Cuts and dispatches every frame in `bytes`; `off` is the first byte not consumed, kept
  // current before each dispatch so that a dispatch that throws leaves it exact.
  void cutFrames(std::span<const uint8_t> bytes, size_t& off);
  // Cuts the held bytes.
  void cutHeld();
  // Looks for the next header in b[0, n) (n > 8) after the one at 0, which is none; returns the
  // offset from which bytes are kept, with `total` the size of the frame found there or 0.
  static size_t findhead(const uint8_t* b, size_t n, uint32_t& total);
  void hold(std::span<const uint8_t> bytes);  // appends after the held bytes
  void compact();

  Dispatch fdispatch;
  Active factive;
  std::vector<uint8_t> FRecvBuf;
  size_t fstart = 0;  // read offset of the held bytes
  size_t fend = 0;
  uint16_t ffcmdlen = 0;
  uint16_t ffcmdtype = 0;
  uint16_t ffcmdalllen = 0;
};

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

// The receive state: appends received chunks, finds headers with a skipping scan
// and hands every complete frame to `dispatch`, in order, before recvdata returns.
class tRecvState {
 public:
  using Dispatch = std::function<void(const tFrame&)>;
  using Active = std::function<bool()>;

  tRecvState(Dispatch dispatch, Active active);

  void recvdata(std::span<const uint8_t> chunk);
  // Forgets the held bytes and any pending header: a new connection starts a new stream.
  void reset();

  // Observable state (field names as the registry knows them).
  size_t frecvlen() const { return fend - fstart; }
  uint16_t fcmdlen() const { return ffcmdlen; }
  uint16_t fcmdtype() const { return ffcmdtype; }
  uint16_t fcmdalllen() const { return ffcmdalllen; }
  size_t frecvbuflen() const { return FRecvBuf.size(); }
  std::span<const uint8_t> held() const { return {FRecvBuf.data() + fstart, frecvlen()}; }

 private:
  void dealbuf();
  void findhead();
  // Takes a well-formed header at pos (at least 9 bytes held from there); false when there is none.
  bool takeHeaderAt(const uint8_t* b, size_t pos);
  void compact();

  Dispatch fdispatch;
  Active factive;
  std::vector<uint8_t> FRecvBuf;
  size_t fstart = 0;  // read offset: consumed bytes are dropped once per chunk, not per frame
  size_t fend = 0;
  uint16_t ffcmdlen = 0;
  uint16_t ffcmdtype = 0;
  uint16_t ffcmdalllen = 0;
};

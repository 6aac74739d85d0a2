// JpegValidator: follows a JPEG file byte by byte and tells where its data stops being a JPEG.
//
// It walks the marker segments (SOI, APPn, COM, DQT, DHT, DRI, SOFn, SOS, DNL, EOI) and decodes the
// entropy-coded data of every scan with the file's own Huffman tables: each block's DC and AC
// symbols and their extra bits, the number of MCUs the frame size and sampling factors give, the
// restart markers (RST0..RST7 in turn, every restart-interval MCUs) and the byte stuffing (FF 00).
// An undefined Huffman code, an AC run past the 64th coefficient, a marker where none may stand,
// a restart marker out of turn, a segment whose length does not fit its content, or 64 equal
// bytes in a row inside entropy-coded data (no coder writes them; zeros and erased flash do) are
// where the data stops being this file.
//
// Decoded exactly: baseline and extended sequential Huffman scans (SOF0, SOF1), interleaved or
// not. Progressive (SOF2) and arithmetic-coded scans are followed by their markers, stuffing and
// restart markers only (their coefficient bits depend on earlier scans); a file of those is
// validated less strictly.
//
// The state is a plain value: copy it to try the same file on with other data (the gap search of
// the fragmented-JPEG carving does so at every candidate continuation).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class JpegValidator {
public:
    enum class Result : uint8_t {
        More,    // valid so far: give it the following bytes
        End,     // the end of image was reached: End() bytes long
        Error,   // the data stopped being this file at ErrorAt()
    };

    JpegValidator();

    // Takes the next `n` bytes of the file. After End or Error nothing more is taken.
    Result Feed(const uint8_t* data, size_t n);
    Result result() const { return result_; }
    // Bytes taken so far (the file offset of the next byte).
    uint64_t Position() const { return pos_; }
    // End: the file's size (the end of image marker included). Error: the offset of the byte at
    // which the data stopped being valid.
    uint64_t EndAt() const { return end_; }
    uint64_t ErrorAt() const { return end_; }
    // MCUs decoded in the scans so far (for tests and the choice between continuations).
    uint64_t Mcus() const { return mcus_; }
    // True once a start of scan has been passed (the entropy-coded data began).
    bool InScanData() const { return sawScan_; }
    // Error at an end of image that came before the scan was complete: the data of a wrong
    // continuation ran into the file's real end.
    bool FailedAtEndOfImage() const { return failedAtEoi_; }

    struct Huffman {
        // Canonical code: for each length 1..16, the first code, the count and the index of
        // its first value; values in code order.
        std::array<uint16_t, 17> firstCode{};
        std::array<uint16_t, 17> count{};
        std::array<uint16_t, 17> firstIndex{};
        std::array<uint8_t, 256> values{};
        bool defined = false;
    };

private:
    enum class Where : uint8_t {
        Soi0, Soi1, MarkerFf, MarkerCode, Length0, Length1, Segment, Entropy, EntropyFf, Done
    };
    Result Fail();
    Result Finish();
    bool SegmentComplete();
    bool StartScan();
    // Entropy-coded data: one bit at a time from the byte just taken.
    bool DecodeByte(uint8_t byte);
    bool StepBit(int bit);
    bool NextBlock();
    void Restart();

    Result result_ = Result::More;
    Where where_ = Where::Soi0;
    uint64_t pos_ = 0;
    uint64_t end_ = 0;
    uint8_t marker_ = 0;
    uint32_t segLength_ = 0;
    uint32_t segHave_ = 0;
    std::vector<uint8_t> seg_;   // the segment being read (DHT, SOF, SOS, DRI, DNL; others skipped)
    bool keepSegment_ = false;

    // Tables and frame.
    std::shared_ptr<std::array<Huffman, 8>> tables_;   // DC 0..3, AC 4..7; copied on write
    bool frame_ = false;
    bool sequential_ = true;   // SOF0 / SOF1 Huffman: decoded exactly
    uint16_t width_ = 0, height_ = 0;
    uint8_t components_ = 0;
    struct Component {
        uint8_t id = 0, h = 1, v = 1;
        uint8_t dc = 0, ac = 0;
    };
    std::array<Component, 4> comp_{};
    uint8_t hmax_ = 1, vmax_ = 1;
    uint16_t restartInterval_ = 0;
    bool sawScan_ = false;

    // The scan being decoded.
    uint8_t scanCount_ = 0;
    std::array<uint8_t, 4> scanComp_{};   // indexes into comp_
    uint8_t ss_ = 0, se_ = 63;
    uint64_t mcusWanted_ = 0;    // 0: not known (height given by DNL)
    uint64_t mcuDone_ = 0;
    uint64_t mcus_ = 0;
    uint32_t sinceRestart_ = 0;
    uint8_t nextRst_ = 0;
    uint8_t blockInMcu_ = 0, blocksInMcu_ = 0;
    std::array<uint8_t, 10> blockComp_{};   // component (scan index) of each block of the MCU
    // Huffman decoding of one symbol, then its extra bits.
    uint16_t code_ = 0;
    uint8_t codeLength_ = 0;
    uint8_t extraBits_ = 0;
    uint8_t k_ = 0;              // the coefficient being decoded (0: DC)
    bool scanDone_ = false;      // all MCUs decoded: only padding bits and a marker may follow
    bool padding_ = false;       // the scan or restart interval is complete: a marker must follow
    uint8_t maxDcBits_ = 11, maxAcBits_ = 10;
    uint8_t lastByte_ = 0;
    uint32_t sameBytes_ = 0;
    bool failedAtEoi_ = false;
};

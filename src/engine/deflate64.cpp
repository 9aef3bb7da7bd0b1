/*
 * Decodes a Deflate64 stream from input_ to output_, with the CRC-32 and count of the bytes it
 * produces. BitInput feeds bits least significant first from reads of at most inputlimit bytes in
 * all. Huffman turns each block's code lengths into a lookup table. Decoder reads block headers,
 * builds the codes and writes each byte into a 64 KiB circular window that is also the output
 * buffer, flushing it to the output, CRC and byteswritten whenever it fills and at the end. A stop
 * request is read only at those flushes.
 */
#include "engine/deflate64.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "engine/crc32.h"
#include "engine/zip_errors.h"

namespace morvalen::engine {
namespace {

// Every damage check ends decoding here with ECompressionError; bytes already flushed stay written
// to the output.
[[noreturn]] void damaged(const char* what) {
    throw ECompressionError(std::string("Decompression error: damaged Deflate64 data (") + what +
                            ")");
}

constexpr unsigned kMaxCodeBits = 15;
// The farthest distance is 49153 plus 14 extra bits of 16383, which is 65536, exactly one window.
// The mask works because the size is a power of two.
constexpr size_t kWindow = 65536;
constexpr size_t kWindowMask = kWindow - 1;

// Length symbols 257 to 285; the last one is where Deflate64 differs from deflate.
constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 3};
// Symbol 285 takes 16 extra bits, so its lengths run from 3 to 3 + 65535 = 65538.
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Distance symbols 0 to 31: 30 and 31 reach back into the second 32 KiB.
constexpr std::array<uint32_t, 32> kDistanceBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<uint8_t, 32> kDistanceExtra = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3, 4,
                                                    4,  5,  5,  6,  6,  7,  7,  8,  8,  9, 9,
                                                    10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// The compressed bits, least significant first. Past the end of the input the
// register is filled with zero bytes so that a look-ahead stays defined; using any of
// them is the data ending too soon.
class BitInput {
  public:
    // A negative limit reads until the stream ends; block is the size of each read.
    BitInput(TStream& in, int64_t limit, size_t block)
        : in_(in), remaining_(limit), block_(block), buf_(new uint8_t[block]) {}

    // Loads whole bytes until n bits are held; with n at most 16 the register never holds more
    // than 23 bits, well inside 64.
    uint32_t peek(unsigned n) {
        while (count_ < n) {
            bits_ |= static_cast<uint64_t>(nextbyte()) << count_;
            count_ += 8;
        }
        return static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1));
    }
    void drop(unsigned n) {
        bits_ >>= n;
        count_ -= n;
        // Padding bytes sit at the top of the register. For example, with one padding byte and 12
        // bits held, dropping 5 leaves 7 < 8, so a padding bit was used and the data ended too
        // soon.
        if (padding_ > 0 && count_ < 8 * padding_) damaged("unexpected end of data");
    }
    uint32_t take(unsigned n) {
        const uint32_t v = peek(n);
        drop(n);
        return v;
    }
    // Bits are loaded a byte at a time, so count_ % 8 is what is left of the partly used byte.
    void alignbyte() { drop(count_ % 8); }

  private:
    uint8_t nextbyte() {
        if (head_ == avail_) {
            size_t want = block_;
            // Never asks for more than the limit leaves, so bytes past the entry's stored size are
            // not taken.
            if (remaining_ >= 0) want = static_cast<size_t>(std::min<int64_t>(want, remaining_));
            avail_ = want ? in_.read(buf_.get(), want) : 0;
            if (remaining_ >= 0) remaining_ -= static_cast<int64_t>(avail_);
            head_ = 0;
        }
        // A read that gives nothing means the input is used up; a zero byte is supplied and
        // counted.
        if (head_ == avail_) {
            ++padding_;
            return 0;
        }
        return buf_[head_++];
    }

    TStream& in_;
    int64_t remaining_;
    size_t block_;
    std::unique_ptr<uint8_t[]> buf_;
    size_t head_ = 0;
    size_t avail_ = 0;
    uint64_t bits_ = 0;
    unsigned count_ = 0;
    unsigned padding_ = 0;
};

// A canonical Huffman code as one table indexed by the next 15 input bits: each entry
// holds symbol << 4 | code length, 0 where no code starts (an incomplete code).
class Huffman {
  public:
    // left counts the codes still free at each length; below zero the lengths claim more codes
    // than exist. A code with free codes left over is accepted, and its unused table slots stay 0
    // for decode to reject. Length 0 marks a symbol with no code, so count[0] is cleared.
    void build(const uint8_t* lengths, size_t n) {
        std::array<unsigned, kMaxCodeBits + 1> count{};
        for (size_t i = 0; i < n; ++i) ++count[lengths[i]];
        count[0] = 0;
        int left = 1;
        for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
            left = 2 * left - static_cast<int>(count[len]);
            if (left < 0) damaged("over-subscribed code");
        }
        std::array<unsigned, kMaxCodeBits + 2> next{};
        for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
            next[len + 1] = (next[len] + count[len]) << 1;
        }
        table_.fill(0);
        for (size_t sym = 0; sym < n; ++sym) {
            const unsigned len = lengths[sym];
            if (len == 0) continue;
            const unsigned code = next[len]++;
            unsigned reversed = 0;
            // Codes are defined most significant bit first but arrive least significant first, so
            // the table is indexed by the reversed code.
            for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
            const auto entry = static_cast<uint16_t>(sym << 4 | len);
            // Fills every index whose low len bits equal the code: a 7-bit code fills 32768 / 128
            // = 256 slots.
            for (size_t k = reversed; k < table_.size(); k += size_t{1} << len) table_[k] = entry;
        }
    }
    unsigned decode(BitInput& in) const {
        const uint16_t entry = table_[in.peek(kMaxCodeBits)];
        if (entry == 0) damaged("invalid code");
        // Only the code's own bits are dropped, so the look-ahead of 15 bits trips the padding
        // check only if the code itself runs past the end.
        in.drop(entry & 15);
        return entry >> 4;
    }

  private:
    std::array<uint16_t, size_t{1} << kMaxCodeBits> table_{};
};

class Decoder {
  public:
    Decoder(TDeCompressor& owner, TStream& in, TStream& out)
        : owner_(owner),
          out_(out),
          bits_(in, owner.inputlimit, std::max<size_t>(owner.BufferSize, 65536)),
          window_(new uint8_t[kWindow]) {}

    // Each block starts with its last-block bit, then a 2-bit type; the final flush passes on
    // whatever the window still holds.
    void run() {
        bool last = false;
        while (!last && !stopped_) {
            last = bits_.take(1) != 0;
            switch (bits_.take(2)) {
                case 0:
                    storedblock();
                    break;
                case 1:
                    fixedcodes();
                    codedblock();
                    break;
                case 2:
                    dynamiccodes();
                    codedblock();
                    break;
                default:
                    damaged("invalid block type");
            }
        }
        flush();
    }

  private:
    void put(uint8_t byte) {
        window_[pos_ & kWindowMask] = byte;
        ++pos_;
        // Flushing when the window holds kWindow unwritten bytes keeps the next put from
        // overwriting one that is not yet written.
        if (pos_ - flushed_ == kWindow) flush();
    }
    void flush() {
        while (flushed_ < pos_) {
            const size_t at = flushed_ & kWindowMask;
            // A run that wraps past the end of the window is written in two pieces.
            const size_t n = std::min<uint64_t>(pos_ - flushed_, kWindow - at);
            owner_.crc = crc32update(owner_.crc, window_.get() + at, n);
            out_.write(window_.get() + at, n);
            owner_.byteswritten += static_cast<int64_t>(n);
            flushed_ += n;
        }
        if (owner_.Terminated || (owner_.StopRequested && owner_.StopRequested())) stopped_ = true;
    }

    void storedblock() {
        bits_.alignbyte();
        const uint32_t len = bits_.take(16);
        // The second 16 bits must be the complement of the length.
        if ((len ^ bits_.take(16)) != 0xFFFF) damaged("stored block length");
        for (uint32_t i = 0; i < len; ++i) put(static_cast<uint8_t>(bits_.take(8)));
    }

    // The fixed distance code has 32 codes of 5 bits, so symbols 30 and 31 are usable here too.
    void fixedcodes() {
        std::array<uint8_t, 288> lit{};
        std::fill(lit.begin(), lit.begin() + 144, 8);
        std::fill(lit.begin() + 144, lit.begin() + 256, 9);
        std::fill(lit.begin() + 256, lit.begin() + 280, 7);
        std::fill(lit.begin() + 280, lit.end(), 8);
        std::array<uint8_t, 32> dist;
        dist.fill(5);
        literals_.build(lit.data(), lit.size());
        distances_.build(dist.data(), dist.size());
    }

    void dynamiccodes() {
        const unsigned nlit = bits_.take(5) + 257;
        const unsigned ndist = bits_.take(5) + 1;
        const unsigned ncode = bits_.take(4) + 4;
        std::array<uint8_t, 19> codelengths{};
        // The lengths arrive in kCodeLengthOrder; those not sent stay 0.
        for (unsigned i = 0; i < ncode; ++i) codelengths[kCodeLengthOrder[i]] = bits_.take(3);
        Huffman lengthcode;
        lengthcode.build(codelengths.data(), codelengths.size());
        std::array<uint8_t, 288 + 32> lengths{};
        unsigned n = 0;
        while (n < nlit + ndist) {
            const unsigned sym = lengthcode.decode(bits_);
            if (sym < 16) {
                lengths[n++] = static_cast<uint8_t>(sym);
                continue;
            }
            uint8_t value = 0;
            unsigned repeat;
            if (sym == 16) {
                // Symbol 16 repeats the previous length 3 to 6 times; 17 and 18 leave value at 0
                // and repeat zero 3 to 10 or 11 to 138 times.
                if (n == 0) damaged("repeat with no length before it");
                value = lengths[n - 1];
                repeat = 3 + bits_.take(2);
            } else if (sym == 17) {
                repeat = 3 + bits_.take(3);
            } else {
                repeat = 11 + bits_.take(7);
            }
            // nlit + ndist is at most 288 + 32, the array's size, so this check also keeps the
            // fill inside it.
            if (n + repeat > nlit + ndist) damaged("too many code lengths");
            std::fill_n(lengths.begin() + n, repeat, value);
            n += repeat;
        }
        // Without code 256 a block could never end.
        if (lengths[256] == 0) damaged("no end-of-block code");
        literals_.build(lengths.data(), nlit);
        distances_.build(lengths.data() + nlit, ndist);
    }

    void codedblock() {
        while (!stopped_) {
            const unsigned sym = literals_.decode(bits_);
            if (sym < 256) {
                put(static_cast<uint8_t>(sym));
                continue;
            }
            if (sym == 256) return;
            // nlit can reach 288, so symbols 286 and 287 can appear and are refused here.
            if (sym > 285) damaged("invalid length code");
            const size_t i = sym - 257;
            const uint32_t length = kLengthBase[i] + bits_.take(kLengthExtra[i]);
            const unsigned dsym = distances_.decode(bits_);
            if (dsym >= kDistanceBase.size()) damaged("invalid distance code");
            const uint32_t distance = kDistanceBase[dsym] + bits_.take(kDistanceExtra[dsym]);
            if (distance > pos_) damaged("distance before the start");
            // Copies byte by byte so an overlapping match repeats fresh output: distance 1 with
            // length 5 writes the last byte five times. At distance 65536 the source slot is the
            // one about to be overwritten, and it is read first.
            for (uint32_t k = 0; k < length; ++k) put(window_[(pos_ - distance) & kWindowMask]);
        }
    }

    TDeCompressor& owner_;
    TStream& out_;
    BitInput bits_;
    std::unique_ptr<uint8_t[]> window_;
    uint64_t pos_ = 0;      // bytes produced
    uint64_t flushed_ = 0;  // bytes passed on to the output
    bool stopped_ = false;
    Huffman literals_;
    Huffman distances_;
};

}  // namespace

// Resets the CRC register and count for this entry, adds the bytes written to totaldone and
// complements the register into the final CRC.
void TDeflate64Decompressor::inflatestream() {
    crc = 0xFFFFFFFF;
    byteswritten = 0;
    // The two tables are 64 KiB each: on the heap, not on a 4 MiB thread stack's share.
    auto decoder = std::make_unique<Decoder>(*this, input_, output_);
    decoder->run();
    totaldone += byteswritten;
    crc = ~crc;
}

}  // namespace morvalen::engine

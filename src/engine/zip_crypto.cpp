/*
 * Password-based ZIP encryption and decryption, for WinZip AES entries and the traditional cipher.
 * A password lives in a SecretText that wipes its bytes. openzipcrypto and openaes check a
 * password against an entry's header and return EntryKeys, or null when it does not fit.
 * TDecryptingStream reads an entry's payload through those keys, and for AES also feeds the
 * ciphertext to an HMAC whose code finish() checks after the payload; aesauthentic makes the same
 * check without decrypting. TEncryptingStream writes a fresh salt and verifier, encrypts with
 * AES-256, and appends the code in finish(), which follows the last write.
 */
#include "engine/zip_crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/crc32.h"
#include "engine/zip_records.h"

namespace morvalen::engine {
namespace {

// The PBKDF2 iteration count derivekeys uses for every AES key, when reading and when writing
// alike; another count would derive other keys and fail every verifier check.
constexpr int kIterations = 1000;
// The longest AES key (strength 3); every key array is sized for it, whatever the entry's
// strength.
constexpr size_t kMaxKey = 32;
constexpr size_t kSha1Size = 20;
// AES block size; the counters are laid out one per 16-byte block.
constexpr size_t kBlock = 16;
// Counter blocks encrypted per call into libcrypto.
constexpr size_t kBatchBlocks = 256;
// Authenticating, skipping, finishing and encrypting all move data through buffers of this size.
constexpr size_t kChunk = 64 * 1024;

// Maps the AES field's strength byte to a key length: 1, 2 and 3 give 16, 24 and 32 bytes. Any
// other value gives 0, which openaes treats as an entry it cannot open.
size_t aeskeysize(uint8_t strength) {
    switch (strength) {
        case 1:
            return 16;
        case 2:
            return 24;
        case 3:
            return 32;
        default:
            return 0;
    }
}

// Counter mode is built on plain ECB encryption of counter blocks; any size other than 16 or 24
// selects AES-256.
const EVP_CIPHER* ecbcipher(size_t keysize) {
    return keysize == 16   ? EVP_aes_128_ecb()
           : keysize == 24 ? EVP_aes_192_ecb()
                           : EVP_aes_256_ecb();
}

// Every libcrypto failure becomes an EZipError with one message, so callers handle it with the
// other zip errors.
[[noreturn]] void cryptofailure() {
    throw EZipError("The cryptographic library failed");
}

// HMAC-SHA1 through libcrypto's MAC interface.
class HmacSha1 {
  public:
    HmacSha1(const uint8_t* key, size_t keysize) {
        // The HMAC algorithm is fetched once and shared by all instances; a failed fetch stays
        // null, so every later construction raises.
        static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        if (!mac) cryptofailure();
        ctx_ = EVP_MAC_CTX_new(mac);
        // The params hold a pointer to this name, so it must live until EVP_MAC_init. It is a
        // writable array because the parameter constructor takes char*.
        char digest[] = "SHA1";
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_end()};
        // The half-built context is freed here because the destructor does not run when a
        // constructor throws.
        if (!ctx_ || EVP_MAC_init(ctx_, key, keysize, params) != 1) {
            EVP_MAC_CTX_free(ctx_);
            cryptofailure();
        }
    }
    ~HmacSha1() { EVP_MAC_CTX_free(ctx_); }
    HmacSha1(const HmacSha1&) = delete;
    HmacSha1& operator=(const HmacSha1&) = delete;

    void update(const uint8_t* data, size_t size) {
        // Empty updates are skipped, so a zero-byte read never reaches libcrypto.
        if (size > 0 && EVP_MAC_update(ctx_, data, size) != 1) cryptofailure();
    }
    // Returns the full 20-byte HMAC-SHA1; callers compare only its first kAesTagSize bytes.
    std::array<uint8_t, kSha1Size> final() {
        std::array<uint8_t, kSha1Size> out{};
        size_t got = 0;
        if (EVP_MAC_final(ctx_, out.data(), &got, out.size()) != 1) cryptofailure();
        return out;
    }

  private:
    EVP_MAC_CTX* ctx_ = nullptr;
};

// AES in counter mode as WinZip has it: a little-endian counter starting at 1. The
// key stream is made by libcrypto's AES over the counter blocks.
class AesCtr {
  public:
    AesCtr(const uint8_t* key, size_t keysize) {
        ctx_ = EVP_CIPHER_CTX_new();
        if (!ctx_ || EVP_EncryptInit_ex(ctx_, ecbcipher(keysize), nullptr, key, nullptr) != 1) {
            EVP_CIPHER_CTX_free(ctx_);
            cryptofailure();
        }
        EVP_CIPHER_CTX_set_padding(ctx_, 0);
    }
    ~AesCtr() {
        EVP_CIPHER_CTX_free(ctx_);
        wipe(stream_.data(), stream_.size());
    }
    AesCtr(const AesCtr&) = delete;
    AesCtr& operator=(const AesCtr&) = delete;

    // XORs the key stream into data in place, so encrypting and decrypting are one operation. The
    // stream carries over between calls: applying 10 bytes and then 6 uses key-stream bytes 0-9
    // and then 10-15, the same as one call of 16.
    void apply(uint8_t* data, size_t size) {
        while (size > 0) {
            if (used_ == available_) refill();
            const size_t n = std::min(size, available_ - used_);
            for (size_t i = 0; i < n; ++i) data[i] ^= stream_[used_ + i];
            used_ += n;
            data += n;
            size -= n;
        }
    }

  private:
    // Encrypts kBatchBlocks counter blocks at once, giving 4096 bytes of key stream. The counter
    // is incremented before use, so the first block holds 1 in its low 8 bytes, little-endian,
    // with the high 8 bytes left zero.
    void refill() {
        std::array<uint8_t, kBlock * kBatchBlocks> counters{};
        for (size_t b = 0; b < kBatchBlocks; ++b) {
            ++counter_;
            putle64(counters.data() + b * kBlock, counter_);
        }
        int got = 0;
        if (EVP_EncryptUpdate(ctx_, stream_.data(), &got, counters.data(),
                              static_cast<int>(counters.size())) != 1 ||
            got != static_cast<int>(counters.size())) {
            cryptofailure();
        }
        // apply refills only once every byte is used, so no partly used batch is ever discarded.
        used_ = 0;
        available_ = stream_.size();
    }

    EVP_CIPHER_CTX* ctx_ = nullptr;
    uint64_t counter_ = 0;
    std::array<uint8_t, kBlock * kBatchBlocks> stream_{};
    size_t used_ = 0, available_ = 0;
};

// The traditional cipher's three keys, as the application note defines them.
struct TraditionalKeys {
    std::array<uint32_t, 3> k{0x12345678u, 0x23456789u, 0x34567890u};

    static uint32_t crcbyte(uint32_t reg, uint8_t c) { return crc32updatetable(reg, &c, 1); }
    // Advances the three keys by one plaintext byte. The password bytes and then each decrypted
    // byte pass through here, so their order decides the keys.
    void update(uint8_t plain) {
        k[0] = crcbyte(k[0], plain);
        k[1] = (k[1] + (k[0] & 0xFF)) * 134775813u + 1;
        k[2] = crcbyte(k[2], static_cast<uint8_t>(k[1] >> 24));
    }
    // The next key-stream byte depends on k[2] alone; decrypt XORs it with the ciphertext and then
    // updates with the result.
    uint8_t streambyte() const {
        const uint32_t t = (k[2] | 2) & 0xFFFF;
        return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
    }
    uint8_t decrypt(uint8_t c) {
        const auto plain = static_cast<uint8_t>(c ^ streambyte());
        update(plain);
        return plain;
    }
};

// PBKDF2-HMAC-SHA1 over the password and salt: the AES key, the HMAC key and the
// two verifier bytes, in that order.
void derivekeys(const SecretText& password, std::span<const uint8_t> salt, size_t keysize,
                uint8_t* out) {
    const std::string_view p = password.view();
    // Draws 2*keysize+2 bytes in one run. For AES-256 that is 32 key bytes, 32 HMAC key bytes and
    // 2 verifier bytes, 66 in all, so out must hold that many.
    if (PKCS5_PBKDF2_HMAC(p.data(), static_cast<int>(p.size()), salt.data(),
                          static_cast<int>(salt.size()), kIterations, EVP_sha1(),
                          static_cast<int>(2 * keysize + kAesVerifierSize), out) != 1) {
        cryptofailure();
    }
}

}  // namespace

// The keys a checked password yields for one entry; all key material, including the traditional
// cipher's state, is wiped on destruction.
class EntryKeys {
  public:
    ~EntryKeys() {
        wipe(key.data(), key.size());
        wipe(mackey.data(), mackey.size());
        wipe(traditional.k.data(), sizeof traditional.k);
    }
    bool aes = false;
    uint8_t strength = 0;
    size_t keysize = 0;
    std::array<uint8_t, kMaxKey> key{};
    std::array<uint8_t, kMaxKey> mackey{};
    TraditionalKeys traditional;  // after the 12-byte header
};

// OPENSSL_cleanse is used so the clearing cannot be dropped as a dead store; a null pointer or
// zero size does nothing.
void wipe(void* data, size_t size) {
    if (data && size) OPENSSL_cleanse(data, size);
}

// make_unique zero-fills a buffer one byte longer than the text, so a terminator follows the
// copied bytes.
SecretText::SecretText(std::string_view text)
    : data_(std::make_unique<char[]>(text.size() + 1)), size_(text.size()) {
    std::copy(text.begin(), text.end(), data_.get());
}

SecretText::~SecretText() {
    wipe(data_.get(), size_);
}

Password makepassword(std::string_view text) {
    return std::make_shared<const SecretText>(text);
}

// Parses the field's data after its 4-byte id and size: version, the vendor mark 'AE', strength
// and method. Data under 7 bytes or without the mark yields nothing.
std::optional<AesField> readaesfield(std::span<const uint8_t> data) {
    if (data.size() < 7 || data[2] != 'A' || data[3] != 'E') return std::nullopt;
    AesField f;
    f.version = getle16(data.data());
    f.strength = data[4];
    f.method = getle16(data.data() + 5);
    return f;
}

// Appends the whole 11-byte record: id, a data size of 7, then the same seven bytes readaesfield
// parses.
void appendaesfield(std::string& extra, const AesField& field) {
    uint8_t raw[11];
    putle16(raw, kAesExtraId);
    putle16(raw + 2, 7);
    putle16(raw + 4, field.version);
    raw[6] = 'A';
    raw[7] = 'E';
    raw[8] = field.strength;
    putle16(raw + 9, field.method);
    extra.append(reinterpret_cast<const char*>(raw), sizeof raw);
}

// The salt is half the key: 8, 12 or 16 bytes, and 0 for an unknown strength.
size_t aessaltsize(uint8_t strength) {
    return aeskeysize(strength) / 2;
}

// Feeds the password into the keys, then decrypts the 12-byte header; only its last byte is
// compared with check. On success the keys hold the state after the header, ready for the payload.
EntryKeysPtr openzipcrypto(const SecretText& password,
                           std::span<const uint8_t, kZipCryptoHeaderSize> header, uint8_t check) {
    auto keys = std::make_shared<EntryKeys>();
    for (char c : password.view()) keys->traditional.update(static_cast<uint8_t>(c));
    uint8_t last = 0;
    for (uint8_t c : header) last = keys->traditional.decrypt(c);
    if (last != check) return nullptr;
    return keys;
}

EntryKeysPtr openaes(const SecretText& password, uint8_t strength,
                     std::span<const uint8_t> saltandverifier) {
    // Strength 3 expects 16 salt bytes plus 2 verifier bytes, 18 in all; any other length, or an
    // unknown strength, returns null before any derivation.
    const size_t keysize = aeskeysize(strength);
    const size_t saltsize = keysize / 2;
    if (keysize == 0 || saltandverifier.size() != saltsize + kAesVerifierSize) return nullptr;
    std::array<uint8_t, 2 * kMaxKey + kAesVerifierSize> derived{};
    derivekeys(password, saltandverifier.first(saltsize), keysize, derived.data());
    // The two verifier bytes are compared in constant time; derived is wiped whether or not they
    // match.
    const bool right = CRYPTO_memcmp(derived.data() + 2 * keysize,
                                     saltandverifier.data() + saltsize, kAesVerifierSize) == 0;
    EntryKeysPtr result;
    if (right) {
        auto keys = std::make_shared<EntryKeys>();
        keys->aes = true;
        keys->strength = strength;
        keys->keysize = keysize;
        std::copy_n(derived.data(), keysize, keys->key.data());
        std::copy_n(derived.data() + keysize, keysize, keys->mackey.data());
        result = std::move(keys);
    }
    wipe(derived.data(), derived.size());
    return result;
}

// Bytes before the encrypted payload: salt plus verifier for AES (18 for AES-256), otherwise the
// traditional 12-byte header.
size_t headersize(const EntryKeys& keys) {
    return keys.aes ? keys.keysize / 2 + kAesVerifierSize : kZipCryptoHeaderSize;
}

// Only AES entries carry an authentication code after the payload.
size_t trailersize(const EntryKeys& keys) {
    return keys.aes ? kAesTagSize : 0;
}

namespace {

// Reads the stored code straight after the payload; a short read counts as a mismatch.
bool tagmatches(HmacSha1& mac, TStream& in) {
    uint8_t stored[kAesTagSize];
    if (in.read(stored, sizeof stored) != sizeof stored) return false;
    const auto computed = mac.final();
    return CRYPTO_memcmp(computed.data(), stored, kAesTagSize) == 0;
}

}  // namespace

// Checks the HMAC over payload ciphertext bytes from in's current position, and the code after
// them, without decrypting. A short input returns false.
bool aesauthentic(TStream& in, int64_t payload, const EntryKeys& keys) {
    HmacSha1 mac(keys.mackey.data(), keys.keysize);
    std::vector<uint8_t> buffer(kChunk);
    while (payload > 0) {
        const auto want = static_cast<size_t>(std::min<int64_t>(payload, kChunk));
        const size_t got = in.read(buffer.data(), want);
        mac.update(buffer.data(), got);
        if (got < want) return false;
        payload -= static_cast<int64_t>(got);
    }
    return tagmatches(mac, in);
}

// Cipher state for one pass over the payload, rebuilt from the keys whenever the stream restarts;
// the traditional keys resume where the header check left them.
struct TDecryptingStream::State {
    explicit State(const EntryKeys& keys) {
        if (keys.aes) {
            ctr = std::make_unique<AesCtr>(keys.key.data(), keys.keysize);
            mac = std::make_unique<HmacSha1>(keys.mackey.data(), keys.keysize);
        }
        traditional = keys.traditional;
    }
    ~State() { wipe(traditional.k.data(), sizeof traditional.k); }
    std::unique_ptr<AesCtr> ctr;
    std::unique_ptr<HmacSha1> mac;
    TraditionalKeys traditional;
};

// Records where the payload starts in input so restart can seek back to it; a negative payload
// counts as empty.
TDecryptingStream::TDecryptingStream(TStream& input, int64_t payload, EntryKeysPtr keys)
    : input_(input),
      start_(input.position()),
      payload_(std::max<int64_t>(payload, 0)),
      keys_(std::move(keys)),
      state_(std::make_unique<State>(*keys_)) {}

TDecryptingStream::~TDecryptingStream() = default;

void TDecryptingStream::restart() {
    input_.seek(start_, SeekOrigin::begin);
    position_ = 0;
    state_ = std::make_unique<State>(*keys_);
}

// Reads are clipped to the payload, so the trailing code stays for finish. For AES the MAC takes
// the ciphertext before it is decrypted in place.
size_t TDecryptingStream::read(void* buffer, size_t count) {
    count =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), payload_ - position_));
    auto* p = static_cast<uint8_t*>(buffer);
    const size_t got = count ? input_.read(p, count) : 0;
    if (state_->ctr) {
        state_->mac->update(p, got);
        state_->ctr->apply(p, got);
    } else {
        for (size_t i = 0; i < got; ++i) p[i] = state_->traditional.decrypt(p[i]);
    }
    position_ += static_cast<int64_t>(got);
    return got;
}

void TDecryptingStream::write(const void*, size_t) {
    throw EWriteError("Stream write error");
}

// Seeks by decrypting. Moving forward reads and discards; moving backward restarts at the first
// payload byte and reads up to the target. A target past the payload stops at its end.
int64_t TDecryptingStream::seek(int64_t offset, SeekOrigin origin) {
    const int64_t target = origin == SeekOrigin::current ? position_ + offset
                           : origin == SeekOrigin::end   ? payload_ + offset
                                                         : offset;
    if (target < 0) throw EStreamError("Seek before the start of a stream");
    if (target == position_) return position_;
    // Both ciphers run forwards: going back starts again from the first byte.
    if (target < position_) restart();
    std::vector<uint8_t> scratch(kChunk);
    while (position_ < target) {
        const auto want = static_cast<size_t>(std::min<int64_t>(target - position_, kChunk));
        if (read(scratch.data(), want) == 0) break;
    }
    return position_;
}

// Only AES entries have a code to check. Reads any unread payload so the MAC covers all of it,
// then compares the trailer; a short payload or a wrong code raises EAuthenticationError.
void TDecryptingStream::finish() {
    if (!state_->mac) return;
    std::vector<uint8_t> scratch(kChunk);
    while (position_ < payload_) {
        if (read(scratch.data(), scratch.size()) == 0) break;
    }
    if (position_ < payload_ || !tagmatches(*state_->mac, input_)) {
        throw EAuthenticationError("the data does not match its authentication code");
    }
}

struct TEncryptingStream::State {
    State(const uint8_t* key, const uint8_t* mackey, size_t keysize)
        : ctr(key, keysize), mac(mackey, keysize) {}
    AesCtr ctr;
    HmacSha1 mac;
    // Plaintext is copied here before it is encrypted, so the caller's buffer is left unchanged.
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kChunk);
};

// Always AES-256. Draws a 16-byte salt, derives the keys, and writes the salt and the two verifier
// bytes before any data, so the output starts with the 18 bytes headersize expects.
TEncryptingStream::TEncryptingStream(TStream& output, const SecretText& password)
    : output_(output) {
    const size_t keysize = aeskeysize(kAes256);
    const size_t saltsize = keysize / 2;
    std::array<uint8_t, kMaxKey / 2 + kAesVerifierSize> head{};
    if (RAND_bytes(head.data(), static_cast<int>(saltsize)) != 1) cryptofailure();
    std::array<uint8_t, 2 * kMaxKey + kAesVerifierSize> derived{};
    derivekeys(password, {head.data(), saltsize}, keysize, derived.data());
    std::copy_n(derived.data() + 2 * keysize, kAesVerifierSize, head.data() + saltsize);
    state_ = std::make_unique<State>(derived.data(), derived.data() + keysize, keysize);
    wipe(derived.data(), derived.size());
    output_.write(head.data(), saltsize + kAesVerifierSize);
}

// Clears the chunk buffer before it is freed.
TEncryptingStream::~TEncryptingStream() {
    wipe(state_->buffer.data(), state_->buffer.size());
}

// Encrypts at most 64 KiB at a time and MACs the ciphertext, the same bytes the reader's MAC
// takes.
void TEncryptingStream::write(const void* buffer, size_t count) {
    const auto* p = static_cast<const uint8_t*>(buffer);
    std::vector<uint8_t>& chunk = state_->buffer;
    while (count > 0) {
        const size_t n = std::min(count, chunk.size());
        std::memcpy(chunk.data(), p, n);
        state_->ctr.apply(chunk.data(), n);
        state_->mac.update(chunk.data(), n);
        output_.write(chunk.data(), n);
        p += n;
        count -= n;
    }
}

int64_t TEncryptingStream::seek(int64_t offset, SeekOrigin origin) {
    // Only where the output stands may be asked: the cipher cannot go back.
    if (offset != 0 || origin != SeekOrigin::current) throw EStreamError("Seek in a cipher stream");
    return output_.seek(0, SeekOrigin::current);
}

// Appends the first kAesTagSize bytes of the HMAC. This must come once, after the last write, or
// the entry has no code for a reader to check.
void TEncryptingStream::finish() {
    const auto tag = state_->mac.final();
    output_.write(tag.data(), kAesTagSize);
}

}  // namespace morvalen::engine

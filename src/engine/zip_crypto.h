#pragma once
// Password-protected entries: WinZip AES (read and written) and the traditional
// PKWARE stream cipher (read only). AES, SHA-1, HMAC, PBKDF2 and the random salt
// come from libcrypto; the traditional cipher, which no library offers, is the
// small CRC-keyed stream of the ZIP application note.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/streams.h"
#include "engine/zip_errors.h"

namespace morvalen::engine {

inline constexpr uint16_t kMethodAes = 99;
inline constexpr uint16_t kAesExtraId = 0x9901;
inline constexpr uint16_t kVersionAes = 51;
inline constexpr uint16_t kFlagStrongEncryption = 0x0040;
inline constexpr size_t kZipCryptoHeaderSize = 12;
inline constexpr size_t kAesTagSize = 10;
inline constexpr size_t kAesVerifierSize = 2;
inline constexpr uint8_t kAes256 = 3;

// A password or key held in memory of its own, wiped when it goes. Not copied or
// moved, so that no stray copy is left behind: shared through Password.
class SecretText {
  public:
    explicit SecretText(std::string_view text);
    ~SecretText();
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    std::string_view view() const { return {data_.get(), size_}; }
    bool empty() const { return size_ == 0; }

  private:
    std::unique_ptr<char[]> data_;
    size_t size_;
};
using Password = std::shared_ptr<const SecretText>;
Password makepassword(std::string_view text);

// Clears memory that held a secret, in a way the compiler does not drop.
void wipe(void* data, size_t size);

// Raised when AES data fails its authentication: altered, truncated or damaged.
class EAuthenticationError : public EZipError {
  public:
    using EZipError::EZipError;
};

// The WinZip AES extra field: AE-1 or AE-2, the key strength (1, 2, 3 for 128, 192,
// 256 bits) and the method the data was compressed with.
struct AesField {
    uint16_t version = 2;
    uint8_t strength = kAes256;
    uint16_t method = 0;
};
std::optional<AesField> readaesfield(std::span<const uint8_t> data);
void appendaesfield(std::string& extra, const AesField& field);
// Salt bytes for a strength; 0 for a strength that does not exist.
size_t aessaltsize(uint8_t strength);
// Bytes an AES entry's data holds besides the compressed data.
inline size_t aesoverhead(uint8_t strength) {
    return aessaltsize(strength) + kAesVerifierSize + kAesTagSize;
}

// The keys of one encrypted entry once its password is checked.
class EntryKeys;
using EntryKeysPtr = std::shared_ptr<const EntryKeys>;

// Checks a password against the 12 bytes in front of traditionally encrypted data;
// check is the byte the last of them must decrypt to. Nothing when it is wrong.
EntryKeysPtr openzipcrypto(const SecretText& password,
                           std::span<const uint8_t, kZipCryptoHeaderSize> header, uint8_t check);
// Checks a password against the salt and verifier in front of AES data. Nothing
// when it is wrong.
EntryKeysPtr openaes(const SecretText& password, uint8_t strength,
                     std::span<const uint8_t> saltandverifier);
// Bytes in front of the data and behind it.
size_t headersize(const EntryKeys& keys);
size_t trailersize(const EntryKeys& keys);

// Whether the AES data of payload bytes at the input's position, followed by its
// tag, is what was encrypted; reads it without decrypting.
bool aesauthentic(TStream& in, int64_t payload, const EntryKeys& keys);

// The decrypted payload of an entry: payload bytes read from the input's position on
// (after the header). finish() reads what is left and checks AES data against its
// tag, raising EAuthenticationError when it does not match.
class TDecryptingStream : public TStream {
  public:
    TDecryptingStream(TStream& input, int64_t payload, EntryKeysPtr keys);
    ~TDecryptingStream() override;
    size_t read(void* buffer, size_t count) override;
    void write(const void*, size_t) override;
    int64_t seek(int64_t offset, SeekOrigin origin) override;
    int64_t size() const override { return payload_; }
    void finish();

  private:
    struct State;
    void restart();
    TStream& input_;
    int64_t start_;
    int64_t payload_;
    int64_t position_ = 0;
    EntryKeysPtr keys_;
    std::unique_ptr<State> state_;
};

// Writes AES-256 data to an output: salt and verifier when made (a fresh salt each
// time), the encrypted bytes, and the tag on finish().
class TEncryptingStream : public TStream {
  public:
    TEncryptingStream(TStream& output, const SecretText& password);
    ~TEncryptingStream() override;
    size_t read(void*, size_t) override { return 0; }
    void write(const void* buffer, size_t count) override;
    int64_t seek(int64_t offset, SeekOrigin origin) override;
    int64_t size() const override { return output_.size(); }
    void finish();

  private:
    struct State;
    TStream& output_;
    std::unique_ptr<State> state_;
};

}  // namespace morvalen::engine

/*
 * Round-trips data through the AES cipher streams and checks that tampering is caught, then
 * extracts a password-protected archive under scripted password answers. TEncryptingStream writes
 * a payload that starts 18 bytes in. openaes checks a password against those first 18 bytes and
 * yields the entry keys. TDecryptingStream and aesauthentic then use the keys on the payload from
 * offset 18. The second test drives TXipper and TUnXipper through a host whose password() replies
 * follow a script, and checks how often it is asked and what is extracted or logged.
 */
#include "engine/zip_crypto.h"

#include <gtest/gtest.h>

#include <utility>

#include "common/recording_host.h"
#include "common/zip_testkit.h"
#include "engine/xipper_reader.h"
#include "engine/xipper_writer.h"

namespace morvalen::engine {
namespace {

using tests::RecordingHost;
using tests::TempDir;
namespace fs = std::filesystem;

// Reads 5000-byte chunks until read returns 0, so it collects everything from the stream's current
// position to its end.
std::string readall(TStream& in) {
    std::string data;
    char buffer[5000];
    for (size_t n; (n = in.read(buffer, sizeof buffer)) > 0;) data.append(buffer, n);
    return data;
}

// Rewinds after writing so readers start at byte 0 rather than at the end of what was written.
TMemoryStream streamof(const std::string& bytes) {
    TMemoryStream s;
    s.write(bytes.data(), bytes.size());
    s.seek(0, SeekOrigin::begin);
    return s;
}

TEST(CipherStreams, AesDataComesBackAndAnyChangedByteIsCaught) {
    const Password password = makepassword("right one");
    const std::string plain = tests::compressibletext(100000, 7);
    TMemoryStream sink;
    {
        TEncryptingStream cipher(sink, *password);
        // Writing in two uneven pieces checks that the output does not depend on where write calls
        // split the data.
        cipher.write(plain.data(), 40000);
        cipher.write(plain.data() + 40000, plain.size() - 40000);
        cipher.finish();
    }
    // The scope above has ended, so finish has run and the cipher stream is gone before the sink
    // is read.
    const std::string stored(reinterpret_cast<const char*>(sink.data()),
                             static_cast<size_t>(sink.size()));
    // The output is the plaintext size plus a fixed overhead, so nothing is compressed or padded
    // here.
    ASSERT_EQ(stored.size(), plain.size() + aesoverhead(kAes256));
    const auto head = std::span(reinterpret_cast<const uint8_t*>(stored.data()), 18);
    // A password one character short must already be rejected from the 18 header bytes, before any
    // payload is read.
    EXPECT_FALSE(openaes(*makepassword("right on"), kAes256, head));
    const EntryKeysPtr keys = openaes(*password, kAes256, head);
    ASSERT_TRUE(keys);
    const auto payload = static_cast<int64_t>(plain.size());

    // Read in part, sent back to the start (as the inflater does when it falls back
    // to streaming), then read whole.
    TMemoryStream in = streamof(stored);
    in.seek(18, SeekOrigin::begin);
    TDecryptingStream decrypted(in, payload, keys);
    std::string part(30000, '\0');
    ASSERT_EQ(decrypted.read(part.data(), part.size()), part.size());
    EXPECT_EQ(part, plain.substr(0, part.size()));
    // Seeking back inside the decrypted stream must return the new position and resume plaintext
    // exactly there.
    EXPECT_EQ(decrypted.seek(12345, SeekOrigin::begin), 12345);
    EXPECT_EQ(readall(decrypted), plain.substr(12345));
    decrypted.seek(0, SeekOrigin::begin);
    EXPECT_EQ(readall(decrypted), plain);
    // finish succeeds only because every payload byte has been read and matches the tag.
    EXPECT_NO_THROW(decrypted.finish());
    // aesauthentic rereads the payload from offset 18 on its own and must agree with the
    // decrypting stream.
    in.seek(18, SeekOrigin::begin);
    EXPECT_TRUE(aesauthentic(in, payload, *keys));

    // Flips one bit at the first payload byte, the middle, 10 bytes before the end and the last
    // byte; each change must fail both checks.
    for (size_t at : {size_t{18}, stored.size() / 2, stored.size() - 10, stored.size() - 1}) {
        SCOPED_TRACE(at);
        std::string altered = stored;
        altered[at] ^= 0x20;
        TMemoryStream bad = streamof(altered);
        bad.seek(18, SeekOrigin::begin);
        EXPECT_FALSE(aesauthentic(bad, payload, *keys));
        bad.seek(18, SeekOrigin::begin);
        TDecryptingStream d(bad, payload, keys);
        // The result is discarded; reading to the end is what lets finish compare the tag.
        readall(d);
        EXPECT_THROW(d.finish(), EAuthenticationError);
    }
    // Cut short: the tag is missing.
    TMemoryStream cut = streamof(stored.substr(0, stored.size() - 4));
    cut.seek(18, SeekOrigin::begin);
    EXPECT_FALSE(aesauthentic(cut, payload, *keys));
}

// Answers the password questions from a script, and records them.
class PasswordHost : public RecordingHost {
  public:
    // Replies are handed out in order; asked holds each request's entry name and wrong flag.
    std::vector<Password> answers;
    std::vector<std::pair<std::string, bool>> asked;
    Password password(const std::string& entry, bool wrong) override {
        asked.emplace_back(entry, wrong);
        // Once the script runs out, nullptr is returned, which the reader treats as no password
        // given.
        if (asked.size() > answers.size()) return nullptr;
        return answers[asked.size() - 1];
    }
};

TEST(EncryptedEntries, PasswordsAskedAgainOnlyWhenWrongAndSkippedWhenNoneIsGiven) {
    TempDir dir;
    const fs::path source = dir / "src";
    const std::map<std::string, std::string> files = {
        {"a.txt", tests::compressibletext(70000, 1)},
        {"b.bin", tests::randombytes(5000, 2)},
        {"c.txt", ""},
    };
    for (const auto& [name, content] : files) tests::writefile(source / name, content);
    const std::string archive = dir / "e.zip";
    {
        RecordingHost host;
        TXipper writer(host);
        writer.EncryptPassword = makepassword("pass word");
        writer.LastEntryPauseMs = 0;
        for (const auto& [name, content] : files)
            writer.Entries.add((source / name).string(), name);
        writer.setfilename(archive);
        writer.zipallfiles();
    }
    const Password right = makepassword("pass word");
    const Password wrong = makepassword("pass wort");
    // asks is the exact number of password() calls expected, and extracted is how many of the
    // three files must come out.
    struct Case {
        const char* what;
        std::vector<Password> answers;
        size_t asks;
        size_t extracted;
        const char* line;  // logged for each entry not extracted
    };
    const Case cases[] = {
        {"right at once", {right}, 1, 3, ""},
        {"wrong, then right", {wrong, right}, 2, 3, ""},
        {"none", {nullptr}, 1, 0, "skipped (no password) : "},
        // The wrong one is tried on every entry; each asks again and gets nothing.
        {"wrong, then none", {wrong}, 4, 0, "wrong password : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PasswordHost host;
        host.answers = c.answers;
        const fs::path out = dir / c.what;
        TUnXipper reader(host, false);
        reader.setfilename(archive);
        reader.setoutputpath(out);
        reader.Jobs = 2;
        reader.unzipallfiles();
        EXPECT_EQ(host.asked.size(), c.asks);
        ASSERT_FALSE(host.asked.empty());
        // The first question is always for a.txt with wrong false, because std::map iterates names
        // in sorted order.
        EXPECT_EQ(host.asked.front(), std::make_pair(std::string("a.txt"), false));
        EXPECT_EQ(reader.extractedfiles(), static_cast<int32_t>(c.extracted));
        // Each entry that was not extracted counts once in unopened.
        EXPECT_EQ(host.unopened, static_cast<int>(3 - c.extracted));
        if (c.extracted == 3) {
            for (const auto& [name, content] : files) EXPECT_EQ(tests::slurp(out / name), content);
            continue;
        }
        // Expected log lines follow the map's sorted order, a.txt, b.bin, c.txt, and must match
        // userlines exactly.
        std::vector<std::string> expected;
        for (const auto& [name, content] : files) {
            expected.push_back(c.line + name);
            // A skipped or wrongly decrypted entry must leave no file behind.
            EXPECT_FALSE(fs::exists(out / name)) << name;
        }
        EXPECT_EQ(host.userlines, expected);
    }
}

}  // namespace
}  // namespace morvalen::engine

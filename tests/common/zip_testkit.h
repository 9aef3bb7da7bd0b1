#pragma once
// Helpers of the engine and interoperability suites: temporary folders, files,
// commands, and a builder of hand-made archives for inputs no writer would produce.

#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvalen::tests {

namespace fs = std::filesystem;

// A prefix and a number ("f" and 7 give "f7"). Built by appending: GCC 12 at -O3
// reports a false -Wrestrict inside std::string for `"f" + std::to_string(n)`.
inline std::string numbered(const std::string& prefix, long long n) {
    std::string name = prefix;
    name += std::to_string(n);
    return name;
}

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "morvalen-engine-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

  private:
    fs::path path_;
};

inline void writefile(const fs::path& path, const std::string& content) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    // A new file rather than a truncated one: ext4 flushes a truncated and rewritten
    // file to disk when it is closed, which makes tests that rewrite files crawl.
    std::error_code ec;
    fs::remove(path, ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string randombytes(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Text that deflates well but is not trivial.
inline std::string compressibletext(size_t n, uint32_t seed) {
    static const char* words[] = {"archive ", "entry ", "zip ", "morvalen ", "folder ", "data\n"};
    std::mt19937 gen(seed);
    std::string s;
    while (s.size() < n) s += words[gen() % 6];
    s.resize(n);
    return s;
}

struct CommandResult {
    int status = -1;
    std::string output;
};

// Runs a shell command, stdout and stderr together.
inline CommandResult run(const std::string& command) {
    CommandResult r;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
    const int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

inline std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline uint32_t crcof(const std::string& s) {
    return static_cast<uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

inline std::string rawdeflate(const std::string& s) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, s.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
    zs.avail_in = static_cast<uInt>(s.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline void le(std::string& s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One member of a hand-made archive. Unset overrides take the true values.
struct RawEntry {
    std::string name;
    std::string content;  // the uncompressed bytes
    uint16_t method = 0;  // 0 stored, 8 deflated (content is deflated here)
    uint16_t flags = 0x0800;
    uint16_t madeby = 20;  // low byte version, high byte host
    uint32_t external = 0x20;
    uint16_t dosdate = 0x5A21, dostime = 0x6000;  // 2025-01-01 12:00:00
    std::string localextra, centralextra;
    std::optional<std::string> localname;
    std::optional<uint32_t> crc, localcrc, localcompressed, localuncompressed;
    // The stored bytes, for data the test compressed itself.
    std::optional<std::string> data;
    // Central directory values in place of the true ones.
    std::optional<uint32_t> offset, uncompressed, compressed;
};

// name, local header and data of each entry, then the central directory and the end
// record (followed by the comment). A prefix goes in front, counted in the offsets as
// a writer that knows of it counts it.
inline std::string buildzip(const std::vector<RawEntry>& entries, const std::string& comment = "",
                            const std::string& prefix = "") {
    std::string zip = prefix, central;
    for (const auto& e : entries) {
        const std::string data = e.data          ? *e.data
                                 : e.method == 8 ? rawdeflate(e.content)
                                                 : e.content;
        const uint32_t crc = e.crc.value_or(crcof(e.content));
        const std::string lname = e.localname.value_or(e.name);
        const uint64_t offset = zip.size();
        le(zip, 0x04034B50, 4), le(zip, 20, 2), le(zip, e.flags, 2), le(zip, e.method, 2);
        le(zip, e.dostime, 2), le(zip, e.dosdate, 2);
        le(zip, e.localcrc.value_or(crc), 4);
        le(zip, e.localcompressed.value_or(static_cast<uint32_t>(data.size())), 4);
        le(zip, e.localuncompressed.value_or(static_cast<uint32_t>(e.content.size())), 4);
        le(zip, lname.size(), 2), le(zip, e.localextra.size(), 2);
        zip += lname + e.localextra + data;

        le(central, 0x02014B50, 4), le(central, e.madeby, 2), le(central, 20, 2);
        le(central, e.flags, 2), le(central, e.method, 2), le(central, e.dostime, 2);
        le(central, e.dosdate, 2), le(central, crc, 4);
        le(central, e.compressed.value_or(static_cast<uint32_t>(data.size())), 4);
        le(central, e.uncompressed.value_or(static_cast<uint32_t>(e.content.size())), 4);
        le(central, e.name.size(), 2);
        le(central, e.centralextra.size(), 2), le(central, 0, 2), le(central, 0, 2);
        le(central, 0, 2), le(central, e.external, 4);
        le(central, e.offset.value_or(static_cast<uint32_t>(offset)), 4);
        central += e.name + e.centralextra;
    }
    const uint64_t cdoffset = zip.size();
    zip += central;
    le(zip, 0x06054B50, 4), le(zip, 0, 2), le(zip, 0, 2);
    le(zip, entries.size(), 2), le(zip, entries.size(), 2);
    le(zip, central.size(), 4), le(zip, cdoffset, 4), le(zip, comment.size(), 2);
    return zip + comment;
}

// An extra field: header ID, data size, data.
inline std::string extrafield(uint16_t id, const std::string& data) {
    std::string f;
    le(f, id, 2), le(f, data.size(), 2);
    return f + data;
}

// A Unicode path extra field for a header name.
inline std::string unicodepathfield(const std::string& headername, const std::string& utf8) {
    std::string f;
    le(f, 0x7075, 2), le(f, 5 + utf8.size(), 2), le(f, 1, 1), le(f, crcof(headername), 4);
    return f + utf8;
}

// A stored entry of a name and content, the other fields as RawEntry has them.
inline RawEntry stored(const std::string& name, const std::string& content) {
    RawEntry e;
    e.name = name;
    e.content = content;
    return e;
}

// Everything below a folder, sorted, folders with a trailing "/"; nothing when the
// folder does not exist.
inline std::vector<std::string> namesunder(const fs::path& root) {
    std::vector<std::string> names;
    if (!fs::exists(root)) return names;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        names.push_back(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every regular file below a folder, as relative path -> content.
inline std::vector<std::pair<std::string, std::string>> treeof(const fs::path& root) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file())
            files.emplace_back(fs::relative(e.path(), root).string(), slurp(e.path()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace morvalen::tests

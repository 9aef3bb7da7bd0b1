// Throughput of the engine's CRC-32 and deflate paths on text like source code
// (the Python standard library's .py files where present, generated text
// otherwise) and on random bytes.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/compressors.h"
#include "engine/crc32.h"
#include "engine/parallel_deflate.h"

namespace {

using namespace morvalen::engine;

// 8 << 20 is 8,388,608 bytes (8 MiB): the size of both inputs and of the largest CRC run.
constexpr size_t kTextSize = 8 << 20;

// Built once, on the first call. Python sources are collected until there are at least 8 MiB. Any
// shortfall is filled with words drawn by a fixed-seed generator, and the text is then cut to
// exactly kTextSize, since the last file read may overshoot.
const std::string& sourcetext() {
    static const std::string text = [] {
        std::string s;
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path root = "/usr/lib/python3.11";
        if (fs::is_directory(root, ec)) {
            // An error from the iterator ends the collection instead of throwing, and the filler
            // makes up the rest.
            for (fs::recursive_directory_iterator it(root, ec), end; it != end && s.size() < kTextSize;
                 it.increment(ec)) {
                if (ec) break;
                if (it->path().extension() != ".py" || !it->is_regular_file(ec)) continue;
                std::ifstream in(it->path(), std::ios::binary);
                s.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        }
        // A fixed seed makes the filler identical from one run to the next.
        std::mt19937 gen(1);
        static const char* words[] = {"def ", "self", ".value", " = ", "return ", "(x)", "\n    ",
                                      "import ", "if ", "else:", "for i in range(n):", "# note\n"};
        while (s.size() < kTextSize) s += words[gen() % 12];
        s.resize(kTextSize);
        return s;
    }();
    return text;
}

// One 64-bit draw fills each 8 bytes. Since kTextSize is a multiple of 8, the loop covers every
// byte, with 1,048,576 draws from seed 2.
const std::string& randomdata() {
    static const std::string data = [] {
        std::mt19937_64 gen(2);
        std::string s(kTextSize, '\0');
        for (size_t i = 0; i + 8 <= s.size(); i += 8) {
            const uint64_t v = gen();
            std::memcpy(&s[i], &v, 8);
        }
        return s;
    }();
    return data;
}

using CrcUpdate = uint32_t (*)(uint32_t, const void*, size_t);

// Each call continues from the previous register, as when an entry is read in chunks. n comes from
// range(0) and never exceeds the 8 MiB of data. The register starts at 0xFFFFFFFF, the standard
// CRC-32 preset.
void BM_Crc32(benchmark::State& state, CrcUpdate update) {
    const std::string& data = randomdata();
    const auto n = static_cast<size_t>(state.range(0));
    uint32_t reg = 0xFFFFFFFF;
    for (auto _ : state) {
        reg = update(reg, data.data(), n);
        benchmark::DoNotOptimize(reg);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
// Runs of 1 KiB, 64 KiB and 8 MiB show both the per-call cost and the steady rate.
BENCHMARK_CAPTURE(BM_Crc32, libdeflate, crc32update)->Arg(1 << 10)->Arg(64 << 10)->Arg(8 << 20);
BENCHMARK_CAPTURE(BM_Crc32, table, crc32updatetable)->Arg(64 << 10)->Arg(8 << 20);

// Kind 0 is the source-like text; any other value gives the random bytes.
const std::string& input(int64_t kind) { return kind == 0 ? sourcetext() : randomdata(); }

// libdeflate in one call, as for an entry held in memory (1 MiB pieces of input).
void BM_DeflateLibdeflate(benchmark::State& state) {
    const std::string& data = input(state.range(0));
    const auto level = static_cast<TCompressionLevel>(state.range(1));
    std::vector<uint8_t> out;
    constexpr size_t kPiece = 1 << 20;
    size_t compressed = 0;
    for (auto _ : state) {
        compressed = 0;
        // The input is taken in 1 MiB pieces, so 8 calls for 8 MiB. The min covers a shorter last
        // piece, and out.size() after each call is added to the compressed total.
        for (size_t at = 0; at < data.size(); at += kPiece) {
            deflatebuffer(data.data() + at, std::min(kPiece, data.size() - at), level, out);
            compressed += out.size();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    // compressed is reset on each iteration, so the ratio is that of the last pass over the whole
    // input.
    state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(data.size());
}
BENCHMARK(BM_DeflateLibdeflate)
    ->ArgNames({"random", "level"})
    ->Args({0, static_cast<int>(TCompressionLevel::clfastest)})
    ->Args({0, static_cast<int>(TCompressionLevel::cldefault)})
    ->Args({0, static_cast<int>(TCompressionLevel::clmax)})
    ->Args({1, static_cast<int>(TCompressionLevel::cldefault)});

// zlib's streamed deflate, the path of entries too large for memory.
void BM_DeflateZlib(benchmark::State& state) {
    const std::string& data = input(state.range(0));
    // zliblevel maps the engine's level to zlib's scale.
    const int level = zliblevel(static_cast<TCompressionLevel>(state.range(1)));
    // compressBound is at least the raw stream's worst case, so a single Z_FINISH call can
    // complete the stream.
    std::vector<uint8_t> out(compressBound(static_cast<uLong>(data.size())));
    size_t compressed = 0;
    for (auto _ : state) {
        z_stream zs{};
        // windowBits -15 gives raw deflate with a 32 KiB window and no zlib header or trailer, the
        // form that ZIP entries hold. The stream is set up on every iteration, so its setup cost
        // is timed as well.
        deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        zs.avail_in = static_cast<uInt>(data.size());
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        deflate(&zs, Z_FINISH);
        compressed = zs.total_out;
        deflateEnd(&zs);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(data.size());
}
BENCHMARK(BM_DeflateZlib)
    ->ArgNames({"random", "level"})
    ->Args({0, static_cast<int>(TCompressionLevel::clfastest)})
    ->Args({0, static_cast<int>(TCompressionLevel::cldefault)})
    ->Args({1, static_cast<int>(TCompressionLevel::cldefault)});

// One stream in 1 MiB pieces, on one or every processor (output identical), alone
// by libdeflate or primed by zlib; wall time, since the work is on other threads.
void BM_DeflatePieces(benchmark::State& state) {
    const std::string& data = sourcetext();
    PieceOptions options;
    options.jobs = static_cast<unsigned>(state.range(0));
    options.primed = state.range(1) != 0;
    for (auto _ : state) {
        // The streams are fresh on each iteration, so copying the 8 MiB into memory is part of the
        // measured time.
        TMemoryStream in, out;
        in.write(data.data(), data.size());
        // The stream is rewound after the write so that deflatepieces reads from its start.
        in.seek(0, SeekOrigin::begin);
        benchmark::DoNotOptimize(deflatepieces(in, out, options).crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_DeflatePieces)
    ->ArgNames({"jobs", "primed"})
    ->Args({1, 0})
    ->Args({defaultjobs(), 0})
    ->Args({1, 1})
    ->Args({defaultjobs(), 1})
    ->UseRealTime();

// The inflater in its one-call path (libdeflate) and its streamed path (zlib), on
// 256 KiB entries of text; bytes are those produced.
void BM_Inflate(benchmark::State& state) {
    const bool whole = state.range(0) != 0;
    constexpr size_t kEntry = 256 << 10;
    // 256 << 10 is 262,144 bytes of text.
    const std::string plain = sourcetext().substr(0, kEntry);
    std::vector<uint8_t> deflated;
    // The data is compressed once, outside the timed loop, so only inflation is measured.
    deflatebuffer(plain.data(), plain.size(), TCompressionLevel::cldefault, deflated);
    TMemoryStream in;
    in.write(deflated.data(), deflated.size());
    for (auto _ : state) {
        TMemoryStream out;
        // Rewinding the input lets every iteration inflate the same stream, and a new output keeps
        // that output from growing.
        in.seek(0, SeekOrigin::begin);
        TInflater inflater(in, out, 16384);
        // Giving the compressed and expected sizes selects the one-call path; without them the
        // inflater streams.
        if (whole) {
            inflater.inputlimit = static_cast<int64_t>(deflated.size());
            inflater.expectedsize = static_cast<int64_t>(plain.size());
        }
        inflater.inflatestream();
        benchmark::DoNotOptimize(inflater.crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(BM_Inflate)->ArgName("onecall")->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();

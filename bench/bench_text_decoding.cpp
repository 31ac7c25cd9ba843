// Decoding throughput of large Shift_JIS and EUC-JP files: about 32 MB of Japanese clinical
// prose (kanji, kana, full-width punctuation, ASCII digits and CR LF line ends), encoded
// in-process with the decoders' own tables. BM_ReadTextFile* time the reader's own path,
// FileReader::read_text_file on a file written once to the temporary directory: the file read,
// UTF-8 tried and refused, then the encoding that fits, with line endings converted.
// BM_DecodeTextFileInPieces* time decode_text_file_in_pieces, the path of quillmere-cli decode,
// on the same bytes in memory (wall-clock time, since it runs on every core).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "base/unicode.h"
#include "read/file_reader.h"
#include "read/text_decoding.h"
#include "read/text_decoding_tables.h"

namespace {

namespace tables = qm::decoding_tables;

constexpr std::size_t kTargetBytes = 32u << 20;

const char* const kSentences[] = {
    "患者は７２歳男性。２０２３年４月頃より労作時の息切れを自覚し、近医を受診した。",
    "胸部Ｘ線写真で心拡大と両側胸水を認め、精査加療目的で当院循環器内科へ紹介となった。",
    "既往歴：高血圧症（５０歳〜）、２型糖尿病（HbA1c 7.2%）、脂質異常症。",
    "内服薬はアムロジピン5mg、メトホルミン500mg、アトルバスタチン10mgである。",
    "入院時、血圧148/86mmHg、脈拍92回/分・不整、SpO2 94%（室内気）であった。",
    "心エコー検査では左室駆出率３５％とびまん性の壁運動低下を認めた。",
    "利尿薬の静注により体重は３日間で２．５ｋｇ減少し、呼吸困難は改善した。",
    "退院後は外来にて経過観察中であり、日常生活動作はおおむね自立している。",
    "認知機能の低下は軽度で、服薬管理は家族の支援を要する。",
    "今後も定期的な通院と内服の継続が必要と考えられる。",
    "ｶﾙﾃ番号：００１２３４５　担当医：内科　外来予約あり。",
    "【診断名】慢性心不全の急性増悪、心房細動、高血圧症。",
};

// Code point → bytes, inverted from a multi-byte decoding table (first found wins).
std::unordered_map<char32_t, std::string> encoder_of(const tables::MultiByteTable& t) {
    std::unordered_map<char32_t, std::string> encoder;
    for (unsigned lead = 0; lead < 256; ++lead) {
        const std::uint16_t first = t.first_byte[lead];
        if (first < tables::kLeadOfThree) {
            encoder.try_emplace(first, std::string(1, static_cast<char>(lead)));
        } else if (first == tables::kLeadOfTwo) {
            for (unsigned trail = 0; trail < 256; ++trail) {
                const std::uint16_t cp = t.pairs.lookup(static_cast<unsigned char>(lead),
                                                        static_cast<unsigned char>(trail));
                if (cp != 0)
                    encoder.try_emplace(
                        cp, std::string{static_cast<char>(lead), static_cast<char>(trail)});
            }
        }
    }
    return encoder;
}

std::string encode(const std::unordered_map<char32_t, std::string>& encoder,
                   std::string_view utf8) {
    std::string out;
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char32_t cp = qm::next_code_point(utf8, pos);
        const auto it = encoder.find(cp);
        if (it == encoder.end())
            throw std::runtime_error("sample text has a character outside the encoding");
        out += it->second;
    }
    return out;
}

// Paragraphs of three to eight sentences in random order, CR LF after each sentence and a
// blank line after each paragraph.
std::string large_file(const tables::MultiByteTable& table) {
    const auto encoder = encoder_of(table);
    std::vector<std::string> encoded;
    for (const char* sentence : kSentences)
        encoded.push_back(encode(encoder, sentence));
    std::mt19937 rng(42);
    std::uniform_int_distribution<std::size_t> pick(0, encoded.size() - 1);
    std::uniform_int_distribution<int> length(3, 8);
    std::string out;
    out.reserve(kTargetBytes + 1024);
    while (out.size() < kTargetBytes) {
        for (int n = length(rng); n > 0; --n)
            out += encoded[pick(rng)] + "\r\n";
        out += "\r\n";
    }
    return out;
}

const std::string& large_shift_jis_file() {
    static const std::string file = large_file(tables::shift_jis);
    return file;
}

const std::string& large_euc_jp_file() {
    static const std::string file = large_file(tables::euc_jp);
    return file;
}

void decode_benchmark(benchmark::State& state, qm::Encoding encoding, const std::string& file) {
    if (!qm::decode(encoding, file)) {
        state.SkipWithError("sample does not decode");
        return;
    }
    for (auto _ : state) {
        auto text = qm::decode(encoding, file);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

void BM_DecodeShiftJis(benchmark::State& state) {
    decode_benchmark(state, qm::Encoding::ShiftJis, large_shift_jis_file());
}
BENCHMARK(BM_DecodeShiftJis)->Unit(benchmark::kMillisecond);

void BM_DecodeEucJp(benchmark::State& state) {
    decode_benchmark(state, qm::Encoding::EucJp, large_euc_jp_file());
}
BENCHMARK(BM_DecodeEucJp)->Unit(benchmark::kMillisecond);

// The text file path of `quillmere-cli decode`: the chain's encodings checked, then the one that
// fits decoded piece by piece (long inputs in parts on every core); the pieces are dropped.
void pieces_benchmark(benchmark::State& state, const std::string& file) {
    for (auto _ : state) {
        std::size_t written = 0;
        const auto encoding = qm::decode_text_file_in_pieces(
            file, [&](std::string_view piece) { written += piece.size(); });
        if (!encoding) {
            state.SkipWithError("the file did not decode");
            return;
        }
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

void BM_DecodeTextFileInPiecesShiftJis(benchmark::State& state) {
    pieces_benchmark(state, large_shift_jis_file());
}
BENCHMARK(BM_DecodeTextFileInPiecesShiftJis)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeTextFileInPiecesEucJp(benchmark::State& state) {
    pieces_benchmark(state, large_euc_jp_file());
}
BENCHMARK(BM_DecodeTextFileInPiecesEucJp)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file written to the temporary directory for the run, removed at the end.
class TemporaryFile {
public:
    TemporaryFile(const std::string& name, const std::string& bytes)
        : path_(std::filesystem::temp_directory_path() / name) {
        std::ofstream(path_, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~TemporaryFile() {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

void read_benchmark(benchmark::State& state, const std::string& name, const std::string& bytes) {
    const TemporaryFile file("quillmere_bench_" + std::to_string(::getpid()) + "_" + name, bytes);
    for (auto _ : state) {
        std::string text = qm::FileReader::read_text_file(file.path());
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_ReadTextFileShiftJis(benchmark::State& state) {
    read_benchmark(state, "shift_jis.txt", large_shift_jis_file());
}
BENCHMARK(BM_ReadTextFileShiftJis)->Unit(benchmark::kMillisecond);

void BM_ReadTextFileEucJp(benchmark::State& state) {
    read_benchmark(state, "euc_jp.txt", large_euc_jp_file());
}
BENCHMARK(BM_ReadTextFileEucJp)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

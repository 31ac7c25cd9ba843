#include "read/text_decoding.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/parallel.h"
#include "base/unicode.h"
#include "read/text_decoding_tables.h"

namespace qm {
namespace {

namespace tables = decoding_tables;

// Writes a code point of the Basic Multilingual Plane as UTF-8.
inline char* put_utf8(char* out, std::uint16_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// A character's UTF-8 form ready to be stored: its bytes in the low three bytes, first byte
// lowest, and its length in the top byte. A length of 0 marks no character.
using PackedUtf8 = std::uint32_t;

inline char* store_packed(char* dst, PackedUtf8 packed) {
    dst[0] = static_cast<char>(packed & 0xFF);
    dst[1] = static_cast<char>((packed >> 8) & 0xFF);
    dst[2] = static_cast<char>((packed >> 16) & 0xFF);
    return dst + (packed >> 24);
}

// Where a decoder writes its UTF-8, through a raw pointer. Every decoder turns one input byte
// into at most three bytes of UTF-8 (half-width katakana, U+203E), and asks for room before each
// block of kBlockBytes input bytes.
//
// Without a piece writer the text goes straight into the string that becomes the decoded text,
// so it is never copied; room is made block by block, since sizing the string at three times the
// whole input would cost more than the decoding. The string is given by the caller and kept from
// one encoding tried to the next, so its memory is set up once for a file, however many
// encodings fail on it. With a piece writer the string is a buffer of kPieceRoom bytes, handed
// to the writer and reused whenever a block might not fit, and once more at the end.
//
// With `lines_to_lf`, line endings are converted as the text is written: every CR becomes LF,
// and an LF written right after a CR's LF is dropped (also when a piece ended with that CR).
class Utf8Output {
public:
    using Cursor = char*;
    static constexpr std::size_t kBlockBytes = 4096;
    static constexpr std::size_t kBlockRoom = 3 * kBlockBytes;
    static constexpr std::size_t kPieceRoom = 128 * 1024;

    // `after_cr`: the text goes on after a CR written earlier, so an LF first is dropped.
    Utf8Output(std::string& buffer, bool lines_to_lf, const TextPieceWriter* write = nullptr,
               bool after_cr = false)
        : buffer_(buffer)
        , lines_to_lf_(lines_to_lf)
        , write_(write)
        , after_cr_(after_cr) {}

    // Readies the buffer for decoding `input_size` bytes; what it held before is dropped.
    char* start(std::size_t input_size) {
        const std::size_t room = write_ ? kPieceRoom : input_size + input_size / 2 + kBlockRoom;
        if (buffer_.size() < room)
            buffer_.resize(room);
        cr_end_ = after_cr_ && lines_to_lf_ ? buffer_.data() : nullptr;
        return buffer_.data();
    }

    // Makes room for the characters that start in the next kBlockBytes input bytes and
    // returns where writing goes on.
    char* make_room(char* dst) {
        const auto used = static_cast<std::size_t>(dst - buffer_.data());
        if (buffer_.size() - used >= kBlockRoom)
            return dst;
        const bool after_cr = dst == cr_end_;
        if (write_) {
            (*write_)(std::string_view(buffer_.data(), used));
            dst = buffer_.data();
        } else {
            buffer_.resize(buffer_.size() + buffer_.size() / 2 + kBlockRoom);
            dst = buffer_.data() + used;
        }
        cr_end_ = after_cr ? dst : nullptr;
        return dst;
    }

    // Writes a character below U+0080.
    char* put_ascii(char* dst, unsigned char c) {
        if (lines_to_lf_) {
            if (c == '\r') {
                *dst++ = '\n';
                cr_end_ = dst;
                return dst;
            }
            if (c == '\n' && dst == cr_end_) {
                cr_end_ = nullptr;
                return dst;
            }
        }
        *dst++ = static_cast<char>(c);
        return dst;
    }

    // Whether eight ASCII bytes may be copied as they are at `dst`.
    bool may_copy(const char* dst, std::uint64_t chunk) const {
        if (!lines_to_lf_)
            return true;
        // No CR among them (the classic test for a zero byte, on chunk XOR CRs), and no LF
        // first that should be dropped.
        const std::uint64_t x = chunk ^ 0x0D0D0D0D0D0D0D0DULL;
        const bool has_cr = ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0;
        return !has_cr && dst != cr_end_;
    }

    // Copies eight bytes that may_copy allowed.
    static char* put_chunk(char* dst, std::uint64_t chunk) {
        std::memcpy(dst, &chunk, 8);
        return dst + 8;
    }

    // Copies `n` bytes, none of them CR and the first no LF; n is at most kBlockBytes.
    static char* put_run(char* dst, const unsigned char* run, std::size_t n) {
        std::memcpy(dst, run, n);
        return dst + n;
    }

    static char* put_packed(char* dst, PackedUtf8 packed) { return store_packed(dst, packed); }
    static char* put_code_point(char* dst, std::uint16_t cp) { return put_utf8(dst, cp); }

    // Ends the text at `dst`: with a piece writer, the last piece is handed over.
    void finish(char* dst) {
        end_ = static_cast<std::size_t>(dst - buffer_.data());
        if (write_ && end_ > 0)
            (*write_)(std::string_view(buffer_.data(), end_));
    }

    // The decoded text (without a piece writer), left in the buffer.
    std::string_view text() const { return {buffer_.data(), end_}; }

    // The decoded text (without a piece writer), which takes the buffer.
    std::string take() {
        buffer_.resize(end_);
        return std::move(buffer_);
    }

private:
    std::string& buffer_;
    bool lines_to_lf_;
    const TextPieceWriter* write_;
    bool after_cr_;
    const char* cr_end_ = nullptr; // just after the LF written for the latest CR
    std::size_t end_ = 0;
};

// An output that writes nothing: a decoder run on it only says whether the bytes decode.
class NoOutput {
public:
    struct Cursor {};

    static Cursor start(std::size_t) { return {}; }
    static Cursor make_room(Cursor) { return {}; }
    static Cursor put_ascii(Cursor, unsigned char) { return {}; }
    static bool may_copy(Cursor, std::uint64_t) { return true; }
    static Cursor put_chunk(Cursor, std::uint64_t) { return {}; }
    static Cursor put_run(Cursor, const unsigned char*, std::size_t) { return {}; }
    static Cursor put_packed(Cursor, PackedUtf8) { return {}; }
    static Cursor put_code_point(Cursor, std::uint16_t) { return {}; }
    static void finish(Cursor) {}
};

PackedUtf8 pack_utf8(std::uint16_t cp) {
    char bytes[3] = {};
    const auto length = static_cast<std::uint32_t>(put_utf8(bytes, cp) - bytes);
    PackedUtf8 packed = length << 24;
    for (std::uint32_t k = 0; k < length; ++k)
        packed |= static_cast<PackedUtf8>(static_cast<unsigned char>(bytes[k])) << (8 * k);
    return packed;
}

// The pair table of a multi-byte encoding flattened for speed: every lead and trail byte
// indexes the character's UTF-8 form directly, so that decoding a pair is one load. Built from
// the generated tables on first use.
struct FlatPairs {
    explicit FlatPairs(const tables::PairTable& pairs)
        : utf8(std::make_unique<PackedUtf8[]>(1u << 16)) {
        for (unsigned lead = 0; lead < 256; ++lead)
            for (unsigned trail = 0; trail < 256; ++trail)
                if (const std::uint16_t cp = pairs.lookup(static_cast<unsigned char>(lead),
                                                          static_cast<unsigned char>(trail)))
                    utf8[lead << 8 | trail] = pack_utf8(cp);
    }
    std::unique_ptr<PackedUtf8[]> utf8;
};

const FlatPairs& flat_pairs(const tables::MultiByteTable& table) {
    static const FlatPairs shift_jis(tables::shift_jis.pairs);
    static const FlatPairs cp932(tables::cp932.pairs);
    static const FlatPairs euc_jp(tables::euc_jp.pairs);
    return &table == &tables::shift_jis ? shift_jis : &table == &tables::cp932 ? cp932 : euc_jp;
}

// Whether every byte below 0x80 stands for itself, so that runs of them are copied as they are.
bool ascii_is_itself(const tables::MultiByteTable& table) {
    for (unsigned c = 0; c < 0x80; ++c)
        if (table.first_byte[c] != c)
            return false;
    return true;
}

// Shift_JIS, CP932 and EUC-JP: each first byte says how many bytes its character takes. False
// when the bytes do not decode (what was written until then is to be dropped).
template <class Output>
bool decode_multibyte(const tables::MultiByteTable& table, std::string_view bytes, Output& out) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    const PackedUtf8* pairs = flat_pairs(table).utf8.get();
    const bool copy_ascii = ascii_is_itself(table);
    typename Output::Cursor dst = out.start(size);
    std::size_t block_end = Utf8Output::kBlockBytes;
    std::size_t i = 0;
    while (i < size) {
        if (i >= block_end) {
            dst = out.make_room(dst);
            block_end = i + Utf8Output::kBlockBytes;
        }
        const unsigned char lead = in[i];
        if (lead < 0x80 && copy_ascii) {
            // Eight bytes at a time while they are all ASCII; a block's room covers them.
            std::uint64_t chunk;
            while (i + 8 <= size && i + 8 <= block_end) {
                std::memcpy(&chunk, in + i, 8);
                if ((chunk & 0x8080808080808080ULL) || !out.may_copy(dst, chunk))
                    break;
                dst = out.put_chunk(dst, chunk);
                i += 8;
            }
            if (i < size && in[i] < 0x80)
                dst = out.put_ascii(dst, in[i++]);
            continue;
        }
        const std::uint16_t first = table.first_byte[lead];
        if (first < 0x80) {
            dst = out.put_ascii(dst, static_cast<unsigned char>(first));
            ++i;
            continue;
        }
        if (first == tables::kLeadOfTwo) {
            PackedUtf8 packed = 0;
            if (size - i < 2 || (packed = pairs[lead << 8 | in[i + 1]]) == 0)
                return false;
            dst = out.put_packed(dst, packed);
            i += 2;
            continue;
        }
        std::uint16_t cp = 0;
        if (first < tables::kLeadOfThree) {
            cp = first;
            ++i;
        } else if (first == tables::kLeadOfThree) {
            if (size - i < 3 || (cp = table.after_lead_of_three->lookup(in[i + 1], in[i + 2])) == 0)
                return false;
            i += 3;
        } else {
            return false;
        }
        dst = out.put_code_point(dst, cp);
    }
    out.finish(dst);
    return true;
}

// Whether no byte below 0x40 is ever part of a longer sequence: it leads none and no sequence
// goes on with it. Such a byte then ends a character wherever the bytes are well-formed, and a
// check may start right after it. True of the three tables; tested, so that a table for which it
// is not true is simply checked from its start.
bool low_bytes_stand_alone(const tables::MultiByteTable& table) {
    const auto stands_alone = [](const tables::PairTable& pairs) {
        for (unsigned b = 0; b < 0x40; ++b)
            if (pairs.row_of_lead[b] != tables::kNoRow)
                return false;
        return pairs.trail_first >= 0x40;
    };
    for (unsigned b = 0; b < 0x40; ++b)
        if (table.first_byte[b] == tables::kLeadOfTwo ||
            table.first_byte[b] == tables::kLeadOfThree)
            return false;
    return stands_alone(table.pairs) &&
           (!table.after_lead_of_three || stands_alone(*table.after_lead_of_three));
}

// A long input in parts, checked and decoded on every usable core: each part but the first
// starts right after a byte below 0x40. While the parts before it are well-formed, a decoder run
// over the whole input reaches that byte as a character of its own (anything else fails there,
// in the part's run as in the whole one), so it reaches the part's start at a character boundary
// and goes on as the part's own run does. The decoder's only state is that position, and the
// line endings' (whether the byte before was CR), which a part is started with.
class Parts {
public:
    static constexpr std::size_t kPartBytes = 256 * 1024;
    // A part may run on to the next byte below 0x40 up to this length; an input with a longer
    // stretch without one (no line break, space or digit) is decoded from its start on one
    // thread, so that no part's text is held beyond a few MiB.
    static constexpr std::size_t kLongestPart = 4 * kPartBytes;

    explicit Parts(std::string_view bytes)
        : bytes_(bytes) {
        const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
        bounds_.push_back(0);
        for (std::size_t pos = kPartBytes; pos < bytes.size(); pos += kPartBytes) {
            pos = std::max(pos, bounds_.back());
            while (pos < bytes.size() && in[pos] >= 0x40)
                ++pos;
            if (pos >= bytes.size())
                break;
            if (pos + 1 - bounds_.back() > kLongestPart) {
                bounds_ = {0};
                return;
            }
            bounds_.push_back(pos + 1);
        }
        if (bounds_.size() < 2 || bytes.size() - bounds_.back() > kLongestPart) {
            bounds_ = {0};
            return;
        }
        bounds_.push_back(bytes.size());
        pool_.emplace(static_cast<unsigned>(std::min<std::size_t>(available_cores(), count())));
    }

    // Whether the input is decoded in parts with this table.
    bool apply_to(const tables::MultiByteTable& table) const {
        return pool_ && low_bytes_stand_alone(table);
    }

    // Whether every part decodes; no text is written.
    bool check(const tables::MultiByteTable& table) {
        std::atomic<bool> failed{false};
        pool_->run(count(), [&](std::size_t i) {
            NoOutput none;
            if (!failed.load(std::memory_order_relaxed) && !decode_multibyte(table, part(i), none))
                failed.store(true, std::memory_order_relaxed);
        });
        return !failed.load();
    }

    // Decodes the parts of a checked input on the pool's threads and hands their texts to
    // `write` in order. A part's text waits in one of a few buffers until the parts before it
    // are written; a thread ahead of the parts written by that many waits for a buffer. The
    // thread that finishes the next part to be written writes it, and the finished parts after
    // it, while the others go on decoding; one thread writes at a time.
    void decode(const tables::MultiByteTable& table, const TextPieceWriter& write) {
        const std::size_t slots = pool_->threads() + 2;
        std::vector<std::string> buffers(slots);
        std::vector<std::string_view> texts(slots);
        std::vector<bool> done(count()); // under mutex
        std::mutex mutex;
        std::condition_variable slot_free;
        std::size_t written = 0; // the parts written, under mutex
        bool writing = false;    // whether a thread is writing, under mutex
        bool stopped = false;    // a write failed, under mutex
        pool_->run(count(), [&](std::size_t i) {
            std::unique_lock lock(mutex);
            slot_free.wait(lock, [&] { return stopped || i < written + slots; });
            if (stopped)
                return;
            lock.unlock();
            Utf8Output out(buffers[i % slots], true, nullptr,
                           i > 0 && bytes_[bounds_[i] - 1] == '\r');
            decode_multibyte(table, part(i), out);
            texts[i % slots] = out.text();
            lock.lock();
            done[i] = true;
            if (writing)
                return; // the writing thread takes this part when its turn comes
            writing = true;
            try {
                while (written < count() && done[written]) {
                    const std::string_view text = texts[written % slots];
                    lock.unlock();
                    if (!text.empty())
                        write(text);
                    lock.lock();
                    ++written;
                    slot_free.notify_all();
                }
            } catch (...) {
                if (!lock.owns_lock())
                    lock.lock();
                stopped = true;
                slot_free.notify_all();
                throw;
            }
            writing = false;
        });
    }

private:
    std::size_t count() const { return bounds_.size() - 1; }
    std::string_view part(std::size_t i) const {
        return bytes_.substr(bounds_[i], bounds_[i + 1] - bounds_[i]);
    }

    std::string_view bytes_;
    std::vector<std::size_t> bounds_; // the parts' starts, then the input's end
    std::optional<WorkerPool> pool_;  // only for an input of several parts
};

// ISO-2022-JP, decoded the way Python's "iso2022_jp" codec does it. Designations switch the
// G0 set between ASCII (ESC ( B), JIS X 0201 Roman (ESC ( J) and JIS X 0208 (ESC $ B,
// ESC $ @, ESC $ ( B, ESC $ ( @, ESC & @ ESC $ B). Designations of G1 are accepted but never
// used, because shifting is not part of ISO-2022-JP: SO and SI are plain control characters.
// An ESC that starts no designation passes through with the bytes after it, read as
// ISO-8859-1, up to and including the next final byte ('@' or 'A' to 'Z').
constexpr unsigned char kEsc = 0x1B;

enum class CharacterSet { Ascii, JisRoman, JisX0208 };

struct Designation {
    std::size_t length;
    bool of_g0;
    CharacterSet set;
};

bool is_escape_final(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || c == '@';
}

bool starts_designation(unsigned char c) {
    return c == '(' || c == ')' || c == '$' || c == '.' || c == '&';
}

// The designation that starts with the ESC at s[0], or nothing when it is invalid, incomplete
// or names a set that ISO-2022-JP does not use.
std::optional<Designation> parse_designation(const unsigned char* s, std::size_t left) {
    constexpr std::size_t kMaxEscapeLength = 16;
    std::size_t length = 0;
    for (std::size_t k = 1; k < kMaxEscapeLength; ++k) {
        if (k >= left)
            return std::nullopt;
        if (is_escape_final(s[k])) {
            length = k + 1;
            break;
        }
        // The announcer ESC & @ before ESC $ B (JIS X 0208-1990) is skipped over.
        if (k + 1 < left && s[k] == '&' && s[k + 1] == '@')
            k += 2;
    }
    unsigned char final_byte = 0;
    bool double_byte = false;
    bool of_g0 = true;
    switch (length) {
    case 3:
        final_byte = s[2];
        if (s[1] == '$')
            double_byte = true;
        else if (s[1] == ')')
            of_g0 = false;
        else if (s[1] != '(')
            return std::nullopt;
        break;
    case 4:
        if (s[1] != '$' || (s[2] != '(' && s[2] != ')'))
            return std::nullopt;
        final_byte = s[3];
        double_byte = true;
        of_g0 = s[2] == '(';
        break;
    case 6:
        if (s[3] != kEsc || s[4] != '$' || s[5] != 'B')
            return std::nullopt;
        final_byte = 'B';
        double_byte = true;
        break;
    default:
        return std::nullopt;
    }
    if (!double_byte && final_byte == 'B')
        return Designation{length, of_g0, CharacterSet::Ascii};
    if (!double_byte && final_byte == 'J')
        return Designation{length, of_g0, CharacterSet::JisRoman};
    if (double_byte && (final_byte == 'B' || final_byte == '@'))
        return Designation{length, of_g0, CharacterSet::JisX0208};
    return std::nullopt;
}

// False when the bytes do not decode. The set designated and an escape passed through are
// state of the one loop, so the pieces of a piece writer cut no sequence.
template <class Output>
bool decode_iso2022_jp(std::string_view bytes, Output& out) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    typename Output::Cursor dst = out.start(size);
    std::size_t block_end = Utf8Output::kBlockBytes;
    CharacterSet g0 = CharacterSet::Ascii;
    bool in_foreign_escape = false;
    std::size_t i = 0;
    while (i < size) {
        if (i >= block_end) {
            dst = out.make_room(dst);
            block_end = i + Utf8Output::kBlockBytes;
        }
        const unsigned char c = in[i];
        if (in_foreign_escape) {
            dst = c < 0x80 ? out.put_ascii(dst, c) : out.put_code_point(dst, c);
            in_foreign_escape = !is_escape_final(c);
            ++i;
        } else if (c == kEsc) {
            if (size - i < 2)
                return false;
            if (starts_designation(in[i + 1])) {
                const auto designation = parse_designation(in + i, size - i);
                if (!designation)
                    return false;
                if (designation->of_g0)
                    g0 = designation->set;
                i += designation->length;
            } else {
                dst = out.put_ascii(dst, kEsc);
                in_foreign_escape = true;
                ++i;
            }
        } else if (c < 0x20 || (c < 0x80 && g0 == CharacterSet::Ascii)) {
            dst = out.put_ascii(dst, c); // control characters pass through in every set
            ++i;
        } else if (c >= 0x80) {
            return false;
        } else if (g0 == CharacterSet::JisRoman) {
            dst = out.put_code_point(dst, tables::iso2022_jp_roman[c]);
            ++i;
        } else {
            std::uint16_t cp = 0;
            if (size - i < 2 || (cp = tables::iso2022_jp_jisx0208.lookup(c, in[i + 1])) == 0)
                return false;
            dst = out.put_code_point(dst, cp);
            i += 2;
        }
    }
    out.finish(dst);
    return true;
}

// UTF-8 that is known to be valid, copied run by run with its line endings converted.
void copy_lines_to_lf(std::string_view bytes, Utf8Output& out) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    char* dst = out.start(size);
    std::size_t block_end = Utf8Output::kBlockBytes;
    std::size_t i = 0;
    while (i < size) {
        if (i >= block_end) {
            dst = out.make_room(dst);
            block_end = i + Utf8Output::kBlockBytes;
        }
        if (in[i] == '\r' || in[i] == '\n') {
            dst = out.put_ascii(dst, in[i++]);
            continue;
        }
        const std::size_t limit = std::min(size, block_end);
        const void* cr = std::memchr(in + i, '\r', limit - i);
        const std::size_t run_end =
            cr ? static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - in) : limit;
        dst = out.put_run(dst, in + i, run_end - i);
        i = run_end;
    }
    out.finish(dst);
}

// Decodes `bytes` in the encoding into `out`; false when they do not decode. UTF-8 is only
// checked here: it is copied by the caller, which knows whether its line endings change.
template <class Output>
bool decode_into(Encoding encoding, std::string_view bytes, Output& out) {
    switch (encoding) {
    case Encoding::Utf8:
        return is_valid_utf8(bytes);
    case Encoding::ShiftJis:
        return decode_multibyte(tables::shift_jis, bytes, out);
    case Encoding::Cp932:
        return decode_multibyte(tables::cp932, bytes, out);
    case Encoding::EucJp:
        return decode_multibyte(tables::euc_jp, bytes, out);
    case Encoding::Iso2022Jp:
        return decode_iso2022_jp(bytes, out);
    }
    return false;
}

// The table of a multi-byte encoding; null for UTF-8 and ISO-2022-JP.
const tables::MultiByteTable* multibyte_table(Encoding encoding) {
    switch (encoding) {
    case Encoding::ShiftJis:
        return &tables::shift_jis;
    case Encoding::Cp932:
        return &tables::cp932;
    case Encoding::EucJp:
        return &tables::euc_jp;
    case Encoding::Utf8:
    case Encoding::Iso2022Jp:
        break;
    }
    return nullptr;
}

// Whether `bytes` decode whole in the encoding, without writing any text.
bool check_whole(Encoding encoding, std::string_view bytes) {
    switch (encoding) {
    case Encoding::Utf8:
        return is_valid_utf8(bytes, available_cores());
    case Encoding::ShiftJis:
    case Encoding::Cp932:
    case Encoding::EucJp:
    case Encoding::Iso2022Jp:
        break;
    }
    NoOutput none;
    return decode_into(encoding, bytes, none);
}

// The text of `bytes` in the encoding, decoded into the buffer of `out`.
std::optional<std::string> decode_to(Encoding encoding, std::string_view bytes, Utf8Output& out,
                                     bool lines_to_lf) {
    if (!decode_into(encoding, bytes, out))
        return std::nullopt;
    if (encoding == Encoding::Utf8)
        return lines_to_lf ? normalize_line_endings(bytes) : std::string(bytes);
    return out.take();
}

} // namespace

std::optional<std::string> decode(Encoding encoding, std::string_view bytes) {
    std::string buffer;
    Utf8Output out(buffer, false);
    return decode_to(encoding, bytes, out, false);
}

std::optional<std::string> decode_text_file(std::string_view bytes) {
    std::string buffer; // kept while encodings fail, taken by the one that fits
    Utf8Output out(buffer, true);
    for (const Encoding encoding : kTextFileEncodings)
        if (auto text = decode_to(encoding, bytes, out, true))
            return text;
    return std::nullopt;
}

std::optional<Encoding> decode_text_file_in_pieces(std::string_view bytes,
                                                   const TextPieceWriter& write) {
    Parts parts(bytes);
    for (const Encoding encoding : kTextFileEncodings) {
        // Checked whole first, so no text is written for bytes that turn out not to decode.
        const tables::MultiByteTable* table = multibyte_table(encoding);
        if (table && parts.apply_to(*table)) {
            if (!parts.check(*table))
                continue;
            parts.decode(*table, write);
            return encoding;
        }
        if (!check_whole(encoding, bytes))
            continue;
        std::string buffer;
        Utf8Output out(buffer, true, &write);
        if (encoding == Encoding::Utf8)
            copy_lines_to_lf(bytes, out);
        else
            decode_into(encoding, bytes, out);
        return encoding;
    }
    return std::nullopt;
}

std::string_view encoding_name(Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8:
        return "UTF-8";
    case Encoding::ShiftJis:
        return "Shift_JIS";
    case Encoding::Cp932:
        return "CP932";
    case Encoding::EucJp:
        return "EUC-JP";
    case Encoding::Iso2022Jp:
        return "ISO-2022-JP";
    }
    return "";
}

std::string normalize_line_endings(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t cr; (cr = text.find('\r', pos)) != std::string_view::npos;) {
        out.append(text, pos, cr - pos);
        out += '\n';
        pos = cr + 1;
        if (pos < text.size() && text[pos] == '\n')
            ++pos;
    }
    out.append(text, pos);
    return out;
}

} // namespace qm

#include "mask/prefecture_address.h"

#include <array>
#include <bitset>
#include <optional>
#include <string>

#include "mask/rule_patterns.h"

namespace qm::masking {

namespace {

// Byte length of the UTF-8 sequence that begins with `lead`.
std::size_t sequence_length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Every character of the run class (U+3041..U+9FAF) takes three bytes with a lead byte from
// E3 to E9; this decodes such a character at `pos` of well-formed UTF-8.
char32_t three_byte_character(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i]));
    };
    return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
}

bool may_be_in_run(unsigned char lead) {
    return lead >= 0xE3 && lead <= 0xE9;
}

constexpr char32_t kKanjiFirst = U'\u4E00', kKanjiLast = U'\u9FAF'; // the range 一-龯

bool in_run_class(char32_t c) {
    return (c >= kKanjiFirst && c <= kKanjiLast) || (c >= U'\u3041' && c <= U'\u3093') ||
           (c >= U'\u30A1' && c <= U'\u30F4') || c == U'\u30FC';
}

bool is_municipality(char32_t c) {
    return c == U'市' || c == U'区' || c == U'町' || c == U'村' || c == U'郡';
}

// The pattern's first class: the characters of the forty-seven prefecture names, all kanji.
bool starts_prefecture(char32_t c) {
    static const std::bitset<kKanjiLast - kKanjiFirst + 1> starts = [] {
        std::bitset<kKanjiLast - kKanjiFirst + 1> set;
        for (char32_t s : std::u32string_view(
                 U"東京大阪都北海道青森岩手宮城秋田山形福島茨栃木群馬埼玉千葉神奈川新潟富石井梨長野"
                 U"岐阜静岡愛知三重滋賀兵庫良和歌鳥取根広口徳香媛高佐崎熊本分鹿児沖縄"))
            set.set(s - kKanjiFirst);
        return set;
    }();
    return c >= kKanjiFirst && c <= kKanjiLast && starts.test(c - kKanjiFirst);
}

// What the walk below asks of a character with a lead byte from E3 to E9 (U+3000..U+9FFF), looked
// up at once instead of by the comparisons above.
enum CharacterKind : unsigned char { kInRun = 1, kMunicipality = 2, kStartsPrefecture = 4 };
constexpr char32_t kTableFirst = U'\u3000', kTableLast = U'\u9FFF';

using KindTable = std::array<unsigned char, kTableLast - kTableFirst + 1>;

const KindTable& kind_table() {
    static const KindTable kinds = [] {
        KindTable table{};
        for (char32_t c = kTableFirst; c <= kTableLast; ++c)
            table[c - kTableFirst] = static_cast<unsigned char>(
                (in_run_class(c) ? kInRun : 0) | (is_municipality(c) ? kMunicipality : 0) |
                (starts_prefecture(c) ? kStartsPrefecture : 0));
        return table;
    }();
    return kinds;
}

} // namespace

SearchStatus find_prefecture_address(std::string_view text, std::size_t start,
                                     std::size_t last_start, RegexMatch& match,
                                     const MatchLimits& limits) {
    // The pattern holds no \d, so either set of patterns has it.
    const Patterns& p = patterns_for(false);
    const auto lead = [&](std::size_t pos) { return static_cast<unsigned char>(text[pos]); };
    const KindTable& kinds = kind_table();
    const auto kind_of = [&](char32_t c) { return kinds[c - kTableFirst]; };
    std::size_t pos = start;
    while (pos < text.size() && pos <= last_start) {
        // Walk one run: its length and the index of its last usable municipality character.
        const std::size_t run_begin = pos;
        std::size_t length = 0;                     // code points in the run
        std::optional<std::size_t> last_inner_city; // last municipality index not at the run's end
        bool last_is_city = false;
        while (pos < text.size() && may_be_in_run(lead(pos))) {
            const unsigned char kind = kind_of(three_byte_character(text, pos));
            if ((kind & kInRun) == 0)
                break;
            if (last_is_city)
                last_inner_city = length - 1;
            last_is_city = (kind & kMunicipality) != 0;
            pos += 3;
            ++length;
        }
        if (length == 0) { // not a run character: step over it
            pos += sequence_length(lead(pos));
            continue;
        }
        const bool tail_goes_on =
            pos < text.size() && ((text[pos] >= '0' && text[pos] <= '9') || text[pos] == '-');
        std::optional<std::size_t> last_city = last_inner_city;
        if (last_is_city && tail_goes_on)
            last_city = length - 1;
        if (!last_city || *last_city < 2)
            continue; // no match can begin in this run
        for (std::size_t index = 0; index + 2 <= *last_city; ++index) {
            const std::size_t candidate = run_begin + 3 * index;
            if (candidate > last_start)
                return SearchStatus::not_found;
            if ((kind_of(three_byte_character(text, candidate)) & kStartsPrefecture) != 0) {
                const SearchStatus status =
                    p.prefecture_address_here.search(text, candidate, match, limits);
                if (status != SearchStatus::not_found)
                    return status;
                // Unreachable while the reasoning above holds; should it not, fall back to the
                // plain search, which is slow but never misses an address.
                return p.prefecture_address.search(text, start, match, limits, last_start);
            }
        }
    }
    return SearchStatus::not_found;
}

} // namespace qm::masking

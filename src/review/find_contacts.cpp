// Contact data: e-mail addresses and URLs.
#include "review/suspect_scan.h"

namespace qm::suspects {

namespace {

// Finds contact data in one left-to-right pass over text_. An at sign, plain or full-width, is the
// anchor for an address and the pass widens from it to both sides; a URL is anchored at its first
// letter and widens to the right.
class ContactFinder : public Finder {
public:
    using Finder::Finder;

    void run() {
        const std::size_t n = text_.size();
        for (std::size_t i = 0; i < n; ++i) {
            const char32_t c = text_[i];
            if (c == U'@' || c == U'＠') {
                std::size_t begin = i;
                while (begin > 0 && is_mail_local(text_[begin - 1]))
                    --begin;
                std::size_t end = i + 1;
                while (end < n && is_domain(text_[end]))
                    ++end;
                while (end > i + 1 && (text_[end - 1] == U'.' || text_[end - 1] == U'-'))
                    --end;
                const std::u32string_view domain = text_.view(i + 1, end);
                if (begin < i && domain.find(U'.') != std::u32string_view::npos &&
                    domain.front() != U'.')
                    add(begin, end, SuspectKind::Contact);
                continue;
            }
            // The letter test keeps a prefix inside a longer Latin word from starting a URL.
            const bool starts_url =
                (c == U'h' || c == U'w') &&
                (text_.starts_with(i, U"http://") || text_.starts_with(i, U"https://") ||
                 text_.starts_with(i, U"www.")) &&
                (i == 0 || !is_ascii_letter(text_[i - 1]));
            if (!starts_url)
                continue;
            std::size_t end = i;
            while (end < n && is_url(text_[end]))
                ++end;
            while (end > i &&
                   std::u32string_view(U".,;:!?").find(text_[end - 1]) != std::u32string_view::npos)
                --end;
            add(i, end, SuspectKind::Contact);
            // The loop's own ++i then lands on end, so the characters of this URL are not scanned
            // again.
            i = end > i ? end - 1 : i;
        }
    }

private:
    static bool is_mail_local(char32_t c) {
        return is_ascii_letter(c) || is_ascii_digit(c) ||
               std::u32string_view(U"._%+-").find(c) != std::u32string_view::npos;
    }
    static bool is_domain(char32_t c) {
        return is_ascii_letter(c) || is_ascii_digit(c) || c == U'.' || c == U'-';
    }
    static bool is_url(char32_t c) {
        return c > U' ' && c < 0x7F &&
               std::u32string_view(U"<>\"'()[]{}|\\^`").find(c) == std::u32string_view::npos;
    }
};

} // namespace

void find_contacts(const ScannedText& scan, std::vector<Candidate>& candidates) {
    ContactFinder(scan, candidates).run();
}

} // namespace qm::suspects

#include "mask/regex_engine.h"

#include <pcre2.h>

#include <stdexcept>
#include <string>

namespace qm {
namespace {

// Enough pairs for the whole match and the masker's single capture group, with room to spare.
constexpr std::uint32_t kOvectorPairs = 8;

// Interpreter heap bound (KiB); the JIT, used wherever available, keeps its frames on a
// fixed-size stack instead and reports PCRE2_ERROR_JIT_STACKLIMIT when that runs out.
constexpr std::uint32_t kHeapLimitKiB = 256 * 1024;

std::string pcre2_message(int code) {
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
        return "PCRE2 error " + std::to_string(code);
    return reinterpret_cast<const char*>(buffer);
}

} // namespace

MatchLimits::MatchLimits(std::uint32_t match_limit)
    : context_(pcre2_match_context_create(nullptr)) {
    if (context_ == nullptr)
        throw std::bad_alloc();
    pcre2_set_match_limit(context_, match_limit);
    pcre2_set_depth_limit(context_, match_limit);
    pcre2_set_heap_limit(context_, kHeapLimitKiB);
}

MatchLimits::~MatchLimits() {
    pcre2_match_context_free(context_);
}

RegexMatch::RegexMatch()
    : data_(pcre2_match_data_create(kOvectorPairs, nullptr)) {
    if (data_ == nullptr)
        throw std::bad_alloc();
}

RegexMatch::~RegexMatch() {
    pcre2_match_data_free(data_);
    pcre2_match_context_free(bounded_);
}

pcre2_match_context* RegexMatch::bounded_context(const MatchLimits& limits,
                                                 std::size_t last_start) {
    if (bounded_from_ != &limits) {
        pcre2_match_context_free(bounded_);
        bounded_ = pcre2_match_context_copy(limits.context());
        if (bounded_ == nullptr)
            throw std::bad_alloc();
        bounded_from_ = &limits;
    }
    pcre2_set_offset_limit(bounded_, last_start);
    return bounded_;
}

bool RegexMatch::matched(std::size_t group) const {
    if (group >= groups_set_)
        return false;
    return pcre2_get_ovector_pointer(data_)[2 * group] != PCRE2_UNSET;
}

ByteSpan RegexMatch::span(std::size_t group) const {
    if (!matched(group))
        return {};
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_);
    return {ovector[2 * group], ovector[2 * group + 1]};
}

Regex::Regex(std::string_view pattern, bool anchored)
    : code_(nullptr) {
    pcre2_compile_context* compile_context = pcre2_compile_context_create(nullptr);
    if (compile_context == nullptr)
        throw std::bad_alloc();
    pcre2_set_newline(compile_context, PCRE2_NEWLINE_LF);
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    const std::uint32_t options =
        PCRE2_UTF | PCRE2_UCP | PCRE2_USE_OFFSET_LIMIT | (anchored ? PCRE2_ANCHORED : 0u);
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                          &error, &error_offset, compile_context);
    pcre2_compile_context_free(compile_context);
    if (code_ == nullptr) {
        throw std::logic_error("invalid pattern at offset " + std::to_string(error_offset) + ": " +
                               pcre2_message(error) + ": " + std::string(pattern));
    }
    // Without JIT support (some platforms forbid executable memory) pcre2_match falls back to
    // the interpreter on its own; the results are the same, only slower.
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
}

Regex::Regex(Regex&& other) noexcept
    : code_(other.code_) {
    other.code_ = nullptr;
}

Regex::~Regex() {
    pcre2_code_free(code_);
}

SearchStatus Regex::search(std::string_view subject, std::size_t start, RegexMatch& match,
                           const MatchLimits& limits, std::size_t last_start) const {
    pcre2_match_context* context =
        last_start == kNoLastStart ? limits.context() : match.bounded_context(limits, last_start);
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                               start, PCRE2_NO_UTF_CHECK, match.data_, context);
    // A zero return means the ovector was too small for every group: all pairs are set.
    match.groups_set_ = rc > 0 ? static_cast<std::size_t>(rc) : rc == 0 ? kOvectorPairs : 0;
    if (rc >= 0)
        return SearchStatus::found;
    if (rc == PCRE2_ERROR_NOMATCH)
        return SearchStatus::not_found;
    // Match, depth, heap or JIT stack limit, or memory exhausted: the search could not finish.
    return SearchStatus::limit_exceeded;
}

} // namespace qm

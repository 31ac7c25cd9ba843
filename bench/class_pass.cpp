// The machine's limit for the masker's kind of work: the file read whole, then one pass of a
// PCRE2 JIT-compiled character class over it in UTF + UCP mode, the class being the private-use
// area, which a clinical document does not hold, so the pass is one scan to the end. The file
// must be well-formed UTF-8: PCRE2's own check is skipped, as the masker's searches skip it.
// Prints the number of matches. Run: build/bench/class_pass FILE
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: class_pass FILE\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    if (!file)
        return 1;
    std::string text;
    char block[1 << 16];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
        text.append(block, got);
    std::fclose(file);

    const char pattern[] = R"([\x{E000}-\x{F8FF}])";
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                     PCRE2_UTF | PCRE2_UCP, &error, &error_offset, nullptr);
    if (!code)
        return 1;
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    pcre2_match_data* match = pcre2_match_data_create(1, nullptr);
    std::size_t matches = 0;
    for (PCRE2_SIZE pos = 0; pos < text.size();) {
        if (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), pos,
                        PCRE2_NO_UTF_CHECK, match, nullptr) < 0)
            break;
        ++matches;
        pos = pcre2_get_ovector_pointer(match)[1];
    }
    std::printf("%zu\n", matches);
    pcre2_match_data_free(match);
    pcre2_code_free(code);
    return 0;
}

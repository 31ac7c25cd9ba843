#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qm::cli {

// The program's arguments as UTF-8. On Windows they are taken from the wide command line, since
// argv holds them in the ANSI code page, where a Japanese file name may not survive.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Sets up the standard streams for UTF-8. On Windows: no line-ending translation (the bytes are
// the same as on other systems), and output to a console goes through the console's wide
// interface so Japanese text reads correctly whatever its code page; redirected output stays
// UTF-8 bytes.
void prepare_standard_streams();

// The length of the longest prefix of `bytes` that does not end inside a UTF-8 sequence: what can
// be converted now, the rest waiting for the bytes that complete it.
std::size_t complete_utf8_prefix(std::string_view bytes);

} // namespace qm::cli

#pragma once

#include <stdexcept>
#include <string>

namespace qm {

// A failure inside the core. The message is the user-facing Japanese text, already carrying
// the prefixes of the layers it passed ("PDF読み込みエラー: ", "Claude API エラー: ", ...).
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace qm

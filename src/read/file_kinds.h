#pragma once

#include <array>
#include <string>
#include <string_view>

namespace qm {

// The file kinds the reader takes, by lower-cased extension. The settings' list of supported
// formats and the reader's choice of decoder both come from here.
inline constexpr std::array<std::string_view, 1> kTextExtensions{".txt"};
inline constexpr std::array<std::string_view, 1> kPdfExtensions{".pdf"};
inline constexpr std::array<std::string_view, 3> kImageExtensions{".jpg", ".jpeg", ".png"};

template <std::size_t N>
constexpr bool is_one_of(std::string_view extension,
                         const std::array<std::string_view, N>& extensions) {
    for (std::string_view candidate : extensions)
        if (candidate == extension)
            return true;
    return false;
}

// Every supported extension in the order text, PDF, images, joined by ", "
// (".txt, .pdf, .jpg, .jpeg, .png").
inline std::string supported_extensions_text() {
    std::string text;
    const auto append = [&text](const auto& extensions) {
        for (std::string_view extension : extensions)
            text += (text.empty() ? "" : ", ") + std::string(extension);
    };
    append(kTextExtensions);
    append(kPdfExtensions);
    append(kImageExtensions);
    return text;
}

} // namespace qm

#pragma once

// The colours of the desktop screens.
namespace qm::gui::colour {

inline constexpr const char* kPrimary = "#1976d2";     // titles, primary buttons, outlines
inline constexpr const char* kLightBlue = "#e3f2fd";   // selection area, review panel, cards
inline constexpr const char* kBorder = "#90caf9";      // borders of the main screen's sections
inline constexpr const char* kSecondary = "#616161";   // secondary text, status as first built
inline constexpr const char* kPlaceholder = "#9e9e9e"; // the empty file list
inline constexpr const char* kFileIcon = "#42a5f5";    // the icon of a file row
inline constexpr const char* kRemoveIcon = "#ef5350";  // the remove icon of a file row
inline constexpr const char* kError = "#d32f2f";       // errors, warnings, the delete button
inline constexpr const char* kSuccess = "#388e3c";     // completion, the confirm button
inline constexpr const char* kCount = "#757575";       // character counts, the settings-file line
inline constexpr const char* kReportCard = "#fff3e0";  // the removal summary card
inline constexpr const char* kWhite = "#ffffff";       // button labels, the editor's background

} // namespace qm::gui::colour

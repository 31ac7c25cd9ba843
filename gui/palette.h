#pragma once

// The colours of the desktop screens. The screens are drawn on a light page of their own (see
// Page), whatever palette the desktop sets; every background set here comes with the colour of
// the text drawn on it, so no text ever takes the desktop's (possibly light) text colour onto a
// light background.
namespace qm::gui::colour {

// The tones the screens name.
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

// Tones of the controls' own drawing.
inline constexpr const char* kText = "#212121";              // text on every light background
inline constexpr const char* kFocusRing = "#0d47a1";         // the ring of a focused button
inline constexpr const char* kDisabledFill = "#e0e0e0";      // a disabled button
inline constexpr const char* kDisabledText = "#9e9e9e";      // its label and greyed icons
inline constexpr const char* kDivider = "#e0e0e0";           // the thin line between sections
inline constexpr const char* kIcon = "#424242";              // an icon button without a colour
inline constexpr const char* kSwitchOff = "#bdbdbd";         // the switch's track when off
inline constexpr const char* kSwitchKnob = "#ffffff";        // the switch's knob
inline constexpr const char* kHover = "rgba(0, 0, 0, 0.08)"; // under the pointer (icon buttons)
inline constexpr const char* kIconFocus = "rgba(25, 118, 210, 0.16)"; // a focused icon button
inline constexpr const char* kSnackBar = "#323232";                   // the notification bar
inline constexpr const char* kSuspectHighlight = "#fff9c4"; // suspects in the editor and panel
inline constexpr const char* kActiveTabText = "white";      // the label of the active tab

// The page the screens lie on: a light window and its text.
inline constexpr const char* kPageWindow = "#efefef";
inline constexpr const char* kPageText = "#000000";
inline constexpr const char* kPageHighlight = "#308cc6";

} // namespace qm::gui::colour

namespace qm::gui {

// A background and the colour of the text on it.
struct Surface {
    const char* background;
    const char* text;
};

// The roles of the screens' backgrounds.
namespace surface {
inline constexpr Surface kSelectionArea{colour::kLightBlue, colour::kText};
inline constexpr Surface kResultCard{colour::kLightBlue, colour::kText};
inline constexpr Surface kRemovalSummary{colour::kReportCard, colour::kText};
inline constexpr Surface kReviewPanel{colour::kLightBlue, colour::kText};
inline constexpr Surface kPresetCard{colour::kLightBlue, colour::kText};
inline constexpr Surface kSuspectsPanel{colour::kWhite, colour::kText};
inline constexpr Surface kSuspectEntry{colour::kSuspectHighlight, colour::kText};
inline constexpr Surface kField{colour::kWhite, colour::kText}; // fields, drop-downs, editor
inline constexpr Surface kLockedField{colour::kDisabledFill,
                                      colour::kText}; // set by the administrator
inline constexpr Surface kNotification{colour::kSnackBar, colour::kWhite};
// Buttons.
inline constexpr Surface kPrimaryButton{colour::kPrimary, colour::kWhite};
inline constexpr Surface kDangerButton{colour::kError, colour::kWhite};
inline constexpr Surface kConfirmButton{colour::kSuccess, colour::kWhite};
inline constexpr Surface kSecondaryButton{colour::kLightBlue, colour::kPrimary}; // back, cancel
inline constexpr Surface kActiveTab{colour::kPrimary, colour::kActiveTabText};
inline constexpr Surface kInactiveTab{colour::kLightBlue, colour::kPrimary};
inline constexpr Surface kDisabledButton{colour::kDisabledFill, colour::kDisabledText};
} // namespace surface

} // namespace qm::gui

// The icon font's code points the interface uses (Phosphor, regular weight: private-use
// characters drawn as ordinary text in the proportional family). Every code point the
// program draws is listed in kUsedIcons, which the glyph test checks against the font.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/utf8_encode.h"

namespace quoril {

namespace icon {
inline constexpr char32_t kX = 0xE4F6;
inline constexpr char32_t kTrash = 0xE4A6;
inline constexpr char32_t kPencil = 0xE3AE;
inline constexpr char32_t kDotsThree = 0xE1FE;
inline constexpr char32_t kCaretRight = 0xE13A;
inline constexpr char32_t kCaretLeft = 0xE138;
inline constexpr char32_t kArrowLeft = 0xE058;
inline constexpr char32_t kArrowRight = 0xE06C;
inline constexpr char32_t kArrowUp = 0xE08E;
inline constexpr char32_t kArrowDown = 0xE03E;
inline constexpr char32_t kPlus = 0xE3D4;
inline constexpr char32_t kWarning = 0xE4E0;
inline constexpr char32_t kBezierCurve = 0xEB00;
inline constexpr char32_t kArrowSquareIn = 0xE5DC;
inline constexpr char32_t kCheck = 0xE182;
inline constexpr char32_t kBook = 0xE0E2;
inline constexpr char32_t kFilmStrip = 0xE792;
inline constexpr char32_t kFile = 0xE230;
inline constexpr char32_t kFolderOpen = 0xE256;
inline constexpr char32_t kFolder = 0xE24A;
inline constexpr char32_t kLandscape = 0xE3F0;
inline constexpr char32_t kBookOpen = 0xE0E6;
inline constexpr char32_t kLinkOut = 0xE5DE;
inline constexpr char32_t kImages = 0xE2CA;
inline constexpr char32_t kRotateLeft = 0xE038;
inline constexpr char32_t kRotateRight = 0xE036;
inline constexpr char32_t kFitFrame = 0xE1CE;
inline constexpr char32_t kInfo = 0xE2CE;
inline constexpr char32_t kArrowsLeftRight = 0xE0A0;
// Also panel icons: the Brush panel's paintbrush and the Create Brush tab's draft brush.
inline constexpr char32_t kPaintBrush = 0xE6F0;
inline constexpr char32_t kBrushDraft = 0xE6B6;
}  // namespace icon

// Every icon code point the program draws (the panel icons included).
inline constexpr std::array<char32_t, 108> kUsedIcons = {
    // panels
    0xE464, 0xE6F0, 0xE228, 0xE6B6, 0xE6C8, 0xE3EE, 0xE2CA, 0xE1C8, 0xE150, 0xE434, 0xE3AC, 0xE466, 0xE50E, 0xE48A,
    0xE1EC, 0xE87E, 0xECA0, 0xE626, 0xE6A2, 0xE5B8, 0xEB42, 0xE67C,
    // interface
    icon::kX, icon::kTrash, icon::kPencil, icon::kDotsThree, icon::kCaretRight, icon::kCaretLeft, icon::kArrowLeft,
    icon::kArrowRight, icon::kArrowUp, icon::kArrowDown, icon::kPlus, icon::kWarning, icon::kBezierCurve,
    icon::kArrowSquareIn, icon::kCheck, icon::kBook, icon::kFilmStrip, icon::kFile, icon::kFolderOpen, icon::kFolder,
    icon::kLandscape, icon::kBookOpen, icon::kLinkOut, icon::kImages,
    icon::kRotateLeft, icon::kRotateRight, icon::kFitFrame, icon::kInfo, icon::kArrowsLeftRight,
    // tool strip and tool options bar
    0xE3B2, 0xE776, 0xE21E, 0xE23E, 0xE566, 0xEA48, 0xE0B2, 0xE69A, 0xE602, 0xEDC6, 0xE6D0, 0xE1D4,
    0xE392, 0xE568, 0xE18A, 0xE6D2, 0xEA9A, 0xE0A4, 0xE296, 0xE6DE, 0xE1DC, 0xE6B8, 0xE21C, 0xE0AA,
    0xE47C, 0xED6A, 0xEBE6, 0xE7C8, 0xEB06, 0xE45E, 0xEC7E, 0xE46A, 0xE9FA, 0xEAE0, 0xE2E2, 0xE636,
    0xEC5E, 0xE0A2, 0xE298, 0xE30E, 0xE310, 0xE32A, 0xE2D2, 0xE3E2, 0xE3E4,
    // timeline transport and frame menu
    0xE5A4, 0xE3D0, 0xE39E, 0xE46C, 0xE5A6, 0xE1CA, 0xE196, 0xE198,
    // the Layers panel's active-layer toggles (drawn a size above the text): lock, unlocked,
    // clip, reference
    0xE2FA, 0xE306, 0xE018, 0xE9F6};

// The UTF-8 form of a code point (three bytes for the icon font's private-use characters).
inline std::string icon_utf8(char32_t cp) {
  std::string s;
  append_utf8(s, cp);
  return s;
}

// "{icon}  {text}": the glyph, two spaces and the text.
inline std::string icon_label(char32_t cp, std::string_view text) {
  std::string s = icon_utf8(cp);
  s += "  ";
  s += text;
  return s;
}

}  // namespace quoril

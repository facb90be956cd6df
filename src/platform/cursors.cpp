// Cursor shapes: the 34 CSS cursor keywords mapped to SDL's system cursors (which X draws from
// its cursor theme), with our own bitmaps for the shapes SDL lacks (open and closed hand, zoom
// in and out) and a blank one for "none", the pointer hidden while a drawn outline stands for
// it. SDL cursors are process-wide; each window remembers its shape, and the cursor changes
// only when it does.
#include <SDL.h>

#include <array>
#include <string_view>

#include "platform/window.h"
#include "platform/window_internal.h"

namespace quoril {

namespace {

// 16 x 16 masks: '#' black, '.' white, ' ' transparent.
constexpr std::array<std::string_view, 16> kOpenHand = {
    "       ##       ", "   ## #..###    ", "  #..##..#..#   ", "  #..##..#..# # ",
    "   #..#..#..##.#", "   #..#..#..#..#", " ## #.......#..#", "#..##..........#",
    "#...#.........# ", " #............# ", "  #...........# ", "  #..........#  ",
    "   #.........#  ", "    #.......#   ", "     #......#   ", "     #......#   "};
constexpr std::array<std::string_view, 16> kClosedHand = {
    "                ", "                ", "                ", "                ",
    "    ## ## ##    ", "   #..#..#..##  ", "   #.........#.#", "    #..........#",
    "   ##..........#", "  #...........# ", "  #...........# ", "  #..........#  ",
    "   #.........#  ", "    #.......#   ", "     #......#   ", "     #......#   "};
constexpr std::array<std::string_view, 16> kZoomIn = {
    "    ####        ", "  ##....##      ", " #........#     ", " #...##...#     ",
    "#....##....#    ", "#..######..#    ", "#..######..#    ", "#....##....#    ",
    " #...##...#     ", " #........#     ", "  ##....####    ", "    ####.###    ",
    "         ###    ", "          ###   ", "           ###  ", "            ##  "};
constexpr std::array<std::string_view, 16> kZoomOut = {
    "    ####        ", "  ##....##      ", " #........#     ", " #........#     ",
    "#..........#    ", "#..######..#    ", "#..######..#    ", "#..........#    ",
    " #........#     ", " #........#     ", "  ##....####    ", "    ####.###    ",
    "         ###    ", "          ###   ", "           ###  ", "            ##  "};
constexpr std::array<std::string_view, 16> kBlank = {};

// Keyword numbers past the 34 CSS ones: "none".
constexpr std::uint8_t kNoCursor = 34;
constexpr std::size_t kShapeCount = 35;

SDL_Cursor* bitmap_cursor(const std::array<std::string_view, 16>& rows, int hot_x, int hot_y) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_RGBA32);
  if (!s) return nullptr;
  auto* px = static_cast<std::uint8_t*>(s->pixels);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const char c = x < static_cast<int>(rows[y].size()) ? rows[y][x] : ' ';
      std::uint8_t* p = px + y * s->pitch + x * 4;
      const std::uint8_t v = c == '.' ? 255 : 0;
      p[0] = p[1] = p[2] = v;
      p[3] = c == ' ' ? 0 : 255;
    }
  }
  SDL_Cursor* cursor = SDL_CreateColorCursor(s, hot_x, hot_y);
  SDL_FreeSurface(s);
  return cursor;
}

SDL_SystemCursor system_cursor_of(std::uint8_t shape) {
  switch (shape) {
    case 3: return SDL_SYSTEM_CURSOR_HAND;
    case 4: return SDL_SYSTEM_CURSOR_WAITARROW;
    case 5: return SDL_SYSTEM_CURSOR_WAIT;
    case 6:
    case 7: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case 8:
    case 9: return SDL_SYSTEM_CURSOR_IBEAM;
    case 12:
    case 31: return SDL_SYSTEM_CURSOR_SIZEALL;
    case 13:
    case 14: return SDL_SYSTEM_CURSOR_NO;
    case 17:
    case 24:
    case 25:
    case 29: return SDL_SYSTEM_CURSOR_SIZEWE;
    case 18:
    case 21:
    case 26:
    case 30: return SDL_SYSTEM_CURSOR_SIZENS;
    case 19:
    case 23:
    case 27: return SDL_SYSTEM_CURSOR_SIZENESW;
    case 20:
    case 22:
    case 28: return SDL_SYSTEM_CURSOR_SIZENWSE;
    default: return SDL_SYSTEM_CURSOR_ARROW;
  }
}

// Made once per shape and kept for the process; shapes that share a cursor share it.
SDL_Cursor* cursor_of(std::uint8_t shape) {
  static std::array<SDL_Cursor*, kShapeCount> own{};
  static std::array<SDL_Cursor*, SDL_NUM_SYSTEM_CURSORS> system{};
  if (shape >= kShapeCount) shape = 0;
  if (!own[shape]) {
    switch (shape) {
      case 15: own[shape] = bitmap_cursor(kOpenHand, 8, 8); break;
      case 16: own[shape] = bitmap_cursor(kClosedHand, 8, 8); break;
      case 32: own[shape] = bitmap_cursor(kZoomIn, 5, 5); break;
      case 33: own[shape] = bitmap_cursor(kZoomOut, 5, 5); break;
      case kNoCursor: own[shape] = bitmap_cursor(kBlank, 0, 0); break;
      default: break;
    }
  }
  if (own[shape]) return own[shape];
  const SDL_SystemCursor id = system_cursor_of(shape);
  if (!system[id]) system[id] = SDL_CreateSystemCursor(id);
  if (!system[id] && id != SDL_SYSTEM_CURSOR_ARROW) return cursor_of(0);
  return system[id];
}

}  // namespace

void set_window_cursor(const WindowRef& window, std::uint8_t shape) {
  on_main(window, [&] {
    if (shape >= kShapeCount) shape = 0;
    SDL_Cursor* next = cursor_of(shape);
    const bool changed = next != cursor_of(window->cursor);
    window->cursor = shape;
    if (changed || SDL_GetCursor() != next) {
      if (next) SDL_SetCursor(next);
    }
  });
}

void set_cursor_visible(const WindowRef& window, bool visible) {
  on_main(window, [&] {
    if (window->cursor_visible == visible) return;
    window->cursor_visible = visible;
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  });
}

}  // namespace quoril

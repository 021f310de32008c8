#pragma once
// What drawing needs besides the frame: GDI+ itself, the module's private fonts and the PNG
// pictures of the asset folder. One instance per module, made on the loop's thread before the
// first Surface and destroyed after the last.
//
// Fonts are loaded from "assets/fonts" into a private collection of this process (never
// installed for the system): Raleway (regular and bold) for text and Symbola for the symbols
// Raleway lacks (GDI+ falls back to no other font by itself, so text_layout picks Symbola for
// symbol runs). A font that does not load is logged with its Windows error or GDI+ status, and
// text is then drawn in a family the system has, so it always shows.

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "widgets/theme.h"

namespace kelvaro::widgets {

class GdiplusSession {
 public:
  GdiplusSession();
  ~GdiplusSession();
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;
  bool ok() const { return token_ != 0; }

 private:
  ULONG_PTR token_ = 0;
};

// A small premultiplied picture drawn once and then only blended: a text run or an icon.
struct Sprite {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

class Resources {
 public:
  // asset_root: the folder that holds "assets\..." (the engine's asset folder).
  explicit Resources(std::wstring asset_root);
  ~Resources();
  Resources(const Resources&) = delete;
  Resources& operator=(const Resources&) = delete;

  // True when GDI+ started and Raleway (both weights) and the symbol font were loaded; without
  // them text is drawn in a sans-serif family of the system and symbols may show as boxes.
  bool text_fonts_loaded() const { return text_family_ != nullptr; }
  bool symbol_font_loaded() const { return symbol_family_ != nullptr; }

  const Gdiplus::Font& GetFont(FontWeight weight, bool symbol, float size);
  // Ascent and descent of the text font in logical pixels at that size.
  float Ascent(FontWeight weight, float size) const;
  float Descent(FontWeight weight, float size) const;

  // A picture of the assets ("assets/images/drovi.png"), decoded once; null when missing.
  Gdiplus::Bitmap* GetImage(const std::string& asset_path);
  // That picture resampled to w x h physical pixels, premultiplied BGRA rows; null when missing.
  const std::vector<std::uint32_t>* GetScaledImage(const std::string& asset_path, int w, int h);

  // A device-independent context for measuring text (no frame needed).
  Gdiplus::Graphics& measuring_graphics() { return *measuring_graphics_; }
  const Gdiplus::StringFormat& string_format() const { return *format_; }

  // Sprites by a key of the drawer's own; the store forgets them all when it grows large
  // (texts change with the user's input).
  const Sprite* FindSprite(const std::wstring& key) const;
  const Sprite& StoreSprite(const std::wstring& key, Sprite sprite);

  // Width of a string in one font in logical pixels, remembered (layout asks for the same words
  // every frame). Glyphs are measured at the frame's scale: hinted text does not grow exactly
  // with its size, and lines must fit what is drawn.
  void SetScale(float scale) { scale_ = scale > 0 ? scale : 1; }
  float scale() const { return scale_; }
  float MeasureWidth(const std::wstring& text, FontWeight weight, bool symbol, float size);

 private:
  const Gdiplus::FontFamily& Family(bool symbol) const;
  // True when the file is in the collection; a failure is logged.
  bool LoadFont(const wchar_t* file);

  GdiplusSession session_;
  std::wstring asset_root_;
  std::vector<std::vector<BYTE>> font_data_;  // what the collection's fonts were loaded from
  std::unique_ptr<Gdiplus::PrivateFontCollection> collection_;
  std::unique_ptr<Gdiplus::FontFamily[]> families_;
  const Gdiplus::FontFamily* text_family_ = nullptr;
  const Gdiplus::FontFamily* symbol_family_ = nullptr;
  std::unique_ptr<Gdiplus::FontFamily> fallback_family_;
  std::map<std::tuple<int, bool, int>, std::unique_ptr<Gdiplus::Font>> fonts_;
  std::map<std::string, std::unique_ptr<Gdiplus::Bitmap>> images_;
  std::map<std::tuple<std::string, int, int>, std::vector<std::uint32_t>> scaled_images_;
  std::unique_ptr<Gdiplus::Bitmap> measuring_bitmap_;
  std::unique_ptr<Gdiplus::Graphics> measuring_graphics_;
  std::unique_ptr<Gdiplus::StringFormat> format_;
  std::unordered_map<std::wstring, float> widths_;
  std::unordered_map<std::wstring, Sprite> sprites_;
  float scale_ = 1;
};

}  // namespace kelvaro::widgets

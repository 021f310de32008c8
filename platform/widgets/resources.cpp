#include "widgets/resources.h"

#include <shlwapi.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/encoding.h"

namespace kelvaro::widgets {

GdiplusSession::GdiplusSession() {
  Gdiplus::GdiplusStartupInput input;
  if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok) token_ = 0;
}

GdiplusSession::~GdiplusSession() {
  if (token_) Gdiplus::GdiplusShutdown(token_);
}

namespace {

constexpr const wchar_t* kFontFiles[] = {L"Raleway-Regular.ttf", L"Raleway-Bold.ttf", L"Symbola_hint.ttf"};

std::wstring FamilyName(const Gdiplus::FontFamily& family) {
  wchar_t name[LF_FACESIZE] = {};
  family.GetFamilyName(name);
  return name;
}

int StyleOf(FontWeight weight) { return weight == FontWeight::kBold ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular; }

}  // namespace

Resources::Resources(std::wstring asset_root) : asset_root_(std::move(asset_root)) {
  if (!session_.ok()) return;
  collection_ = std::make_unique<Gdiplus::PrivateFontCollection>();
  for (const wchar_t* file : kFontFiles) {
    collection_->AddFontFile((asset_root_ + L"\\assets\\fonts\\" + file).c_str());
  }
  const INT count = collection_->GetFamilyCount();
  if (count > 0) {
    families_ = std::make_unique<Gdiplus::FontFamily[]>(count);
    INT found = 0;
    collection_->GetFamilies(count, families_.get(), &found);
    // Fonts must be made from these family objects: by name the private family is not found.
    for (INT i = 0; i < found; ++i) {
      const std::wstring name = FamilyName(families_[i]);
      if (name == L"Raleway" && families_[i].IsStyleAvailable(Gdiplus::FontStyleBold)) text_family_ = &families_[i];
      if (name == L"Symbola") symbol_family_ = &families_[i];
    }
  }
  // Without our fonts text still shows, in a family every Windows has.
  for (const wchar_t* name : {L"Segoe UI", L"Tahoma", L"Arial"}) {
    fallback_family_ = std::make_unique<Gdiplus::FontFamily>(name);
    if (fallback_family_->GetLastStatus() == Gdiplus::Ok) break;
  }
  measuring_bitmap_ = std::make_unique<Gdiplus::Bitmap>(1, 1, PixelFormat32bppPARGB);
  measuring_graphics_.reset(Gdiplus::Graphics::FromImage(measuring_bitmap_.get()));
  measuring_graphics_->SetPageUnit(Gdiplus::UnitPixel);
  measuring_graphics_->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
  format_.reset(Gdiplus::StringFormat::GenericTypographic()->Clone());
  format_->SetFormatFlags(format_->GetFormatFlags() | Gdiplus::StringFormatFlagsMeasureTrailingSpaces |
                          Gdiplus::StringFormatFlagsNoWrap);
}

Resources::~Resources() {
  // Everything GDI+ made must go before the session ends.
  widths_.clear();
  sprites_.clear();
  format_.reset();
  measuring_graphics_.reset();
  measuring_bitmap_.reset();
  scaled_images_.clear();
  images_.clear();
  fonts_.clear();
  fallback_family_.reset();
  families_.reset();
  collection_.reset();
}

const Gdiplus::FontFamily& Resources::Family(bool symbol) const {
  if (symbol && symbol_family_) return *symbol_family_;
  if (text_family_) return *text_family_;
  return *fallback_family_;
}

const Gdiplus::Font& Resources::GetFont(FontWeight weight, bool symbol, float size) {
  const auto key = std::make_tuple(static_cast<int>(weight), symbol, static_cast<int>(size * 8));
  auto& font = fonts_[key];
  if (!font) {
    const int style = symbol ? Gdiplus::FontStyleRegular : StyleOf(weight);
    font = std::make_unique<Gdiplus::Font>(&Family(symbol), size, style, Gdiplus::UnitPixel);
  }
  return *font;
}

float Resources::Ascent(FontWeight weight, float size) const {
  const auto& family = Family(false);
  const int style = StyleOf(weight);
  return size * family.GetCellAscent(style) / family.GetEmHeight(style);
}

float Resources::Descent(FontWeight weight, float size) const {
  const auto& family = Family(false);
  const int style = StyleOf(weight);
  return size * family.GetCellDescent(style) / family.GetEmHeight(style);
}

float Resources::MeasureWidth(const std::wstring& text, FontWeight weight, bool symbol, float size) {
  if (text.empty() || !measuring_graphics_) return 0;
  std::wstring key = text;
  key += static_cast<wchar_t>(0xE000 + static_cast<int>(weight) * 2 + (symbol ? 1 : 0));
  const float physical = size * scale_;
  key += std::to_wstring(static_cast<int>(physical * 8));
  if (auto it = widths_.find(key); it != widths_.end()) return it->second / scale_;
  Gdiplus::RectF box;
  measuring_graphics_->MeasureString(text.c_str(), static_cast<INT>(text.size()), &GetFont(weight, symbol, physical),
                                     Gdiplus::PointF(0, 0), format_.get(), &box);
  if (widths_.size() > 8192) widths_.clear();  // bounded: texts change with the user's input
  widths_.emplace(std::move(key), box.Width);
  return box.Width / scale_;
}

Gdiplus::Bitmap* Resources::GetImage(const std::string& asset_path) {
  if (auto it = images_.find(asset_path); it != images_.end()) return it->second.get();
  std::wstring path = asset_root_ + L"\\" + kelvaro::Utf8ToWide(asset_path);
  for (auto& c : path) {
    if (c == L'/') c = L'\\';
  }
  std::unique_ptr<Gdiplus::Bitmap> image;
  // Decoded from memory so the file is not held open, then copied once into the premultiplied
  // format that draws fastest.
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!bytes.empty()) {
    if (IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()))) {
      Gdiplus::Bitmap decoded(stream);
      if (decoded.GetLastStatus() == Gdiplus::Ok && decoded.GetWidth() > 0) {
        image = std::make_unique<Gdiplus::Bitmap>(decoded.GetWidth(), decoded.GetHeight(), PixelFormat32bppPARGB);
        Gdiplus::Graphics g(image.get());
        g.DrawImage(&decoded, 0, 0, decoded.GetWidth(), decoded.GetHeight());
      }
      stream->Release();
    }
  }
  return (images_[asset_path] = std::move(image)).get();
}

const std::vector<std::uint32_t>* Resources::GetScaledImage(const std::string& asset_path, int w, int h) {
  const auto key = std::make_tuple(asset_path, w, h);
  if (auto it = scaled_images_.find(key); it != scaled_images_.end()) return &it->second;
  Gdiplus::Bitmap* source = GetImage(asset_path);
  if (!source || w <= 0 || h <= 0) return nullptr;
  if (scaled_images_.size() > 64) scaled_images_.clear();  // sizes change only with the scale
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
  {
    Gdiplus::Bitmap target(w, h, w * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(pixels.data()));
    Gdiplus::Graphics g(&target);
    g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    g.DrawImage(source, Gdiplus::RectF(0, 0, static_cast<float>(w), static_cast<float>(h)));
  }
  return &(scaled_images_[key] = std::move(pixels));
}

const Sprite* Resources::FindSprite(const std::wstring& key) const {
  auto it = sprites_.find(key);
  return it == sprites_.end() ? nullptr : &it->second;
}

const Sprite& Resources::StoreSprite(const std::wstring& key, Sprite sprite) {
  if (sprites_.size() > 4096) sprites_.clear();
  return sprites_[key] = std::move(sprite);
}

}  // namespace kelvaro::widgets

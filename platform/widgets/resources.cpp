#include "widgets/resources.h"

#include <shlwapi.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/encoding.h"
#include "core/logger.h"
#include "core/unique_handle.h"

namespace kelvaro::widgets {

GdiplusSession::GdiplusSession() {
  Gdiplus::GdiplusStartupInput input;
  if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok) token_ = 0;
}

GdiplusSession::~GdiplusSession() {
  if (token_) Gdiplus::GdiplusShutdown(token_);
}

namespace {

constexpr wchar_t kRegularFont[] = L"Raleway-Regular.ttf";
constexpr wchar_t kBoldFont[] = L"Raleway-Bold.ttf";
constexpr wchar_t kSymbolFont[] = L"Symbola_hint.ttf";

std::wstring FamilyName(const Gdiplus::FontFamily& family) {
  wchar_t name[LF_FACESIZE] = {};
  family.GetFamilyName(name);
  return name;
}

int StyleOf(FontWeight weight) { return weight == FontWeight::kBold ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular; }

// The style a family can draw for that weight: a stand-in family without a bold face draws
// bold text in its regular face rather than not at all.
int StyleIn(const Gdiplus::FontFamily& family, FontWeight weight) {
  const int style = StyleOf(weight);
  return family.IsStyleAvailable(style) ? style : Gdiplus::FontStyleRegular;
}

// The whole file, read while anyone else may read, write or delete it: several processes load
// the same font files at once, and GDI+'s own file loading opens them exclusively (under Wine a
// second process's load then fails with a sharing violation). ERROR_SUCCESS or the Windows error.
DWORD ReadWholeFile(const std::wstring& path, std::vector<BYTE>& bytes) {
  const UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return GetLastError();
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return GetLastError();
  if (size.QuadPart > INT_MAX) return ERROR_FILE_TOO_LARGE;  // GDI+ takes the length as an INT
  bytes.resize(static_cast<std::size_t>(size.QuadPart));
  DWORD read = 0;
  if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) return GetLastError();
  return read == bytes.size() ? ERROR_SUCCESS : ERROR_HANDLE_EOF;
}

// A family of the system for text when Raleway is missing: the usual Windows faces first, then
// GDI+'s own sans-serif, then any installed family that has a regular face. Null only when the
// system has no font at all.
std::unique_ptr<Gdiplus::FontFamily> ExistingSystemFamily() {
  for (const wchar_t* name : {L"Segoe UI", L"Tahoma", L"Arial"}) {
    auto family = std::make_unique<Gdiplus::FontFamily>(name);
    if (family->GetLastStatus() == Gdiplus::Ok && family->IsStyleAvailable(Gdiplus::FontStyleRegular)) return family;
  }
  if (const Gdiplus::FontFamily* generic = Gdiplus::FontFamily::GenericSansSerif();
      generic != nullptr && generic->GetLastStatus() == Gdiplus::Ok) {
    return std::unique_ptr<Gdiplus::FontFamily>(generic->Clone());
  }
  Gdiplus::InstalledFontCollection installed;
  const INT count = installed.GetFamilyCount();
  if (count <= 0) return nullptr;
  std::vector<Gdiplus::FontFamily> families(static_cast<std::size_t>(count));
  INT found = 0;
  installed.GetFamilies(count, families.data(), &found);
  for (INT i = 0; i < found; ++i) {
    if (families[i].IsStyleAvailable(Gdiplus::FontStyleRegular)) return std::unique_ptr<Gdiplus::FontFamily>(families[i].Clone());
  }
  return nullptr;
}

}  // namespace

Resources::Resources(std::wstring asset_root) : asset_root_(std::move(asset_root)) {
  if (!session_.ok()) {
    Logger::Error("Widgets: GDI+ did not start - nothing can be drawn");
    return;
  }
  collection_ = std::make_unique<Gdiplus::PrivateFontCollection>();
  // Both weights or neither: a family loaded from one of the two files still says it has both
  // styles (measured under Wine), so Raleway counts only when both files loaded.
  const bool regular = LoadFont(kRegularFont);
  const bool bold = LoadFont(kBoldFont);
  const bool symbols = LoadFont(kSymbolFont);
  const INT count = collection_->GetFamilyCount();
  if (count > 0) {
    families_ = std::make_unique<Gdiplus::FontFamily[]>(count);
    INT found = 0;
    collection_->GetFamilies(count, families_.get(), &found);
    // Fonts must be made from these family objects: by name the private family is not found.
    for (INT i = 0; i < found; ++i) {
      const std::wstring name = FamilyName(families_[i]);
      if (name == L"Raleway" && regular && bold) text_family_ = &families_[i];
      if (name == L"Symbola" && symbols) symbol_family_ = &families_[i];
    }
  }
  if (text_family_ == nullptr) {
    // Text must show whatever went wrong with our fonts, in a family this system has.
    fallback_family_ = ExistingSystemFamily();
    if (fallback_family_ == nullptr && symbol_family_ != nullptr) fallback_family_.reset(symbol_family_->Clone());
    if (fallback_family_ != nullptr) {
      Logger::Warning("Widgets: Raleway is not loaded - text is drawn in " + WideToUtf8(FamilyName(*fallback_family_)));
    } else {
      Logger::Error("Widgets: Raleway is not loaded and the system has no font to draw text in");
      fallback_family_ = std::make_unique<Gdiplus::FontFamily>();
    }
  }
  measuring_bitmap_ = std::make_unique<Gdiplus::Bitmap>(1, 1, PixelFormat32bppPARGB);
  measuring_graphics_.reset(Gdiplus::Graphics::FromImage(measuring_bitmap_.get()));
  measuring_graphics_->SetPageUnit(Gdiplus::UnitPixel);
  measuring_graphics_->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
  format_.reset(Gdiplus::StringFormat::GenericTypographic()->Clone());
  format_->SetFormatFlags(format_->GetFormatFlags() | Gdiplus::StringFormatFlagsMeasureTrailingSpaces |
                          Gdiplus::StringFormatFlagsNoWrap);
}

// Loaded from memory that lives as long as the collection (GDI+ does not promise to copy it),
// after reading the file ourselves: see ReadWholeFile.
bool Resources::LoadFont(const wchar_t* file) {
  const std::string name = WideToUtf8(file);
  std::vector<BYTE> bytes;
  if (const DWORD error = ReadWholeFile(asset_root_ + L"\\assets\\fonts\\" + file, bytes); error != ERROR_SUCCESS) {
    Logger::Error("Widgets: font file " + name + " could not be read (error " + std::to_string(error) + ")");
    return false;
  }
  const Gdiplus::Status status = collection_->AddMemoryFont(bytes.data(), static_cast<INT>(bytes.size()));
  if (status != Gdiplus::Ok) {
    Logger::Error("Widgets: font file " + name + " could not be loaded (status " + std::to_string(status) + ")");
    return false;
  }
  font_data_.push_back(std::move(bytes));
  return true;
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
  font_data_.clear();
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
    const Gdiplus::FontFamily& family = Family(symbol);
    const int style = symbol ? Gdiplus::FontStyleRegular : StyleIn(family, weight);
    font = std::make_unique<Gdiplus::Font>(&family, size, style, Gdiplus::UnitPixel);
  }
  return *font;
}

float Resources::Ascent(FontWeight weight, float size) const {
  const auto& family = Family(false);
  const int style = StyleIn(family, weight);
  return size * family.GetCellAscent(style) / family.GetEmHeight(style);
}

float Resources::Descent(FontWeight weight, float size) const {
  const auto& family = Family(false);
  const int style = StyleIn(family, weight);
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
